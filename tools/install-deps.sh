#!/bin/sh
# Installs the Debian packages that building, running and testing Kestrel
# need, and any named as arguments, when any of them is missing. Run as root
# (or with sudo at hand).
set -eu

packages="cmake ninja-build g++ qt6-base-dev qt6-svg-dev libgtest-dev libgmock-dev xdg-utils
          nlohmann-json3-dev libbenchmark-dev libpugixml-dev libxml2-dev $*"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: these packages are missing and only root can install them:$missing" >&2
    exit 1
fi
echo "install-deps: installing$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086 # one word a package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
