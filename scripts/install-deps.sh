#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
    libgtest-dev
    fonts-liberation fonts-wine fonts-dejavu-core qt6-translations-l10n
    desktop-file-utils appstream dpkg-dev file devscripts shared-mime-info libglib2.0-bin man-db
    libbenchmark-dev
    clang libclang-rt-14-dev clang-tidy ccache
    xvfb x11-utils
    libqcustomplot-dev python3-pandas
    prometheus-cpp-dev libmicrohttpd-dev libsystemd-dev systemd
    libmosquitto-dev libssl-dev mosquitto mosquitto-clients prometheus
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
