/* Makes QProcess start children with plain fork(), not with a raw clone(CLONE_PIDFD): refusing
 * waitid(P_PIDFD) makes Qt take pidfds for unsupported. Loaded into tests only, never installed:
 * - under qemu-user (cmake/aarch64-linux-gnu.cmake): qemu-user 7.2 refuses clone() with
 *   CLONE_PIDFD yet answers waitid(P_PIDFD), so QProcess could start nothing;
 * - under ThreadSanitizer (scripts/tsan.sh): the raw clone() bypasses its fork interceptor, and
 *   afterwards it no longer sees the test thread's mutex locks, reporting races under one lock.
 * The children are host programs, or get their own emulator, so it leaves LD_PRELOAD unless
 * KORVANEL_FORKFD_SHIM_KEEP is set (ThreadSanitizer's children are our programs too). */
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
    if (getenv("KORVANEL_FORKFD_SHIM_KEEP") == NULL)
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
