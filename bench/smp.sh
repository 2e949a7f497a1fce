#!/usr/bin/env bash
# Parallel search scaling on the bench positions. For each number of search
# threads (search_threads in a scratch tovrik.conf):
#   - nodes per second with a fixed time per position ("st SEC" and "go" at
#     the console, the debug statistics of each search, all threads counted);
#   - the time "bench" takes to reach its fixed depth, and its nodes per
#     second.
# Prints one line per thread count with the speed-ups over one thread and
# the load average before and after: the machine may be shared, so compare
# figures from one run only.
#
# Usage: bench/smp.sh [-t "1 2 4 8 N"] [-s SEC] [TOVRIK_BINARY]
#   -t  thread counts (default "1 2 4 8" and the number of processors)
#   -s  whole seconds per position (default 1)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
THREADS="1 2 4 8 $(nproc)"
SECONDS_PER_POSITION=1
while [ $# -gt 0 ]; do
  case "$1" in
    -t) THREADS=${2?}; shift 2 ;;
    -s) SECONDS_PER_POSITION=${2?}; shift 2 ;;
    *) break ;;
  esac
done
BIN=${1:-$ROOT/build/tovrik}
[ -x "$BIN" ] || { echo "no engine binary at $BIN" >&2; exit 2; }

# The bench positions, from the source.
mapfile -t FENS < <(sed -n '/bench_positions\[\] = {/,/^};/p' "$ROOT/src/tools/tools.cpp" | sed -n 's/^ *"\(.*\)",$/\1/p')
[ ${#FENS[@]} -gt 0 ] || { echo "no bench positions found" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Feeds each group of commands (one a line) after the previous group has
# printed its `marker` line, then "quit" after the last group's marker.
run_console() {
  local dir=$1 marker=$2
  shift 2
  : > "$dir/out"
  ( local i=0
    for group in "$@"; do
      printf '%s\n' "$group"
      i=$((i + 1))
      while [ "$(grep -c "$marker" "$dir/out" || true)" -lt "$i" ]; do sleep 0.05; done
    done
    echo quit ) | (cd "$dir" && "$BIN" > "$dir/out" 2>&1)
}

echo "engine: $BIN, ${#FENS[@]} positions, ${SECONDS_PER_POSITION} s each; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%7s %14s %8s %14s %8s %10s %8s\n' threads "nps (st)" speedup "nps (bench)" speedup "bench s" speedup
base_st="" base_bench="" base_time=""
for n in $THREADS; do
  dir="$work/t$n"
  mkdir -p "$dir"
  echo "search_threads = $n" > "$dir/tovrik.conf"

  # A search ends with its statistics ("debug" on); each "go" plays one move.
  groups=()
  for fen in "${FENS[@]}"; do groups+=("force"$'\n'"new"$'\n'"force"$'\n'"setboard $fen"$'\n'"st $SECONDS_PER_POSITION"$'\n'"go"); done
  groups[0]="debug"$'\n'"${groups[0]}"
  run_console "$dir" "^Branching factor" "${groups[@]}"
  read -r nodes ms < <(awk '/^Time elapsed:/ {t += $3 * 1000} /^Main nodes searched:/ {n += $4}
                           /^Quiescence nodes searched:/ {n += $4} END {printf "%d %d\n", n, t}' "$dir/out")
  st_nps=$(( ms > 0 ? nodes * 1000 / ms : 0 ))

  run_console "$dir" "^Hash table hit rate" "bench"
  bench_nps=$(sed -n 's/^Total nodes per second: //p' "$dir/out" | tail -1)
  bench_s=$(sed -n 's/^Benchmark finished in \([0-9.]*\) seconds\./\1/p' "$dir/out")

  [ -n "$base_st" ] || { base_st=$st_nps; base_bench=$bench_nps; base_time=$bench_s; }
  printf '%7s %14s %8.2f %14s %8.2f %10s %8.2f\n' "$n" "$st_nps" "$(echo "$st_nps / $base_st" | bc -l)" \
    "$bench_nps" "$(echo "$bench_nps / $base_bench" | bc -l)" "$bench_s" "$(echo "$base_time / $bench_s" | bc -l)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
