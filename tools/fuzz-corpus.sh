#!/bin/sh
# Builds every libFuzzer target with clang in build-fuzz/ (AddressSanitizer
# and UndefinedBehaviorSanitizer on), replays each seed corpus once, then
# fuzzes each target for 30 seconds from a scratch copy of its corpus, so
# that the repository's corpus never changes. A crash, a leak, a hang, an
# allocation over the limit or a broken promise of the code under test fails
# the script; the input is kept as build-fuzz/findings/<target>/crash-* (or
# leak-*, timeout-*, oom-*), the inputs a run added in build-fuzz/scratch/.
# KESTREL_WERROR=ON turns warnings into errors, as CI does.
set -eu
cd "$(dirname "$0")/.."

# The fuzz build needs clang and its sanitizer and libFuzzer runtimes on top.
tools/install-deps.sh clang-14 libclang-rt-14-dev

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTREL_SANITIZE=ON -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF \
    -DKESTREL_WERROR="${KESTREL_WERROR:-OFF}"

# Each target as name:dictionary: build-fuzz/fuzz/<name>_fuzz runs on
# fuzz/corpus/<name>/, with fuzz/<dictionary>.dict when one is named.
targets="xml_load:xml xml_binary: extract:extract reply:reply tunnel: proxy_url:proxy_url
         redirect:redirect reg_file:reg_file"

build() {
    cmake --build build-fuzz --target "$1_fuzz"
}

# One target with the options every run shares, then the run's own.
run() {
    name=$1
    shift
    mkdir -p "build-fuzz/findings/$name"
    "build-fuzz/fuzz/${name}_fuzz" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
        -artifact_prefix="build-fuzz/findings/$name/" "$@"
}

# Every file of the corpus once, then stop.
replay() {
    run "$1" -runs=0 "fuzz/corpus/$1"
}

fuzz() {
    rm -rf "build-fuzz/scratch/$1"
    mkdir -p "build-fuzz/scratch/$1"
    cp "fuzz/corpus/$1"/* "build-fuzz/scratch/$1/"
    run "$1" -max_total_time=30 -print_final_stats=1 ${2:+"-dict=fuzz/$2.dict"} \
        "build-fuzz/scratch/$1"
}

each() {
    for t in $targets; do
        "$1" "${t%%:*}" "${t#*:}"
    done
}

each build
each replay
each fuzz
