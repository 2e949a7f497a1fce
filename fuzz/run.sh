#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/) and runs them, in one
# of two ways:
#
#   fuzz/run.sh --check [TARGET...]      (make fuzz-check; make test runs it)
#     The reproducible pass. Each target replays its seed corpus
#     (fuzz/corpus/TARGET) and every earlier finding (fuzz/regressions/
#     TARGET), then mutates them from a fixed seed (FUZZ_SEED, default 1)
#     for a fixed number of executions (its row in CHECK_RUNS below, or
#     FUZZ_RUNS for every target). The same commit gets the same executions,
#     coverage, features, corpus and verdict on any machine, with any number
#     of cores (JOBS targets run at once): the count of runs replaces a time
#     budget; each target grows a fresh empty corpus, so no earlier run adds
#     inputs; it runs with address-space randomisation off (setarch -R), an
#     empty environment and paths of fixed length, so that no address, and
#     no value compared to one, differs; the fuzz build has a clock of its
#     own (fuzz/fuzz_host.cpp), so that no time limit depends on the
#     machine's speed; the command target holds back what threads would
#     make differ (TOVRIK_FUZZ_CHECK, see command_fuzz.cpp); and the
#     per-input time and memory limits lie far above what any input needs. A finding here is a fault to fix before
#     the change lands.
#
#   fuzz/run.sh [SECONDS] [TARGET...]    (make fuzz FUZZ_SECONDS=60)
#     Discovery. Each target runs for SECONDS (default 30) from a new random
#     seed, from its seed corpus, its regression inputs and the corpus the
#     earlier discovery runs grew in build-fuzz/corpus/TARGET (never in the
#     repository's seed corpus). Its findings depend on the time given and
#     the machine; longer runs by hand find more (fuzz/run.sh 600 fen_fuzz).
#
# Either way an input that fails is written to build-fuzz/artifacts/TARGET/
# (check-artifacts/ for the reproducible pass) and makes the script fail,
# and a summary line per target gives executions, coverage, features,
# corpus and what was found (build-fuzz/summary.txt, check-summary.txt).
# Once its fault is fixed, keep a failing input as a regression case in
# fuzz/regressions/TARGET/: the FuzzReplay tests of the normal build replay
# it from then on, and so does every reproducible pass.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-6}
cxx=${FUZZ_CXX:-clang++-14}

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
else
  seconds=${1:-${FUZZ_SECONDS:-30}}
  shift || true
fi

