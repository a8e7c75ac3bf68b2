#!/usr/bin/env bash
# Installs what building and testing need, builds, and runs the whole test suite; then again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer.
# Tests that need a sound card start their own PulseAudio server.
# SONAVIX_QUICK=1 skips the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
jobs=$(nproc)
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

[ "${SONAVIX_QUICK:-0}" = 1 ] && exit 0

supp=$PWD/tests
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVIX_SANITIZE=address \
  -DSONAVIX_BENCH=OFF >/dev/null
ninja -C build-asan
asan="abort_on_error=1"
export LSAN_OPTIONS=suppressions=$supp/sanitizer.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=$asan:detect_leaks=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE sounddevice
ASAN_OPTIONS=$asan:detect_leaks=0 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -L sounddevice

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVIX_SANITIZE=thread \
  -DSONAVIX_BENCH=OFF >/dev/null
ninja -C build-tsan
TSAN_OPTIONS=halt_on_error=1:suppressions=$supp/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -L 'threaded|sounddevice'
