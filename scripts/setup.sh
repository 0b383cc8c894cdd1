#!/usr/bin/env bash
# Installs what the build needs on Debian 12, only where it is missing;
# packages named as arguments are added to the list.
set -euo pipefail
packages="qtbase5-dev qtbase5-dev-tools libqt5serialbus5-dev libqt5serialbus5-plugins qttools5-dev-tools qttools5-dev cmake g++ ninja-build clang libclang-rt-14-dev $*"
missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq $missing
fi
