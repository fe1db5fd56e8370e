/* Loaded into the arm64 tests under qemu-user (cmake/aarch64-linux-gnu.cmake). qemu-user 7.2
 * refuses clone() with CLONE_PIDFD, yet answers waitid(P_PIDFD) as the kernel does, so Qt takes
 * pidfds for supported and QProcess cannot start anything. Refusing waitid(P_PIDFD) here makes
 * Qt use its plain fork() path. Only the tests' emulator loads this; nothing is installed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

__attribute__((constructor)) static void forget_preload(void) {
    /* The children are host programs or get their own emulator: they must not inherit it. */
    unsetenv("LD_PRELOAD");
}

long syscall(long number, ...) {
    static long (*next)(long, ...);
    va_list list;
    long a[6];
    va_start(list, number);
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(list, long);
    va_end(list);
    if (number == SYS_waitid && a[0] == P_PIDFD) {
        errno = EINVAL;
        return -1;
    }
    if (!next)
        next = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
