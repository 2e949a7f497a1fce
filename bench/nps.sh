#!/usr/bin/env bash
# Single-thread speed next to a peer: "bench" of one or more Tovrik binaries
# and Stockfish's classical bench, interleaved round by round so that every
# program meets the same machine load. Prints each run, then per program the
# best and the median nodes per second and their ratio to Stockfish's, with
# the load average before and after; with several binaries also the median
# of each one's round-by-round ratio to the first (old against new: both met
# the same load in each round).
#
# Usage: bench/nps.sh [-n ROUNDS] [TOVRIK_BINARY ...]   (default: 5 rounds, build/tovrik)
# Each binary runs in an empty scratch directory (no tovrik.conf: one search
# thread), so its node total is the bench signature.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=5
if [ "${1:-}" = "-n" ]; then ROUNDS=${2?}; shift 2; fi
BINS=("$@")
[ ${#BINS[@]} -gt 0 ] || BINS=("$ROOT/build/tovrik")
STOCKFISH=${STOCKFISH:-/usr/games/stockfish}
[ -x "$STOCKFISH" ] || { echo "stockfish is needed: apt-get install stockfish" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Nodes per second of one Tovrik bench; the input stays open until it ends.
tovrik_nps() {
  local out
  out=$( (echo bench; while ! grep -q "Benchmark finished" "$work/out.$$" 2>/dev/null; do sleep 0.2; done; echo quit) |
         (cd "$work" && "$1" | tee "$work/out.$$") )
  rm -f "$work/out.$$"
  printf '%s\n' "$out" | sed -n 's/^Total nodes per second: //p' | tail -1
}

stockfish_nps() {
  (cd "$work" && "$STOCKFISH" bench 16 1 13 default depth classical 2>&1 >/dev/null) |
    sed -n 's/^Nodes\/second *: //p'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A runs
for r in $(seq 1 "$ROUNDS"); do
  for i in "${!BINS[@]}"; do
    v=$(tovrik_nps "${BINS[$i]}")
    runs[$i]="${runs[$i]:-} $v"
    echo "round $r  ${BINS[$i]}: $v"
  done
  v=$(stockfish_nps)
  runs[sf]="${runs[sf]:-} $v"
  echo "round $r  stockfish: $v"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

best() { tr ' ' '\n' | grep . | sort -n | tail -1; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }
sf_best=$(echo "${runs[sf]}" | best)
sf_median=$(echo "${runs[sf]}" | median)
printf '%-40s %12s %12s %8s %8s\n' program best median best/sf med/sf
printf '%-40s %12s %12s\n' stockfish "$sf_best" "$sf_median"
for i in "${!BINS[@]}"; do
  b=$(echo "${runs[$i]}" | best)
  m=$(echo "${runs[$i]}" | median)
  printf '%-40s %12s %12s %8.2f %8.2f\n' "${BINS[$i]}" "$b" "$m" "$(echo "$b / $sf_best" | bc -l)" \
    "$(echo "$m / $sf_median" | bc -l)"
done
# Each binary against the first, round by round.
if [ ${#BINS[@]} -gt 1 ]; then
  printf '%-40s %12s\n' "against ${BINS[0]}" "median ratio"
  for i in "${!BINS[@]}"; do
    [ "$i" -gt 0 ] || continue
    r=$(paste <(echo "${runs[0]}" | tr ' ' '\n' | grep .) <(echo "${runs[$i]}" | tr ' ' '\n' | grep .) |
        awk '{print $2 / $1}' | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}')
    printf '%-40s %12.4f\n' "${BINS[$i]}" "$r"
  done
fi
