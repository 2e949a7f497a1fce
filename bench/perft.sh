#!/usr/bin/env bash
# Perft speed of Tovrik next to Stockfish's own perft, in one run.
#   bench/perft.sh [path/to/tovrik]
# Runs "perft 6" from the start position and "perft 5" on the second
# standard position, with 1 thread and with every processor, and
# Stockfish (single-threaded, bulk counting, no table) on the same.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tovrik=$(realpath "${1:-$here/build/tovrik}")
[ -x "$tovrik" ] || { echo "build the engine first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kiwi="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
start="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
cpus=$(nproc)

# tovrik_perft THREADS FEN DEPTH -> "nodes seconds"
tovrik_perft() {
  echo "threads = $1" > "$work/tovrik.conf"
  out=$(cd "$work" && printf 'setboard %s\nperft %s\nquit\n' "$2" "$3" | "$tovrik")
  nodes=$(echo "$out" | sed -n 's/.*Perft([0-9]*): \([0-9]*\) nodes.*/\1/p')
  speed=$(echo "$out" | sed -n 's/.*Processing speed: \([0-9.]*\) nodes.*/\1/p')
  echo "$nodes $(echo "$nodes / $speed" | bc -l | xargs printf '%.3f')"
}

# sf_perft FEN DEPTH -> "nodes seconds"
sf_perft() {
  local t0 t1 out
  t0=$(date +%s.%N)
  out=$(printf 'position fen %s\ngo perft %s\nquit\n' "$1" "$2" | stockfish 2>/dev/null)
  t1=$(date +%s.%N)
  nodes=$(echo "$out" | sed -n 's/^Nodes searched: \([0-9]*\)/\1/p')
  echo "$nodes $(echo "$t1 - $t0" | bc -l)"
}

rate() { echo "$1 / $2 / 1000000" | bc -l | xargs printf '%.1f'; }

printf '%-10s %-22s %12s %8s %10s\n' position engine nodes seconds Mnps
for pos in start kiwi; do
  if [ $pos = start ]; then fen=$start; d=6; else fen=$kiwi; d=5; fi
  read -r n1 s1 < <(tovrik_perft 1 "$fen" $d)
  read -r nn sn < <(tovrik_perft "$cpus" "$fen" $d)
  printf '%-10s %-22s %12s %8s %10s\n' $pos "tovrik 1 thread" "$n1" "$s1" "$(rate "$n1" "$s1")"
  printf '%-10s %-22s %12s %8s %10s\n' $pos "tovrik $cpus threads" "$nn" "$sn" "$(rate "$nn" "$sn")"
  if command -v stockfish >/dev/null || [ -x /usr/games/stockfish ]; then
    PATH=$PATH:/usr/games
    read -r n2 s2 < <(sf_perft "$fen" $d)
    printf '%-10s %-22s %12s %8.2f %10s\n' $pos "stockfish 1 thread" "$n2" "$s2" "$(rate "$n2" "$s2")"
    echo "  time ratio tovrik(1 thread)/stockfish: $(echo "$s1 / $s2" | bc -l | xargs printf '%.2f')"
  fi
  echo "  speed-up with $cpus threads: $(echo "$s1 / $sn" | bc -l | xargs printf '%.2f')"
done
