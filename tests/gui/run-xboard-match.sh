#!/bin/sh
# Plays a short match of Tovrik against hoichess under xboard without a
# display, then checks the games xboard saved: every game must have ended on
# the board (mate, draw or resignation), none by an illegal move, a time
# forfeit or an engine that went away.
#
# Usage: tests/gui/run-xboard-match.sh [path/to/tovrik]
#   GAMES=n  number of games (default 4)
# Not part of the default test run: it installs xboard, xvfb and hoichess.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TOVRIK=${1:-${TOVRIK:-$ROOT/build/tovrik}}
GAMES=${GAMES:-4}

if [ ! -x "$TOVRIK" ]; then
  echo "No engine binary at $TOVRIK (build first, or pass its path)" >&2
  exit 2
fi
TOVRIK=$(cd "$(dirname "$TOVRIK")" && pwd)/$(basename "$TOVRIK")

need=""
for pkg in xboard xvfb xauth hoichess; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "Installing:$need"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
fi

DIR=$(mktemp -d /tmp/tovrik-xboard-XXXXXX)
mkdir -p "$DIR/home"
export HOME="$DIR/home"
export PATH="$PATH:/usr/games"

echo "Match of $GAMES games in $DIR"
# Each game has 10 s a side and 0.1 s a move: a generous limit for the whole.
status=0
timeout $((GAMES * 120 + 60)) xvfb-run -a xboard -fcp "$TOVRIK" -fd "$DIR" -scp "hoichess -x" -sd "$DIR" \
  -mg "$GAMES" -tc 0:10 -inc 0.1 -sgf "$DIR/games.pgn" -autoCallFlag true -noGUI -xexit \
  -saveSettingsOnExit false -soundProgram true -debug -nameOfDebugFile "$DIR/xboard.debug" \
  >"$DIR/xboard.out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "xboard ended with status $status (see $DIR/xboard.out and $DIR/xboard.debug)" >&2
fi

PGN="$DIR/games.pgn"
if [ ! -s "$PGN" ]; then
  echo "FAIL: no games were saved" >&2
  exit 1
fi

fail=0
played=$(grep -c '^\[Result ' "$PGN" || true)
echo "Games saved: $played"
grep -E '^\[(White|Black|Result) ' "$PGN" | paste - - - | sed 's/^/  /'
# The comment before each game's result says how it ended.
grep -oE '\{[^}]*\} *(1-0|0-1|1/2-1/2|\*)[[:space:]]*$' "$PGN" | sed 's/^/  ended: /' || true

if [ "$played" -ne "$GAMES" ]; then
  echo "FAIL: $GAMES games expected, $played saved" >&2
  fail=1
fi
if grep -q '^\[Result "\*"\]' "$PGN"; then
  echo "FAIL: an unfinished game" >&2
  fail=1
fi
if grep -qiE 'illegal|on time|forfeit|flag fell|xboard exit|disconnect|crash|exited|unexpected' "$PGN"; then
  echo "FAIL: a game ended off the board:" >&2
  grep -iE 'illegal|on time|forfeit|flag fell|xboard exit|disconnect|crash|exited|unexpected' "$PGN" >&2
  fail=1
fi
if [ "$fail" -eq 0 ]; then
  echo "PASS: every game finished on the board ($PGN)"
fi
exit $fail
