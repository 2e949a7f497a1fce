#!/bin/sh
# Plays a short match of Tovrik against hoichess under xboard without a
# display and checks that every game ended on the board (mate, draw or
# resignation), none by an illegal move, a time forfeit or an engine that went
# away. The match itself, its checks and its score come from match.sh.
#
# Usage: tests/gui/run-xboard-match.sh [path/to/tovrik]
#   GAMES=n  number of games (default 4)
# Not part of the default test run: it installs xboard, xvfb and hoichess.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
exec "$ROOT/tests/gui/match.sh" --games "${GAMES:-4}" "${1:-${TOVRIK:-$ROOT/build/tovrik}}" "hoichess -x"
