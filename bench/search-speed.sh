#!/usr/bin/env bash
# Search speed of Tovrik's "bench" next to Stockfish's classical bench, in one
# run: RUNS rounds (default 3), each Tovrik then Stockfish, so that both see
# the same load on a shared machine. Prints each round's nodes per second and
# the ratio of the means.
#   bench/search-speed.sh [path/to/tovrik]
#   RUNS=n  rounds (default 3)
# Stockfish runs "bench 16 1 13 default depth classical" (one thread).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tovrik=$(realpath "${1:-$here/build/tovrik}")
runs=${RUNS:-3}
[ -x "$tovrik" ] || { echo "build the engine first (make build)" >&2; exit 1; }
PATH=$PATH:/usr/games
command -v stockfish >/dev/null || { echo "stockfish is needed (apt-get install stockfish)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tovrik_bench -> "nodes nps": a fresh start in an empty directory; "quit" is
# sent only once the report is out, since input during the bench cancels it.
tovrik_bench() {
  local out=$work/tovrik.out
  : >"$out"
  {
    echo bench
    for _ in $(seq 600); do
      grep -q 'Hash table hit rate' "$out" && break
      sleep 0.2
    done
    echo quit
  } | (cd "$work" && "$tovrik") >"$out"
  local main q nps
  main=$(sed -n 's/^Main nodes searched: \([0-9]*\).*/\1/p' "$out")
  q=$(sed -n 's/^Quiescence nodes searched: \([0-9]*\).*/\1/p' "$out")
  nps=$(sed -n 's/.*Total nodes per second: \([0-9]*\).*/\1/p' "$out")
  [ -n "$main" ] && [ -n "$q" ] && [ -n "$nps" ] || { echo "no bench report from $tovrik" >&2; exit 1; }
  echo "$((main + q)) $nps"
}

# sf_bench -> "nodes nps"
sf_bench() {
  local out
  out=$(stockfish bench 16 1 13 default depth classical 2>&1 >/dev/null)
  echo "$(echo "$out" | sed -n 's/^Nodes searched *: *\([0-9]*\)/\1/p') $(echo "$out" | sed -n 's/^Nodes\/second *: *\([0-9]*\)/\1/p')"
}

printf '%-6s %12s %12s %12s %12s %7s\n' round tovrik-nodes tovrik-nps sf-nodes sf-nps ratio
sum_t=0 sum_s=0
for r in $(seq "$runs"); do
  read -r tn tnps < <(tovrik_bench)
  read -r sn snps < <(sf_bench)
  printf '%-6s %12s %12s %12s %12s %7.2f\n' "$r" "$tn" "$tnps" "$sn" "$snps" "$(echo "$tnps / $snps" | bc -l)"
  sum_t=$((sum_t + tnps)) sum_s=$((sum_s + snps))
done
printf 'mean   %12s %12d %12s %12d %7.2f\n' "" $((sum_t / runs)) "" $((sum_s / runs)) "$(echo "$sum_t / $sum_s" | bc -l)"
