#!/bin/sh
# Installs the Debian packages that building and running Kestrel need, when
# any of them is missing. With --tests also what the tests and benchmarks
# need (GoogleTest, Google Benchmark and its anchor libraries, the servers the
# tests start, openssl for their certificates, curl for a benchmark, the
# locale they write floats under). Further arguments are more packages. Run as
# root (or with sudo at hand).
set -eu

packages="cmake ninja-build g++ qt6-base-dev qt6-svg-dev xdg-utils nlohmann-json3-dev libxlsxwriter-dev
          libssl-dev ca-certificates"
with_tests=""
if [ "${1:-}" = "--tests" ]; then
    shift
    with_tests=yes
    packages="$packages libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libxml2-dev
              locales nginx-light dante-server openssh-server openssh-client microsocks
              tinyproxy squid apache2-utils python3-openpyxl openssl curl desktop-file-utils
              dpkg-dev file"
fi
packages="$packages $*"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
# The XML tests write floats under a locale whose decimal separator is a comma.
comma_locale=""
if [ -n "$with_tests" ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    comma_locale=de_DE.UTF-8
fi
[ -z "$missing" ] && [ -z "$comma_locale" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: only root can install$missing ${comma_locale:+and compile $comma_locale}" >&2
    exit 1
fi
if [ -n "$missing" ]; then
    echo "install-deps: installing$missing"
    # The servers among the packages are for the tests, which start their own
    # on loopback addresses; the system must not start them on its ports
    # (Debian asks policy-rc.d before starting a service a package installs).
    policy=/usr/sbin/policy-rc.d
    own_policy=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $as_root tee "$policy" >/dev/null
        $as_root chmod 755 "$policy"
        own_policy=yes
    fi
    status=0
    # shellcheck disable=SC2086 # one word a package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing ||
        status=$?
    if [ -n "$own_policy" ]; then
        $as_root rm -f "$policy"
    fi
    [ "$status" -eq 0 ] || exit "$status"
fi
if [ -n "$comma_locale" ]; then
    echo "install-deps: compiling the locale $comma_locale"
    $as_root localedef -i de_DE -f UTF-8 "$comma_locale"
fi
