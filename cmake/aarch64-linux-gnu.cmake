# Cross build for arm64 (Debian 12, e.g. a Raspberry Pi) against a Debian 12 arm64 sysroot;
# scripts/arm64.sh makes the sysroot and passes it as KORVANEL_ARM64_SYSROOT.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(NOT KORVANEL_ARM64_SYSROOT AND DEFINED ENV{KORVANEL_ARM64_SYSROOT})
    set(KORVANEL_ARM64_SYSROOT $ENV{KORVANEL_ARM64_SYSROOT})
endif()
if(NOT IS_DIRECTORY "${KORVANEL_ARM64_SYSROOT}/usr/include")
    message(FATAL_ERROR "KORVANEL_ARM64_SYSROOT (${KORVANEL_ARM64_SYSROOT}) is not an arm64 sysroot: "
        "scripts/arm64.sh makes one")
endif()
# try_compile projects read this file again: they get the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANEL_ARM64_SYSROOT)

set(CMAKE_SYSROOT ${KORVANEL_ARM64_SYSROOT})
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries, headers and CMake packages from the sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

# Qt's moc, rcc and uic run on the host, from the host's Qt of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# ctest and gtest_discover_tests run the arm64 programs under qemu-user. qemu looks paths up in
# the sysroot first, but not those Qt tests with statx(), so Qt would find its plugin folder
# missing: the emulated programs are told where it is.
find_program(KORVANEL_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANEL_QEMU_AARCH64} -L ${CMAKE_SYSROOT}
    -E QT_PLUGIN_PATH=${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/qt6/plugins)
# Without it QProcess starts nothing under qemu-user (cmake/forkfd-shim.c, which
# scripts/arm64.sh compiles into the sysroot).
set(korvanel_forkfd_shim ${CMAKE_SYSROOT}/usr/local/lib/korvanel-qemu-forkfd.so)
if(EXISTS ${korvanel_forkfd_shim})
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_PRELOAD=${korvanel_forkfd_shim})
else()
    message(WARNING "${korvanel_forkfd_shim} is missing: the tests cannot start programs")
endif()

# The Debian packages: arm64, with their dependencies read from the sysroot's dpkg database.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/aarch64-debian-package.cmake)
