# Sourced by the project's scripts: the one configure line, and clean-up on exit.

# korvanel_configure BUILD_FOLDER [CMAKE OPTIONS...]: Ninja, RelWithDebInfo unless an option
# says otherwise, through the compiler cache where there is one.
korvanel_configure() {
    local build=$1
    shift
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        # Paths relative to the tree: a clone in another folder finds what was compiled before.
        export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    fi
    # In CI nothing is let through: a warning in our code fails the build, and a program some
    # test needs that is missing fails the configure instead of skipping its tests.
    local ci=()
    if [ "${CI:-}" = true ]; then
        ci=(-DKORVANEL_WERROR=ON -DKORVANEL_REQUIRE_TOOLS=ON)
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${ci[@]}" "$@"
}

# korvanel_install_missing PACKAGE...: installs, with apt, the Debian packages not yet installed
# (through sudo unless root).
korvanel_install_missing() {
    local missing=() p sudo=""
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Processes started in the background (korvanel_pids+=($!)) are ended, and the folder
# $korvanel_work, when set, is removed, however the script ends.
korvanel_pids=()
korvanel_work=""
korvanel_cleanup() {
    local pid
    for pid in "${korvanel_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "$korvanel_work" ]; then rm -rf "$korvanel_work"; fi
}
trap korvanel_cleanup EXIT
