#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each and fails on a finding.
# Usage: scripts/fuzz.sh BUILD_DIR        (FUZZ_SECONDS: time per target, 20 by default)
# Each target keeps its corpus in fuzz-corpus/<target>/ (seeded from fuzz/seeds/<target>/
# when that exists, steered by the dictionary fuzz/slowniki/<target>.dict when there is one,
# and given the extra flags of fuzz/opcje/<target>.options, one a line, when there are any);
# a finding is written to fuzz-corpus/findings/ and ends the script with a failure. At the
# end each target's executions per second are listed (libFuzzer's own average over its run);
# each target's whole output is kept in fuzz-corpus/logs/<target>.log.
set -euo pipefail
build=${1:?usage: scripts/fuzz.sh BUILD_DIR}
build=$(cd "$build" && pwd)
seconds=${FUZZ_SECONDS:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus_root="$root/fuzz-corpus"
findings="$corpus_root/findings"
logs="$corpus_root/logs"
mkdir -p "$findings" "$logs"

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

failed=()
rates=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$corpus_root/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
  dict=()
  [ -f "$root/fuzz/slowniki/$name.dict" ] && dict=("-dict=$root/fuzz/slowniki/$name.dict")
  options=()
  [ -f "$root/fuzz/opcje/$name.options" ] && mapfile -t options < <(grep -v '^ *\(#\|$\)' "$root/fuzz/opcje/$name.options")
  echo "== $name: $seconds s"
  log="$logs/$name.log"
  # Run from the corpus folder, so that nothing a target writes beside itself lands in the tree.
  if ! (cd "$corpus_root" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
        UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
        "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" "${options[@]}" \
        -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}") >"$log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$log"
  fi
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rates+=("$(printf '%-22s %8s exec/s %10s runs' "$name" "${rate:-?}" "${runs:-?}")")
  echo "${rates[-1]}"
done

echo "== executions per second"
printf '%s\n' "${rates[@]}"

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]} (see $findings)" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
