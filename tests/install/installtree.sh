#!/usr/bin/env bash
# `cmake --install BUILD --prefix P` into a fresh directory, then the checks of checktree.sh on P.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
"$(dirname "$0")/checktree.sh" "$prefix" ""
