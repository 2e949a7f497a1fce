#!/usr/bin/env bash
# Search speed in three-man endings with and without the bitbase library,
# in one run: each position is searched for a fixed time by the engine
# without bitbases and with "egtpath scorpio" pointing at the built library;
# the last thinking line gives the depth, the nodes and the time.
#   bench/egbb_nps.sh [path/to/tovrik] [seconds per search]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tovrik=$(realpath "${1:-$here/build/tovrik}")
secs=${2:-5}
egbb=$(dirname "$tovrik")/egbb
[ -x "$tovrik" ] || { echo "build the engine first (make build)" >&2; exit 1; }
[ -f "$egbb/egbbso64.so" ] || { echo "no bitbase library in $egbb (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

positions=(
  "8/8/8/4k3/8/8/8/R3K3 w - - 0 1"
  "8/8/1k6/8/8/4K3/4P3/8 w - - 0 1"
  "8/8/8/2k5/8/8/8/3QK3 w - - 0 1"
  "k7/8/8/8/8/8/P7/K7 w - - 0 1"
)

# search FEN EGTPATH-LINE -> "depth score nodes centiseconds"
search() {
  out=$(cd "$work" && { printf 'xboard\nprotover 2\n%s\nforce\nsetboard %s\npost\nst %s\ngo\n' "$2" "$1" "$secs"
                        sleep $((secs + 2)); printf 'quit\n'; } | "$tovrik" 2>&1)
  echo "$out" | grep -E '^[0-9]+ -?[0-9]+ [0-9]+ [0-9]+' | tail -1 | awk '{print $1, $2, $4, $3}'
}

printf '%-34s %-10s %6s %6s %10s %9s\n' position bitbases depth score nodes knps
for fen in "${positions[@]}"; do
  for mode in off on; do
    line=""
    [ $mode = on ] && line="egtpath scorpio $egbb"
    read -r depth score nodes cs < <(search "$fen" "$line")
    knps=$(echo "$nodes / ($cs / 100) / 1000" | bc -l | xargs printf '%.0f')
    printf '%-34s %-10s %6s %6s %10s %9s\n' "${fen% - - 0 1}" $mode "$depth" "$score" "$nodes" "$knps"
  done
done
