#!/bin/sh
# Formats every C++ source of the repository with .clang-format. With --check
# it changes nothing and fails, naming each place, when a file has drifted
# from the format (CI runs it so).
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh clang-format
if [ "${1:-}" = "--check" ]; then
    mode="--dry-run -Werror"
else
    mode="-i"
fi
# shellcheck disable=SC2086 # the mode is two words
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format $mode
