#!/bin/sh
# Plays a short match of Tovrik against hoichess under xboard without a
# display and checks that every game ended on the board (mate, draw or
# resignation), none by an illegal move, a time forfeit or an engine that went
# away. The match itself, its checks and its score come from bench/match.sh.
#
# Usage: tests/gui/run-xboard-match.sh [--uci] [--ponder] [--chess960] [path/to/tovrik]
#   --uci       Tovrik speaks UCI through Debian's polyglot adapter
#               (xboard -fUCI) instead of xboard's own protocol
#   --ponder    both engines ponder (xboard's -ponder)
#   --chess960  xboard's variant fischerandom from the Chess960 start
#               positions of tests/data/chess960-starts.fen, against glaurung
#               through polyglot (hoichess does not play it)
#   GAMES=n   number of games (default 4)
# Not part of the default test run: it installs xboard, xvfb, hoichess (and
# polyglot for --uci, glaurung and polyglot for --chess960).
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
MODE=""
PEER="hoichess -x"
while [ $# -gt 0 ]; do
  case "$1" in
    --uci) MODE="$MODE --uci1" ;;
    --ponder) MODE="$MODE --ponder" ;;
    --chess960) MODE="$MODE --variant fischerandom --openings $ROOT/tests/data/chess960-starts.fen"
                PEER=glaurung ;;
    *) break ;;
  esac
  shift
done
# shellcheck disable=SC2086
exec "$ROOT/bench/match.sh" $MODE --games "${GAMES:-4}" "${1:-${TOVRIK:-$ROOT/build/tovrik}}" "$PEER"
