#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (ASan + UBSan) and runs each for SECONDS (default 600)
# on a copy of its seed corpus; crashes land in build-fuzz/crashes-<kind>/.
# Usage: scripts/fuzz.sh [SECONDS] [config|lng|wav ...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-600}
shift || true
kinds=("${@:-config lng wav}")
read -r -a kinds <<<"${kinds[*]}"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONAVIX_SANITIZE=address -DSONAVIX_FUZZ=ON -DSONAVIX_BENCH=OFF >/dev/null
ninja -C build-fuzz "${kinds[@]/#/fuzz_}"
pids=()
for kind in "${kinds[@]}"; do
  mkdir -p "build-fuzz/corpus-$kind" "build-fuzz/crashes-$kind"
  cp -n fuzz/corpus/"$kind"/* "build-fuzz/corpus-$kind/" 2>/dev/null || true
  TMPDIR=/dev/shm ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer.supp \
    "build-fuzz/bin/fuzz_$kind" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/crashes-$kind/" "build-fuzz/corpus-$kind" \
    >"build-fuzz/fuzz-$kind.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  echo "${kinds[$i]}: $(grep -E '^#[0-9]+.*(DONE|pulse)' "build-fuzz/fuzz-${kinds[$i]}.log" | tail -1)"
done
exit $status
