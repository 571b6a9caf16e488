#!/bin/sh
# Installs what is missing, builds Kestrel and starts it; arguments go to kestrel.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target kestrel
exec build/app/kestrel "$@"
