#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz/ (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs every file of the seed corpus through
# them once. A crash, a leak, a hang or a broken promise of the code under
# test fails the script; what failed is kept as build-fuzz/crash-* (or leak-*,
# timeout-*).
# KESTREL_WERROR=ON turns warnings into errors, as CI does.
set -eu
cd "$(dirname "$0")/.."

# The fuzz build needs clang and its sanitizer and libFuzzer runtimes on top.
tools/install-deps.sh clang-14 libclang-rt-14-dev

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTREL_SANITIZE=ON -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF \
    -DKESTREL_WERROR="${KESTREL_WERROR:-OFF}"
cmake --build build-fuzz --target xml_load_fuzz xml_binary_fuzz extract_fuzz

# -runs=0: every corpus file once, then stop.
build-fuzz/fuzz/xml_load_fuzz -runs=0 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/ fuzz/corpus/xml_load
build-fuzz/fuzz/xml_binary_fuzz -runs=0 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -artifact_prefix=build-fuzz/ fuzz/corpus/xml_binary
build-fuzz/fuzz/extract_fuzz -runs=0 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/ fuzz/corpus/extract