# Executions of each target in the reproducible pass, about a minute of
# one core each: together a few minutes on two cores.
declare -A CHECK_RUNS=(
  [book_fuzz]=16000
  [command_fuzz]=4000
  [config_fuzz]=80000
  [epd_fuzz]=20000
  [fen_fuzz]=120000
  [move_fuzz]=120000
  [pgn_fuzz]=60000
  [polyglot_fuzz]=80000
)
CHECK_RUNS_DEFAULT=20000
seed=${FUZZ_SEED:-1}
# No input of the targets takes more than a few seconds, even on a slow
# machine under load, nor more than a few hundred megabytes: these limits
# only catch a hang or a runaway allocation.
timeout_s=300
rss_mb=4096
max_len=4096

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >/dev/null || { cmake --build "$build" -j 1; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
for t in "${targets[@]}"; do
  [ -x "$build/$t" ] || { echo "fuzz/run.sh: no fuzz target $t"; exit 2; }
done

# The figures of a finished run from its log: executions, coverage,
# features and corpus.
figures() {
  local log=$1 done_line
  done_line=$(grep -E '^#[0-9]+.*(DONE|INITED)' "$log" | tail -1)
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  cov=$(echo "$done_line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$done_line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$done_line" | sed -n 's/.*corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p')
}

if [ $check -eq 0 ]; then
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
    "$root/$build/$t" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb="$rss_mb" \
        -max_len="$max_len" -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t" >"$log" 2>&1
    rc=$?
    figures "$log"
    if [ $rc -eq 0 ]; then
      found="nothing"
    else
      found="FAILED (exit $rc): $(ls "$artifacts" | head -3 | tr '\n' ' ')see $log"
      status=1
    fi
    line=$(printf '%-14s %10s execs  %4ss  cov %5s  ft %6s  corpus %10s  found: %s' \
           "$t" "${execs:-?}" "$seconds" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found")
    echo "$line"
    summary+="$line"$'\n'
  done
  printf '%s' "$summary" >"$root/$build/summary.txt"
  exit $status
fi

# --- the reproducible pass ----------------------------------------------------

# Everything a target reads lies under one directory whose name has the
# same length on every machine; the targets' own scratch directories do
# too (fuzz_common.cpp).
work=$(mktemp -d /tmp/tovrik-fuzz-check.XXXXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
no_aslr=(setarch "$(uname -m)" -R)
if ! "${no_aslr[@]}" true 2>/dev/null; then
  echo "fuzz/run.sh: setarch -R is refused here: addresses are random, the figures may differ from another machine's"
  no_aslr=()
fi
# An environment of its own, the same everywhere (PATH finds the symbolizer
# for reports).
# TOVRIK_FUZZ_CHECK tells the targets that the run must depend on its input
# alone: the command target then also holds back the lines whose effect
# depends on how threads are scheduled.
clean_env=(env -i PATH=/usr/lib/llvm-14/bin:/usr/bin:/bin LC_ALL=C TOVRIK_FUZZ_CHECK=1)

rm -rf "$root/$build/check-artifacts"
run_check() {
  local t=$1 runs=$2 rc f
  local dir="$work/$t"
  mkdir -p "$dir/bin" "$dir/in/corpus" "$dir/in/regressions" "$dir/grown" "$dir/fail"
  cp "$root/$build/$t" "$dir/bin/target"
  # The inputs to replay, in an order of their names: libFuzzer orders
  # them by size, and those of one size as it got them, which from a
  # directory would be the file system's order.
  local seeds=()
  for kind in corpus regressions; do
    while IFS= read -r f; do
      cp "$root/fuzz/$kind/$t/$f" "$dir/in/$kind/$f"
      seeds+=("$dir/in/$kind/$f")
    done < <(cd "$root/fuzz/$kind/$t" && ls -A | grep -v '^\.' | LC_ALL=C sort)
  done
  (IFS=,; printf '%s' "${seeds[*]}") >"$dir/seed-inputs"
  local start=$SECONDS
  (cd "$dir" && "${clean_env[@]}" "${no_aslr[@]}" "$dir/bin/target" -runs="$runs" -seed="$seed" \
      -reload=0 -timeout="$timeout_s" -rss_limit_mb="$rss_mb" -max_len="$max_len" -print_final_stats=1 \
      -close_fd_mask=1 -artifact_prefix="$dir/fail/" -seed_inputs=@"$dir/seed-inputs" "$dir/grown" \
      >"$dir/log" 2>&1)
  rc=$?
  echo $((SECONDS - start)) >"$dir/seconds"
  echo $rc >"$dir/rc"
  # The inputs grown, named by their content: one digest of all their names.
  (cd "$dir/grown" && ls | LC_ALL=C sort | sha1sum | cut -c1-12) >"$dir/digest"
  cp "$dir/log" "$root/$build/check-$t.log"
  if [ -n "$(ls "$dir/fail")" ]; then
    mkdir -p "$root/$build/check-artifacts/$t"
    cp "$dir/fail/"* "$root/$build/check-artifacts/$t/"
  fi
}

for t in "${targets[@]}"; do
  runs=${FUZZ_RUNS:-${CHECK_RUNS[$t]:-$CHECK_RUNS_DEFAULT}}
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_check "$t" "$runs" &
done
wait

status=0
summary=""
for t in "${targets[@]}"; do
  dir="$work/$t"
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  figures "$dir/log"
  if [ "$rc" -eq 0 ]; then
    found="nothing"
  else
    why=$(grep -m1 -E 'fuzz check failed|ERROR: |SUMMARY: ' "$dir/log")
    found="FAILED (exit $rc): ${why:-see the log}; input in $build/check-artifacts/$t/, log $build/check-$t.log"
    status=1
  fi
  line=$(printf '%-14s %8s execs  seed %s  cov %5s  ft %6s  corpus %10s (%s)  found: %s' \
         "$t" "${execs:-?}" "$seed" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$(cat "$dir/digest")" "$found")
  echo "$line  ($(cat "$dir/seconds") s)"
  summary+="$line"$'\n'
done
printf '%s' "$summary" >"$root/$build/check-summary.txt"
if [ $status -ne 0 ]; then
  echo "fuzz/run.sh --check: a fault was found; the same commit finds it on any machine"
fi
exit $status
