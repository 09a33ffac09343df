#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time over its corpus in the tree.
# Usage: fuzz/run.sh [seconds per target, default 60]. Exits non-zero on a crash, leak or hang.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
BUILD=build/fuzz
cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" >/dev/null
for target in json_reader_fuzz outside_answers_fuzz ffprobe_reader_fuzz filter_chain_fuzz; do
  corpus="fuzz/corpus/${target%_fuzz}"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "== fuzz $target for ${SECONDS_PER_TARGET}s"
  # New inputs go to a scratch folder so the corpus in the tree stays as committed.
  "$BUILD/$target" "$work" "$corpus" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/" 2>"$work/log" || {
    tail -60 "$work/log"
    for a in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$a" ] && { echo "failing input: $a"; base64 "$a" | head -20; }
    done
    exit 1
  }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/log" || true
  rm -rf "$work"
  trap - EXIT
done
echo "fuzz: no crash, leak or hang"
