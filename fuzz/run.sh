#!/usr/bin/env bash
# Builds the fuzz targets in the sanitizer tree (build/asan, configured with its preset if it is not
# there yet) from the libraries the tests use, and runs each for a bounded time over its corpus in
# the tree, as many at once as there are CPUs (each target runs in one process).
# Usage: fuzz/run.sh [seconds per target, default 60]. Exits non-zero on a crash, leak or hang.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
BUILD=build/asan
[ -f "$BUILD/CMakeCache.txt" ] || cmake --preset asan >/dev/null
cmake --build "$BUILD" --target tavro_fuzz_targets >/dev/null
TARGETS=(json_reader_fuzz outside_answers_fuzz ffprobe_reader_fuzz filter_chain_fuzz)
WORK="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT

# Runs one target; its log and any failing input stay in its own folder.
fuzz_one() {
  local target="$1" dir="$WORK/$1"
  mkdir -p "$dir/new"
  # New inputs go to a scratch folder so the corpus in the tree stays as committed.
  "$BUILD/fuzz/$target" "$dir/new" "fuzz/corpus/${target%_fuzz}" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/" 2>"$dir/log"
}

echo "== fuzz ${TARGETS[*]} for ${SECONDS_PER_TARGET}s each, $(nproc) at a time"
declare -A PIDS
running=0
for target in "${TARGETS[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then wait -n || true; running=$((running - 1)); fi
  fuzz_one "$target" &
  PIDS[$target]=$!
  running=$((running + 1))
done

failed=0
for target in "${TARGETS[@]}"; do
  dir="$WORK/$target"
  echo "== $target"
  if wait "${PIDS[$target]}"; then
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$dir/log" || true
  else
    failed=1
    tail -60 "$dir/log"
    for a in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
      [ -e "$a" ] && { echo "failing input: $a"; base64 "$a" | head -20; }
    done
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no crash, leak or hang"
