#!/usr/bin/env bash
# Calibrates the playing levels: a match under xboard (bench/match.sh)
# between each level and the one below it, the higher level first. Each
# level plays from a working directory of its own whose tovrik.conf sets
# "limit_strength = on" and its "elo", beside a copy of the default book.
# The engine is copied first, so that a rebuild during the matches changes
# nothing. Prints each pair's result line and Elo difference; the games
# and match.sh's whole output stay in OUT.
#
# Usage: bench/levels.sh [options] [LOW HIGH ...]
#        bench/levels.sh --peer CMD [options] LEVEL ...
#   LOW HIGH      pairs of levels (default: every neighbouring pair from
#                 1000/1200 to 2400/2600)
#   --peer CMD    each LEVEL plays the engine CMD instead (an xboard engine
#                 command, as match.sh takes it: "hoichess -x", fairymax,
#                 sjeng, phalanx), to find the level a peer is even with
#   --engine BIN  the engine (default build/tovrik; book.bin beside it)
#   --games N     games per pair (default 100)
#   --concurrency N  games at once in each pair (default 1)
#   --parallel N  pairs played at once (default 1)
#   --out DIR     where the games and logs go (default a new directory
#                 under /tmp)
#   --openings FILE  passed to match.sh
# The time control is match.sh's (TC and INC, 10 s + 0.1 s by default).
set -eu
{
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ENGINE=$ROOT/build/tovrik GAMES=100 CONC=1 PAR=1 OUT="" OPENINGS_ARG=() PEER=""
PAIRS=()
usage() { sed -n '2,/^set -eu/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --engine) ENGINE=${2?}; shift ;;
    --games) GAMES=${2?}; shift ;;
    --concurrency) CONC=${2?}; shift ;;
    --parallel) PAR=${2?}; shift ;;
    --out) OUT=${2?}; shift ;;
    --openings) OPENINGS_ARG=(--openings "${2?}"); shift ;;
    --peer) PEER=${2?}; shift ;;
    -h|--help) usage ;;
    -*) echo "Unknown option $1" >&2; usage ;;
    *) PAIRS+=("$1") ;;
  esac
  shift
done
if [ -n "$PEER" ]; then
  [ ${#PAIRS[@]} -gt 0 ] || { echo "Levels to play $PEER are needed" >&2; exit 2; }
elif [ ${#PAIRS[@]} -eq 0 ]; then
  for low in 1000 1200 1400 1600 1800 2000 2200 2400; do PAIRS+=("$low" $((low + 200))); done
fi
[ -n "$PEER" ] || [ $(( ${#PAIRS[@]} % 2 )) -eq 0 ] || { echo "Levels come in pairs: LOW HIGH" >&2; exit 2; }
[ -x "$ENGINE" ] || { echo "No engine program at $ENGINE (build first?)" >&2; exit 2; }
BOOK=$(dirname "$ENGINE")/book.bin
[ -r "$BOOK" ] || { echo "No book beside the engine: $BOOK" >&2; exit 2; }
[ -n "$OUT" ] || OUT=$(mktemp -d /tmp/tovrik-levels-XXXXXX)
mkdir -p "$OUT"
cp "$ENGINE" "$OUT/tovrik"

# A directory of the level for one pair ($2): pairs played at once never
# share one.
level_dir() {
  local d=$OUT/$2/level-$1
  mkdir -p "$d"
  cp "$BOOK" "$d/book.bin"
  printf 'limit_strength = on\nelo = %s\nlearn = off\n' "$1" >"$d/tovrik.conf"
  printf '%s' "$d"
}

play_pair() {
  local low=$1 high=$2 log=$OUT/match-$1-$2.log
  bash "$ROOT/bench/match.sh" --games "$GAMES" --concurrency "$CONC" "${OPENINGS_ARG[@]}" \
    --dir1 "$(level_dir "$high" "$low-$high")" --dir2 "$(level_dir "$low" "$low-$high")" --name1 "Tovrik-$high" --name2 "Tovrik-$low" \
    --pgn "$OUT/games-$low-$high.pgn" "$OUT/tovrik" "$OUT/tovrik" >"$log" 2>&1 || true
  grep -E "games, \+|^Elo difference|^FAIL" "$log" | sed "s/^/$high over $low: /"
}

play_peer() {
  local level=$1 tag log
  tag=$level-$(printf '%s' "$PEER" | tr -c 'A-Za-z0-9' '_' | sed 's/_*$//')
  log=$OUT/match-$tag.log
  bash "$ROOT/bench/match.sh" --games "$GAMES" --concurrency "$CONC" "${OPENINGS_ARG[@]}" \
    --dir1 "$(level_dir "$level" "$tag")" --name1 "Tovrik-$level" \
    --pgn "$OUT/games-$tag.pgn" "$OUT/tovrik" "$PEER" >"$log" 2>&1 || true
  grep -E "games, \+|^Elo difference|^FAIL" "$log" | sed "s/^/$level against $PEER: /"
}

running=0
if [ -n "$PEER" ]; then
  for level in "${PAIRS[@]}"; do
    play_peer "$level" &
    running=$((running + 1))
    if [ "$running" -ge "$PAR" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait
  echo "Games and logs in $OUT"
  exit 0
fi
i=0
while [ $i -lt ${#PAIRS[@]} ]; do
  play_pair "${PAIRS[$i]}" "${PAIRS[$((i + 1))]}" &
  running=$((running + 1))
  if [ "$running" -ge "$PAR" ]; then wait -n || true; running=$((running - 1)); fi
  i=$((i + 2))
done
wait
echo "Games and logs in $OUT"
exit 0
}
