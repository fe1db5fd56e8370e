#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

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

korvanel_install_missing "${packages[@]}"
