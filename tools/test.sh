#!/bin/sh
# Installs what is missing, builds Kestrel with its tests and benchmarks and
# runs every test through CTest. With --sanitize the build (in build-sanitize/) runs under
# AddressSanitizer and UndefinedBehaviorSanitizer. KESTREL_WERROR=ON turns
# warnings into errors, as CI does.
set -eu
cd "$(dirname "$0")/.."

build=build
sanitize=OFF
if [ "${1:-}" = "--sanitize" ]; then
    build=build-sanitize
    sanitize=ON
fi

tools/install-deps.sh --tests
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=ON \
    -DKESTREL_BENCH=ON -DKESTREL_SANITIZE="$sanitize" -DKESTREL_WERROR="${KESTREL_WERROR:-OFF}"
cmake --build "$build"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel 2
