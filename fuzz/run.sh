#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS (default
# 30) from its seed corpus and its regression cases, then prints a summary
# line per target: executions, time, coverage reached and what was found.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]     (also: make fuzz FUZZ_SECONDS=60)
# New inputs that reach new code are kept in build-fuzz/corpus/, never in the
# repository's seed corpus; an input that fails is written to
# build-fuzz/artifacts/ and makes the script fail. Keep such an input as a
# regression case by copying it to fuzz/regressions/TARGET/ once its fault
# is fixed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-${FUZZ_SECONDS:-30}}
shift || true
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-6}
cxx=${FUZZ_CXX:-clang++-14}

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >/dev/null || { cmake --build "$build" -j 1; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

status=0
summary=""
for t in "${targets[@]}"; do
  corpus="$root/$build/corpus/$t"
  artifacts="$root/$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  log="$root/$build/$t.log"
  # The engine writes its files (game log, error log) in the working
  # directory; every target moves into a scratch directory of its own, so
  # all paths given to libFuzzer are absolute.
  "$root/$build/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$artifacts/" \
      "$corpus" "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t" >"$log" 2>&1
  rc=$?
  done_line=$(grep -E '^#[0-9]+.*(DONE|INITED)' "$log" | tail -1)
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  cov=$(echo "$done_line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$done_line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$done_line" | sed -n 's/.*corp: \([0-9]*\).*/\1/p')
  if [ $rc -eq 0 ]; then
    found="nothing"
  else
    found="FAILED (exit $rc): $(ls "$artifacts" | head -3 | tr '\n' ' ')see $log"
    status=1
  fi
  line=$(printf '%-14s %10s execs  %4ss  cov %5s  ft %6s  corpus %5s  found: %s' \
         "$t" "${execs:-?}" "$seconds" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found")
  echo "$line"
  summary+="$line"$'\n'
done
printf '%s' "$summary" >"$root/$build/summary.txt"
exit $status
