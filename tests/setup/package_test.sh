#!/bin/sh
# Builds the Debian package, installs it with dpkg, runs kestrel-cli from
# /usr/bin on the installed site list, and removes the package again. It
# changes the machine, so it runs only as root with dpkg at hand (CI's test
# machine); elsewhere it says why and is skipped.
set -eu
build=$1
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null 2>&1; then
    echo "package test skipped: it needs root and dpkg"
    exit 77
fi
cd "$build"
cpack -G DEB >/dev/null
package=$(ls kestrel_*_amd64.deb)
trap 'dpkg -r kestrel >/dev/null' EXIT
dpkg -i "$package"
sites=$(/usr/bin/kestrel-cli sites)
echo "$sites" | grep -q '"update"' || { echo "kestrel-cli sites read no list: $sites"; exit 1; }
[ -f /usr/share/kestrel/kestrel.xml ] && [ -f /usr/share/applications/kestrel.desktop ]
cmp /usr/share/kestrel/kestrel.xml "$(dirname "$0")/../../data/kestrel.xml"
echo "package installed, ran and is removed again"
