#!/bin/sh
# Installs what is missing, builds Kestrel and starts it with the shipped site
# list; arguments go to kestrel.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF
cmake --build build --target kestrel kestrel-cli
# Until Kestrel is installed it reads the site list the build put beside it,
# whatever the current folder.
exec build/app/kestrel "$@"
