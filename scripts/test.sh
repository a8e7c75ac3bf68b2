#!/usr/bin/env bash
# Installs what building and testing need, builds, and runs the whole test suite. Tests that need a
# sound card start their own PulseAudio server.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600
