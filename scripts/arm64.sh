#!/usr/bin/env bash
# Builds the whole tree for arm64 (a Raspberry Pi under Debian 12), runs its tests under qemu-user
# and makes the arm64 Debian packages:
#   1. a Debian 12 arm64 sysroot, made once and kept (KORVANEL_ARM64_SYSROOT, default
#      ~/.cache/korvanel/arm64-sysroot); remade only when its package list changes;
#   2. a cross build into build-arm64/ (cmake/aarch64-linux-gnu.cmake);
#   3. the tests under qemu-aarch64, less those listed in scripts/arm64-skips.txt with their reason;
#   4. cpack -G DEB, with the dependencies read from the sysroot's own dpkg database.
# No arm64 program runs while the sysroot is made: the packages are only unpacked.
#   KORVANEL_ARM64_PARTS="board recording ..." runs only the tests whose program is in those
#   folders of tests/ (the CI stage does); by default every test but the long ones.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
jobs=$(nproc)
parts=${KORVANEL_ARM64_PARTS:-}

sysroot=${KORVANEL_ARM64_SYSROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/korvanel/arm64-sysroot}
build=build-arm64
skips_file=scripts/arm64-skips.txt
mirror=${KORVANEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${KORVANEL_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}

# The host: the cross compiler, the emulator, the sysroot maker and what the native build needs
# (Qt's moc, rcc and uic run on the host, from the same Qt 6.4 as the sysroot's).
host_packages=(
    g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user mmdebstrap
    cmake ninja-build pkg-config dpkg-dev file qt6-base-dev qt6-base-dev-tools
)
# The arm64 side: the libraries and headers of scripts/install-deps.sh, and what the tests read
# at run time (Qt's platform plugins, fonts, Qt's French translations).
sysroot_packages=(
    libc6-dev libstdc++-12-dev
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
    libgtest-dev libqcustomplot-dev
    prometheus-cpp-dev libmicrohttpd-dev libsystemd-dev
    libmosquitto-dev libssl-dev
    fonts-liberation fonts-wine fonts-dejavu-core qt6-translations-l10n
)

step_times=()
step_start=$SECONDS
step_done() {
    local took=$((SECONDS - step_start))
    step_times+=("$(printf '%-22s %3d min %02d s' "$1" $((took / 60)) $((took % 60)))")
    echo "== $1: ${took} s"
    step_start=$SECONDS
}

# The dpkg database of a root where packages were only unpacked: the status, the file lists and
# the symbols and shlibs files, which dpkg-shlibdeps reads to name the packages a program needs.
write_dpkg_database() {
    local root=$1 deb pkg name control
    local admin=$root/var/lib/dpkg
    mkdir -p "$admin/info" "$admin/updates"
    : >"$admin/status"
    : >"$admin/available"
    echo 1 >"$admin/info/format"
    echo arm64 >"$admin/arch"
    control=$(mktemp -d)
    for deb in "$root"/var/cache/apt/archives/*.deb; do
        pkg=$(dpkg-deb -f "$deb" Package)
        name=$pkg
        # dpkg names the files of a Multi-Arch: same package with its architecture.
        if [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ]; then
            name=$pkg:$(dpkg-deb -f "$deb" Architecture)
        fi
        dpkg-deb --fsys-tarfile "$deb" | tar -t |
            sed -e 's,^\./$,/.,' -e 's,^\.,,' -e 's,/$,,' >"$admin/info/$name.list"
        rm -rf "${control:?}"/*
        dpkg-deb -e "$deb" "$control"
        for f in symbols shlibs; do
            if [ -f "$control/$f" ]; then cp "$control/$f" "$admin/info/$name.$f"; fi
        done
        { dpkg-deb -f "$deb" | sed '1a Status: install ok installed'; echo; } >>"$admin/status"
    done
    rm -rf "$control"
}

# The host must be what the sysroot is, on amd64: Debian 12, and the same Qt, since moc, rcc and
# uic come from the host's Qt and must match the sysroot's headers and libraries.
check_host() {
    local host_arch version
    host_arch=$(dpkg --print-architecture)
    version=$(. /etc/os-release && echo "${ID:-}-${VERSION_ID:-}")
    if [ "$host_arch" != amd64 ] || [ "$version" != debian-12 ]; then
        echo "arm64.sh runs on an amd64 Debian 12 host, not on $host_arch $version" >&2
        exit 1
    fi
}
check_same_qt() {
    local host_qt sysroot_qt
    host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    sysroot_qt=$(dpkg-query --admindir="$sysroot/var/lib/dpkg" -W -f='${Version}' \
        'qt6-base-dev:arm64' 2>/dev/null || true)
    if [ "$host_qt" != "$sysroot_qt" ]; then
        echo "The host's Qt ($host_qt) is not the sysroot's (${sysroot_qt:-none}):" \
            "upgrade the host (apt-get upgrade) or remake the sysroot (delete $sysroot)" >&2
        exit 1
    fi
}

make_sysroot() {
    local wanted marker=$sysroot/.korvanel-packages
    wanted=$(printf '%s\n' "bookworm arm64" "${sysroot_packages[@]}")
    if [ -f "$marker" ] && [ "$(cat "$marker")" = "$wanted" ]; then
        echo "Sysroot: reusing $sysroot"
        return
    fi
    echo "Sysroot: making $sysroot (Debian 12 arm64, ${#sysroot_packages[@]} packages and their dependencies)"
    # Only a folder this script made (or an empty one) is ever replaced.
    if [ -d "$sysroot" ] && [ ! -f "$marker" ] && [ -n "$(ls -A "$sysroot")" ]; then
        echo "$sysroot is not empty and was not made by $0: not replacing it" >&2
        exit 1
    fi
    # Made beside the old one, which stays usable until the new one is complete.
    mkdir -p "$(dirname "$sysroot")"
    local new
    new=$(mktemp -d "$sysroot.new.XXXXXX")
    rmdir "$new"
    local include
    include=$(IFS=,; echo "${sysroot_packages[*]}")
    mmdebstrap --variant=extract --architectures=arm64 --include="$include" \
        --skip=cleanup/apt/cache --skip=check/qemu \
        bookworm "$new" \
        "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
        "deb $security bookworm-security main"
    write_dpkg_database "$new"
    rm -f "$new"/var/cache/apt/archives/*.deb
    # Absolute links would point into the host's own /usr: make them relative to the sysroot.
    local link target
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -sm --relative-to="$(dirname "$link")" "$new$target")" "$link"
    done < <(find "$new" -type l -lname '/*' -print0)
    # qemu -L looks a path up in the sysroot first: the emulated tests must see the host's
    # devices and temporary folder, not empty copies.
    rm -rf "${new:?}/dev" "$new/tmp" "$new/proc" "$new/sys" "$new/run"
    echo "$wanted" >"$new/.korvanel-packages"
    if [ -d "$sysroot" ]; then
        local old=$sysroot.old.$$
        mv "$sysroot" "$old"
        mv "$new" "$sysroot"
        rm -rf "$old"
    else
        mv "$new" "$sysroot"
    fi
}

check_host
if [ "${1:-}" = --sysroot-only ]; then
    korvanel_install_missing "${host_packages[@]}"
    make_sysroot
    check_same_qt
    exit 0
fi

# QProcess under qemu-user needs this small library in the emulated tests (see its comment).
make_forkfd_shim() {
    local shim=$sysroot/usr/local/lib/korvanel-qemu-forkfd.so
    if [ ! -f "$shim" ] || [ cmake/forkfd-shim.c -nt "$shim" ]; then
        mkdir -p "$(dirname "$shim")"
        aarch64-linux-gnu-gcc --sysroot="$sysroot" -O2 -Wall -Wextra -shared -fPIC \
            cmake/forkfd-shim.c -o "$shim" -ldl
    fi
}

korvanel_install_missing "${host_packages[@]}"
make_sysroot
check_same_qt
make_forkfd_shim
step_done "sysroot"

# Configure and build. Debian's hardening flags are the arm64 ones. A build folder made against
# another sysroot keeps that one's paths in its cache: it starts again.
export DEB_HOST_ARCH=arm64
if [ -f "$build/CMakeCache.txt" ] && [ "$(sed -n 's/^KORVANEL_ARM64_SYSROOT:[A-Z]*=//p' \
    "$build/CMakeCache.txt")" != "$sysroot" ]; then
    echo "$build was made against another sysroot: starting it again"
    rm -rf "$build"
fi
korvanel_configure "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
    -DKORVANEL_ARM64_SYSROOT="$sysroot" -DKORVANEL_BENCH=OFF
nice -n 10 cmake --build "$build" -j"$jobs"
step_done "configure and build"

# The tests under qemu-user, less the skipped ones: each skip names its test and its reason.
mapfile -t all_tests < <(ctest --test-dir "$build" -N -LE long |
    sed -n 's/^ *Test *#[0-9]*: //p')
# With KORVANEL_ARM64_PARTS, the tests whose program was built in those folders of tests/.
select=()
if [ -n "$parts" ]; then
    mapfile -t all_tests < <(ctest --test-dir "$build" -N -LE long --show-only=json-v1 |
        python3 -c '
import json, os, sys
build, parts = os.path.abspath(sys.argv[1]), sys.argv[2].split()
folders = tuple(os.path.join(build, "tests", part) + "/" for part in parts)
for test in json.load(sys.stdin)["tests"]:
    if any(arg.startswith(folders) for arg in test.get("command", [])):
        print(test["name"])
' "$build" "$parts")
    if ((${#all_tests[@]} == 0)); then
        echo "No test is in tests/{${parts// /,}}" >&2
        exit 1
    fi
    echo "Tests of tests/{${parts// /,}}: ${#all_tests[@]}"
    selected=$(printf '%s\n' "${all_tests[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' |
        paste -sd'|')
    select=(-R "^($selected)\$")
fi
skip_patterns=()
skip_reasons=()
while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    if [[ $line == *$'\t'* ]]; then
        skip_patterns+=("${line%%$'\t'*}")
        skip_reasons+=("${line#*$'\t'}")
    else
        skip_patterns+=("${line%% # *}")
        skip_reasons+=("${line#* # }")
    fi
done <"$skips_file"
skipped=()
echo "Skipped under the emulator ($skips_file):"
for test in "${all_tests[@]}"; do
    for i in "${!skip_patterns[@]}"; do
        if [[ $test =~ ^(${skip_patterns[$i]})$ ]]; then
            skipped+=("$test")
            echo "  $test: ${skip_reasons[$i]}"
            break
        fi
    done
done
# A line that names no test any more is said, so that the list stays exact.
for i in "${!skip_patterns[@]}"; do
    matched=0
    for test in "${all_tests[@]}"; do
        if [[ $test =~ ^(${skip_patterns[$i]})$ ]]; then matched=1 && break; fi
    done
    if ((!matched)) && [ -z "$parts" ]; then
        echo "  (no test is named ${skip_patterns[$i]}: remove the line)"
    fi
done
exclude=$(printf '^(%s)$|' "${skip_patterns[@]}")
exclude=${exclude%|}
test_status=0
QT_QPA_PLATFORM=offscreen nice -n 10 ctest --test-dir "$build" -LE long "${select[@]}" \
    -E "$exclude" -j"$jobs" \
    --output-on-failure --timeout 300 | tee "$build/arm64-tests.log" || test_status=$?
failed=()
if [ -s "$build/Testing/Temporary/LastTestsFailed.log" ] && ((test_status != 0)); then
    mapfile -t failed < <(sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log")
fi
ran=$(sed -n 's/.*tests passed, [0-9]* tests\? failed out of \([0-9]*\).*/\1/p' \
    "$build/arm64-tests.log" | tail -1)
not_run=$(awk '/\*\*\*Skipped/ { n++ } END { print n + 0 }' "$build/arm64-tests.log")
step_done "tests under qemu"

# The arm64 packages: whatever .deb files this run of cpack makes.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
package_status=0
for deb in "$build"/*.deb; do
    [ -e "$deb" ] || { echo "cpack made no .deb" >&2; package_status=1; break; }
    echo "--- $deb"
    dpkg-deb -f "$deb" Package Architecture Depends
    if [ "$(dpkg-deb -f "$deb" Architecture)" != arm64 ]; then
        echo "$deb is not an arm64 package" >&2
        package_status=1
    fi
    if ! dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= '; then
        echo "$deb names no versioned library dependency: dpkg-shlibdeps did not run on it" >&2
        package_status=1
    fi
done
step_done "packaging"

echo
echo "Times:"
printf '  %s\n' "${step_times[@]}"
echo "Tests: $((${ran:-0} - ${#failed[@]} - not_run)) passed, ${#skipped[@]} skipped by $skips_file," \
    "$not_run skipped by the tests themselves, ${#failed[@]} failed"
if ((${#failed[@]})); then
    printf '  failed: %s\n' "${failed[@]}"
fi
if ((test_status != 0 || package_status != 0)); then
    exit 1
fi
