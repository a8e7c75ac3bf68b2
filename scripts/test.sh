#!/usr/bin/env bash
# Installs what building and testing need, builds, and runs the whole test suite; then again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer; then
# builds the libFuzzer programs with clang and runs each over its seed corpus. After the first pass
# it builds the Debian package and starts both programs from it, unpacked into a scratch root.
# Tests that need a sound card start their own PulseAudio server.
# SONAVIX_QUICK=1 skips the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
jobs=$(nproc)
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# The Debian package: built, checked by lintian, unpacked into a scratch root, and both programs
# started from there.
./scripts/package.sh >build/package.log 2>&1 || { cat build/package.log; exit 1; }
grep '^package: lintian' build/package.log
tests/install/checkpackage.sh build/sonavix_*.deb

[ "${SONAVIX_QUICK:-0}" = 1 ] && exit 0

supp=$PWD/tests
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVIX_SANITIZE=address \
  -DSONAVIX_BENCH=OFF >/dev/null
ninja -C build-asan
asan="abort_on_error=1"
export LSAN_OPTIONS=suppressions=$supp/sanitizer.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=$asan:detect_leaks=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE sounddevice
# A build this slow now and then misses a real-time figure through a real sound server: a test
# that fails here runs once more.
ASAN_OPTIONS=$asan:detect_leaks=0 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -L sounddevice \
  --repeat until-pass:2

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVIX_SANITIZE=thread \
  -DSONAVIX_BENCH=OFF >/dev/null
ninja -C build-tsan
# The tests that measure real-time figures (settled meters, delays) run in the other two builds:
# ThreadSanitizer's slowdown of the audio thread falsifies them. Their threads run here in the
# tests beside them.
TSAN_OPTIONS=halt_on_error=1:suppressions=$supp/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -L 'threaded|sounddevice' \
  -E 'Pageslive\.|livemode.ChunksOf128AreContinuous|livemode.AStallOfTheProgram'

# The fuzz programs (the same build scripts/fuzz.sh uses): a change that breaks their clang build
# or makes a corpus file crash shows here, not only when someone next fuzzes.
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONAVIX_SANITIZE=address -DSONAVIX_FUZZ=ON -DSONAVIX_BENCH=OFF >/dev/null
ninja -C build-fuzz fuzz_config fuzz_lng fuzz_wav
for kind in config lng wav; do
  log=build-fuzz/corpus-run-$kind.log
  if ! TMPDIR=/dev/shm ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$supp/sanitizer.supp \
    "build-fuzz/bin/fuzz_$kind" -runs=1 fuzz/corpus/"$kind"/* >"$log" 2>&1; then
    cat "$log"
    echo "fuzz_$kind failed on its corpus" >&2
    exit 1
  fi
  echo "fuzz_$kind: $(ls fuzz/corpus/"$kind" | wc -l) corpus files run"
done
