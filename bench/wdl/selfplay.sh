#!/usr/bin/env bash
# The games behind the win/draw/loss model: Tovrik against itself under
# xboard (bench/match.sh), 10 s + 0.1 s by default, from the balanced
# openings of tests/data/openings.fen, each with both colours, without the
# opening book (bookmode = off), so that every engine move after the opening
# position comes from a search. xboard's record keeps each engine move's
# score (from the side that moved, as the engine's thinking line gave it)
# and depth in a comment ("{+0.39/8 0.3}"); bench/wdl/positions.py turns the
# record into the positions the fit reads.
#
# Usage: bench/wdl/selfplay.sh [options] [ENGINE]
#   ENGINE           the engine (default build/tovrik); copied first, so
#                    that a rebuild during the games changes nothing
#   --games N        number of games (default 400: each opening twice with
#                    each colour)
#   --concurrency N  xboard instances at once (default 3)
#   --pgn FILE       the games (default bench/wdl/games.pgn, not kept in
#                    the repository)
# The time control is match.sh's (TC and INC).
set -eu
{
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
ENGINE=$ROOT/build/tovrik GAMES=400 CONC=3 PGN_OUT=$ROOT/bench/wdl/games.pgn
usage() { sed -n '2,/^set -eu/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --games) GAMES=${2?}; shift ;;
    --concurrency) CONC=${2?}; shift ;;
    --pgn) PGN_OUT=${2?}; shift ;;
    -h|--help) usage ;;
    -*) echo "Unknown option $1" >&2; usage ;;
    *) ENGINE=$1 ;;
  esac
  shift
done
[ -x "$ENGINE" ] || { echo "No engine program at $ENGINE (build first?)" >&2; exit 2; }
WORK=$(mktemp -d /tmp/tovrik-wdl-XXXXXX)
cp "$ENGINE" "$WORK/tovrik"
mkdir -p "$WORK/conf"
printf 'bookmode = off\n' >"$WORK/conf/tovrik.conf"
status=0
bash "$ROOT/bench/match.sh" --games "$GAMES" --concurrency "$CONC" --dir1 "$WORK/conf" --dir2 "$WORK/conf" \
  --name1 Tovrik-A --name2 Tovrik-B --pgn "$PGN_OUT" "$WORK/tovrik" "$WORK/tovrik" || status=$?
echo "Games in $PGN_OUT; next: bench/wdl/positions.py $PGN_OUT >bench/wdl/positions.csv"
exit $status
}
