#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, only those that are missing:
#   scripts/install-deps.sh build   the program and its Debian packages (no server, no tests)
#   scripts/install-deps.sh run     build, and what the program needs to run (./run.sh)
#   scripts/install-deps.sh test    run, and what ./test.sh's tests run (servers, validators)
#   scripts/install-deps.sh bench   test, and what scripts/bench*.sh measure with
#   scripts/install-deps.sh ci      test, and .ci/run's other stages (sanitizers, clang-tidy,
#                                   fuzzing, the arm64 cross build)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

purpose=${1:-}
# Compiler, Qt and the libraries the program links; dpkg-dev for the hardening flags and
# cpack's dependencies; lld links the build faster (CMakeLists.txt uses it when present).
build=(
    cmake ninja-build g++ pkg-config ccache lld dpkg-dev file
    qt6-base-dev qt6-svg-dev libgl-dev libqcustomplot-dev
    prometheus-cpp-dev libmicrohttpd-dev libsystemd-dev libmosquitto-dev libssl-dev
)
# Qt's platform plugins, the fonts and Qt's French translations the window uses.
run=(qt6-qpa-plugins fonts-liberation fonts-wine fonts-dejavu-core qt6-translations-l10n)
# GoogleTest; Python 3 for the monitoring tests; the servers and validators the tests start.
test=(
    libgtest-dev python3
    desktop-file-utils appstream devscripts shared-mime-info libglib2.0-bin man-db groff-base
    systemd mosquitto mosquitto-clients prometheus
)
# Google Benchmark, Xvfb and pandas for scripts/bench.sh's figures.
bench=(libbenchmark-dev xvfb x11-utils python3-pandas)
# The naming rule, the fuzzers (clang) and the arm64 cross build with its tests under qemu.
ci=(clang libclang-rt-14-dev clang-tidy g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
    qemu-user mmdebstrap qt6-base-dev-tools)

case $purpose in
    build) packages=("${build[@]}") ;;
    run) packages=("${build[@]}" "${run[@]}") ;;
    test) packages=("${build[@]}" "${run[@]}" "${test[@]}") ;;
    bench) packages=("${build[@]}" "${run[@]}" "${test[@]}" "${bench[@]}") ;;
    ci) packages=("${build[@]}" "${run[@]}" "${test[@]}" "${ci[@]}") ;;
    *)
        echo "usage: $0 build|run|test|bench|ci" >&2
        exit 2
        ;;
esac
korvanel_install_missing "${packages[@]}"
