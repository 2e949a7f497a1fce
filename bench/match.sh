#!/usr/bin/env bash
# Plays a match between two engines under the real xboard program without a
# display, from a file of opening positions, each opening once with each
# colour. Prints wins, draws and losses of the first engine, its score and the
# Elo difference with its 95% margin, and fails when a game did not end on the
# board (illegal move, time forfeit, false claim, engine gone, unfinished).
#
# Usage: bench/match.sh [options] [FIRST [SECOND]]
#   FIRST, SECOND  engine commands (default: build/tovrik and "hoichess -x")
#   --dir1 DIR, --dir2 DIR    working directory of an engine (for Tovrik: its
#                             tovrik.conf and book.bin); every xboard instance
#                             runs the engine in its own copy of DIR
#   --uci1, --uci2            the engine speaks UCI (run through polyglot);
#                             glaurung, toga2 and stockfish are known as UCI
#   --name1 N, --name2 N      names in the PGN (default: from command and DIR)
#   --games N                 number of games (default 20, env GAMES)
#   --tc SEC                  base time, seconds or m:ss (default 10, env TC)
#   --inc SEC                 increment per move (default 0.1, env INC)
#   --concurrency N           xboard instances at once (default 1, env CONCURRENCY)
#   --cores N                 "cores N" to engines that announce smp (default 1,
#                             env CORES); polyglot passes it on as "Threads"
#   --cores1 N, --cores2 N    this engine gets "cores N" instead (env CORES1,
#                             CORES2): N threads against M, e.g. the same
#                             binary with 2 threads against 1; the engine reads
#                             its input through a filter that rewrites the
#                             "cores" line xboard sends, and the search speed
#                             each side reported is printed as a check (not
#                             for a UCI engine, whose "cores" polyglot turns
#                             into "Threads": give it --cores)
#   --openings FILE           one FEN a line (default tests/data/openings.fen,
#                             env OPENINGS)
#   --start N                 first opening used, from 1 (default 1, env START)
#   --variant NAME            the games are of xboard's variant NAME, e.g.
#                             fischerandom with --openings
#                             tests/data/chess960-starts.fen (env VARIANT);
#                             polyglot plays it with UCI_Chess960
#   --pgn FILE                also write all games to FILE (env PGN)
#   --egt SPEC                end-game tables for xboard's -egtFormats, e.g.
#                             scorpio:/path/build/egbb (env EGT): xboard sends
#                             "egtpath" to each engine announcing the format
#   --ponder                  pondering on: xboard's -ponder sends "hard" to both
#                             engines (env PONDER=1)
#   --easy2                   with --ponder, the second engine is kept from
#                             pondering ("hard" reaches it as "easy"): pondering
#                             on against off
#   --keep                    keep the work directory (always kept on failure)
#
# Openings START .. START+GAMES/2-1 are used (wrapping around the file); the
# instances play disjoint slices of them and their games are merged in order.
# Pondering is off unless asked for; "cores" is sent (xboard sends none by
# default, and some UCI engines start one search thread for each processor);
# the hash is xboard's default of 64 MB. With pondering on, the ponder hits of
# a Tovrik that pondered ("# pondering on M", "# ponder hit") are counted from
# xboard's debug log. MATCH_PAUSE=ms sets the pause between games (default 1000).
# Both engines must answer "ping" (xboard waits for their pongs before a game).
# Exit status: 0 when every game ended on the board, 1 when one did not or
# xboard failed, 2 for bad arguments.
# Not part of the default test run: it installs xboard, Xvfb, polyglot and the
# peer engine's Debian package when they are missing.
set -eu
# The script is one block, read whole before it runs: a match takes long, and
# a checkout or an edit of this file meanwhile must not change what it does.
{

ROOT=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '2,/^set -eu/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

GAMES=${GAMES:-20}
TC=${TC:-10}
INC=${INC:-0.1}
CONCURRENCY=${CONCURRENCY:-1}
CORES=${CORES:-1}
CORES1=${CORES1:-}
CORES2=${CORES2:-}
OPENINGS=${OPENINGS:-$ROOT/tests/data/openings.fen}
START=${START:-1}
PGN=${PGN:-}
EGT=${EGT:-}
VARIANT=${VARIANT:-}
MATCH_PAUSE=${MATCH_PAUSE:-1000}
KEEP=${KEEP:-0}
PONDER=${PONDER:-0}
EASY2=0
DIR1="" DIR2="" UCI1="" UCI2="" NAME1="" NAME2=""
ENG=()

while [ $# -gt 0 ]; do
  case "$1" in
    --dir1) DIR1=${2?}; shift ;;
    --dir2) DIR2=${2?}; shift ;;
    --uci1) UCI1=1 ;;
    --uci2) UCI2=1 ;;
    --name1) NAME1=${2?}; shift ;;
    --name2) NAME2=${2?}; shift ;;
    --games) GAMES=${2?}; shift ;;
    --tc) TC=${2?}; shift ;;
    --inc) INC=${2?}; shift ;;
    --concurrency) CONCURRENCY=${2?}; shift ;;
    --cores) CORES=${2?}; shift ;;
    --cores1) CORES1=${2?}; shift ;;
    --cores2) CORES2=${2?}; shift ;;
    --openings) OPENINGS=${2?}; shift ;;
    --start) START=${2?}; shift ;;
    --pgn) PGN=${2?}; shift ;;
    --egt) EGT=${2?}; shift ;;
    --variant) VARIANT=${2?}; shift ;;
    --keep) KEEP=1 ;;
    --ponder) PONDER=1 ;;
    --easy2) EASY2=1 ;;
    -h|--help) usage ;;
    --) shift; ENG+=("$@"); break ;;
    -*) echo "Unknown option $1" >&2; usage ;;
    *) ENG+=("$1") ;;
  esac
  shift
done
[ ${#ENG[@]} -le 2 ] || { echo "At most two engine commands" >&2; usage; }
CMD1=${ENG[0]:-$ROOT/build/tovrik}
CMD2=${ENG[1]:-hoichess -x}

is_count() { case "$1" in ''|*[!0-9]*) return 1 ;; *) [ "$1" -gt 0 ] ;; esac; }
is_count "$GAMES" || { echo "Games must be a positive number: $GAMES" >&2; exit 2; }
is_count "$CONCURRENCY" || { echo "Concurrency must be a positive number: $CONCURRENCY" >&2; exit 2; }
is_count "$CORES" || { echo "Cores must be a positive number: $CORES" >&2; exit 2; }
for c in "$CORES1" "$CORES2"; do
  [ -z "$c" ] || is_count "$c" || { echo "Cores must be a positive number: $c" >&2; exit 2; }
done
is_count "$START" || { echo "The first opening must be 1 or more: $START" >&2; exit 2; }
is_count "$MATCH_PAUSE" || MATCH_PAUSE=1000
case "$INC" in ''|*[!0-9.]*|*.*.*) echo "Increment must be seconds: $INC" >&2; exit 2 ;; esac
# xboard takes the base time as minutes or m:ss.
case "$TC" in
  *:*) TC_XB=$TC
       TC_SEC=$(( ${TC%%:*} * 60 + 10#${TC#*:} )) ;;
  ''|*[!0-9]*) echo "Base time must be whole seconds or m:ss: $TC" >&2; exit 2 ;;
  *) TC_XB=$(printf '%d:%02d' $((TC / 60)) $((TC % 60))); TC_SEC=$TC ;;
esac
[ -r "$OPENINGS" ] || { echo "Cannot read the openings file $OPENINGS" >&2; exit 2; }
for d in "$DIR1" "$DIR2"; do
  [ -z "$d" ] || [ -d "$d" ] || { echo "Not a directory: $d" >&2; exit 2; }
done

# Commands given as paths become absolute, since engines start in their own
# directories. The first word is the program; the rest are its arguments.
absolute_cmd() {
  local prog=${1%% *} rest=""
  [ "$prog" = "$1" ] || rest=" ${1#* }"
  case "$prog" in
    */*) [ -x "$prog" ] || { echo "No engine program at $prog (build first?)" >&2; exit 2; }
         prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog") ;;
  esac
  printf '%s%s' "$prog" "$rest"
}
CMD1=$(absolute_cmd "$CMD1")
CMD2=$(absolute_cmd "$CMD2")
export PATH="$PATH:/usr/games"

prog_of() { basename "${1%% *}"; }
is_uci_peer() { case "$(prog_of "$1")" in glaurung|toga2|stockfish) return 0 ;; esac; return 1; }
[ -n "$UCI1" ] || ! is_uci_peer "$CMD1" || UCI1=1
[ -n "$UCI2" ] || ! is_uci_peer "$CMD2" || UCI2=1
# polyglot reads "cores" before the UCI engine's input: a filter there would
# never see it.
if { [ -n "$CORES1" ] && [ -n "$UCI1" ]; } || { [ -n "$CORES2" ] && [ -n "$UCI2" ]; }; then
  echo "--cores1 and --cores2 are for xboard engines; a UCI engine gets --cores" >&2
  exit 2
fi

# What is missing gets installed: xboard and Xvfb, polyglot for UCI engines,
# and the Debian package of a known peer engine.
need=""
for pkg in xboard xvfb xauth; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$UCI1$UCI2" ] && ! dpkg -s polyglot >/dev/null 2>&1; then need="$need polyglot"; fi
for cmd in "$CMD1" "$CMD2"; do
  prog=$(prog_of "$cmd")
  case "$prog" in
    hoichess|phalanx|fairymax|gnuchess|glaurung|toga2|stockfish)
      dpkg -s "$prog" >/dev/null 2>&1 || need="$need $prog" ;;
  esac
done
if [ -n "$need" ]; then
  echo "Installing:$need"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need </dev/null
fi
for cmd in "$CMD1" "$CMD2"; do
  command -v "${cmd%% *}" >/dev/null 2>&1 || { echo "No engine program ${cmd%% *}" >&2; exit 2; }
done

# PGN names tell the two sides apart, also when both are the same binary.
default_name() {
  local name
  name=$(prog_of "$1")
  [ -z "$2" ] || name="$name $(basename "$(cd "$2" && pwd)")"
  [ -z "$3" ] || name="$name ${3}t"
  printf '%s' "$name"
}
[ -n "$NAME1" ] || NAME1=$(default_name "$CMD1" "$DIR1" "$CORES1")
[ -n "$NAME2" ] || NAME2=$(default_name "$CMD2" "$DIR2" "$CORES2")
if [ "$NAME1" = "$NAME2" ]; then NAME1="$NAME1 (1)"; NAME2="$NAME2 (2)"; fi

WORK=$(mktemp -d /tmp/tovrik-match-XXXXXX)
PONDER_FLAG=-xponder
[ "$PONDER" != 1 ] || PONDER_FLAG=-ponder
# An engine whose input must differ from what xboard sends both reads it
# through a filter: "hard" turned into "easy" for the second engine, and
# "cores" rewritten to the engine's own count (xboard has one -smpCores for
# both engines).
filtered_cmd() {
  local cmd=$1 script=$2 cores=$3 easy=$4 expr=""
  [ -z "$cores" ] || expr="$expr -e 's/^cores .*/cores $cores/'"
  [ "$easy" != 1 ] || expr="$expr -e 's/^hard\$/easy/'"
  if [ -z "$expr" ]; then printf '%s' "$cmd"; return; fi
  printf '#!/bin/sh\nsed -u%s | exec %s\n' "$expr" "$cmd" >"$script"
  chmod +x "$script"
  printf '%s' "$script"
}
SHOW1=$CMD1 SHOW2=$CMD2
CMD1=$(filtered_cmd "$CMD1" "$WORK/first.sh" "$CORES1" 0)
CMD2=$(filtered_cmd "$CMD2" "$WORK/second.sh" "$CORES2" "$EASY2")
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  echo "Interrupted; games so far in $WORK" >&2
  exit 130
}
trap stop_all INT TERM

# The openings played, in order: START onwards, wrapping around the file.
grep -vE '^[[:space:]]*(#|$)' "$OPENINGS" >"$WORK/all.fen" || true
total=$(wc -l <"$WORK/all.fen")
[ "$total" -gt 0 ] || { echo "No positions in $OPENINGS" >&2; exit 2; }
nopen=$(( (GAMES + 1) / 2 ))
awk -v start="$START" -v n="$nopen" -v total="$total" \
  '{ fen[NR - 1] = $0 } END { for (i = 0; i < n; i++) print fen[(start - 1 + i) % total] }' \
  "$WORK/all.fen" >"$WORK/used.fen"
[ "$CONCURRENCY" -le "$nopen" ] || CONCURRENCY=$nopen

echo "Match: $NAME1 ($SHOW1) against $NAME2 ($SHOW2)"
echo "Threads: ${CORES1:-$CORES} for $NAME1, ${CORES2:-$CORES} for $NAME2; hash: xboard's default for both"
echo "$GAMES games${VARIANT:+ of $VARIANT} at $TC_XB + $INC s, pondering $([ "$PONDER" = 1 ] && echo on || echo off)$([ "$EASY2" = 1 ] && echo " for the first engine only" || true), openings $START.. of $OPENINGS, $CONCURRENCY at once, in $WORK"

# Each game lasts at most about 2 x (base + 200 increments); the limit on an
# instance is twice that for each of its games.
game_limit=$(awk -v t="$TC_SEC" -v i="$INC" 'BEGIN { printf "%d", 2 * (2 * (t + 200 * i)) + 30 }')
uci_flag() { [ -z "$1" ] || printf '%s' "$2"; }
# At the start of a match xboard restarts its first engine when that does
# not announce reuse (Tovrik does not) and then starts the second, and the
# restarted first engine's "done=1" ends the wait for the second one's
# features. A second engine slower to start (polyglot waiting for its UCI
# engine, hoichess filling its tables) is then set up as a protocol 1 engine
# and told to move before it is ready, and loses on time. Both engines are
# therefore taken to answer "ping" (Tovrik answers it without announcing it):
# xboard then waits for the pong of each before a game starts.
FEATURES="ping=1"
# fairymax 5.0b crashes on "computer", which xboard sends to an engine whose
# opponent is an engine: it does not get it.
NOCOMPUTER=()
[ "$(prog_of "$CMD1")" != fairymax ] || NOCOMPUTER+=(-firstComputerString "")
[ "$(prog_of "$CMD2")" != fairymax ] || NOCOMPUTER+=(-secondComputerString "")
EGT_ARGS=()
[ -z "$EGT" ] || EGT_ARGS=(-egtFormats "$EGT")
VARIANT_ARGS=()
[ -z "$VARIANT" ] || VARIANT_ARGS=(-variant "$VARIANT")

first=0
for k in $(seq 1 "$CONCURRENCY"); do
  n=$(( nopen / CONCURRENCY + (k <= nopen % CONCURRENCY ? 1 : 0) ))
  inst="$WORK/$k"
  mkdir -p "$inst/home" "$inst/first" "$inst/second"
  [ -z "$DIR1" ] || cp -a "$DIR1/." "$inst/first/"
  [ -z "$DIR2" ] || cp -a "$DIR2/." "$inst/second/"
  sed -n "$((first + 1)),$((first + n))p" "$WORK/used.fen" >"$inst/openings.fen"
  games=$(( 2 * n ))
  # An odd number of games plays the last opening with one colour only.
  if [ $((first + n)) -eq "$nopen" ] && [ $((GAMES % 2)) -eq 1 ]; then games=$((games - 1)); fi
  echo "$games" >"$inst/expected"
  first=$((first + n))
  # shellcheck disable=SC2046
  HOME="$inst/home" timeout -k 10 $((games * game_limit + 120)) \
    xvfb-run -a -e "$inst/xvfb.err" xboard \
      -fcp "$CMD1" -fd "$inst/first" -fn "$NAME1" -firstFeatures "$FEATURES" $(uci_flag "$UCI1" -fUCI) \
      -scp "$CMD2" -sd "$inst/second" -sn "$NAME2" -secondFeatures "$FEATURES" $(uci_flag "$UCI2" -sUCI) \
      "${NOCOMPUTER[@]}" \
      -mg "$games" -lpf "$inst/openings.fen" -lpi -2 -tc "$TC_XB" -inc "$INC" "${EGT_ARGS[@]}" "${VARIANT_ARGS[@]}" \
      "$PONDER_FLAG" -smpCores "$CORES" -matchPause "$MATCH_PAUSE" -autoCallFlag true -testClaims true \
      -sgf "$inst/games.pgn" -noGUI -xexit -saveSettingsOnExit false -soundProgram true \
      -debug -nameOfDebugFile "$inst/xboard.debug" \
      >"$inst/xboard.out" 2>&1 </dev/null &
  pids+=($!)
  # xvfb-run -a picks a free display; starting the instances apart keeps two
  # from picking the same one.
  [ "$k" -eq "$CONCURRENCY" ] || sleep 2
done

status=0
for k in $(seq 1 "$CONCURRENCY"); do
  rc=0
  wait "${pids[$((k - 1))]}" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "xboard instance $k ended with status $rc (see $WORK/$k/xboard.out and xboard.debug)" >&2
    status=1
  fi
done
trap - INT TERM

# Merge the games of the instances in the order of their openings.
: >"$WORK/games.pgn"
expected=0
for k in $(seq 1 "$CONCURRENCY"); do
  expected=$((expected + $(cat "$WORK/$k/expected")))
  [ ! -f "$WORK/$k/games.pgn" ] || { cat "$WORK/$k/games.pgn"; echo; } >>"$WORK/games.pgn"
done
[ -z "$PGN" ] || cp "$WORK/games.pgn" "$PGN"

# Each game must have started from its opening: game j of an instance from
# the instance's opening (j + 1) / 2 (board, side, castling and en passant).
fail=0
for k in $(seq 1 "$CONCURRENCY"); do
  [ -f "$WORK/$k/games.pgn" ] || continue
  awk -v k="$k" '
    FNR == NR { fen[FNR] = $1 " " $2 " " $3 " " $4; next }
    /^\[FEN "/ {
      g++; sub(/^\[FEN "/, ""); split($0, f, " ")
      want = fen[int((g + 1) / 2)]
      if (f[1] " " f[2] " " f[3] " " f[4] != want) {
        printf "FAIL: instance %d game %d started from %s %s %s %s, not %s\n", k, g, f[1], f[2], f[3], f[4], want
        bad = 1
      }
    }
    END { exit bad }
  ' "$WORK/$k/openings.fen" "$WORK/$k/games.pgn" >&2 || fail=1
done

# One line a game: white, black, result and the comment before the result,
# which says how the game ended.
awk '
  function flush() {
    if (!ingame) return
    text = moves
    reason = ""
    if (match(text, /\{[^}]*\}[ \t]*(1-0|0-1|1\/2-1\/2|\*)[ \t]*$/)) {
      reason = substr(text, RSTART + 1, RLENGTH)
      sub(/\}.*/, "", reason)
    }
    printf "%s\t%s\t%s\t%s\n", white, black, result, reason
    ingame = 0
  }
  /^\[Event / { flush(); ingame = 1; white = black = result = moves = ""; next }
  /^\[White / { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white); next }
  /^\[Black / { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black); next }
  /^\[Result / { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result); next }
  /^\[/ { next }
  { moves = moves " " $0 }
  END { flush() }
' "$WORK/games.pgn" >"$WORK/games.tsv"

played=$(wc -l <"$WORK/games.tsv")
echo
echo "How the games ended:"
cut -f4 "$WORK/games.tsv" | sed 's/^$/(no comment)/' | sort | uniq -c | sort -rn | sed 's/^/  /'

# Games that ended off the board. Results xboard itself gives for mates,
# stalemates and the draw rules, and an engine's verified claim or
# resignation, are on the board.
OFFBOARD='illegal|on time|flag fell|flags fell|forfeit|false (win|draw|illegal)|xboard exit|exited|exits|terminat|disconnect|crash|abort|unexpected|user adjudication|connection closed|stuck'
if [ "$played" -ne "$expected" ]; then
  echo "FAIL: $expected games expected, $played saved" >&2
  fail=1
fi
awk -F '\t' -v off="$OFFBOARD" '
  { r = tolower($4) }
  $3 !~ /^(1-0|0-1|1\/2-1\/2)$/ || r ~ off {
    printf "FAIL: game %d, %s - %s, %s {%s}\n", NR, $1, $2, $3, $4
    bad = 1
  }
  END { exit bad }
' "$WORK/games.tsv" >&2 || fail=1

# Score of the first engine; the Elo margin comes from the variance of the
# per-game scores: Elo(p) = -400 log10(1/p - 1), p +- 1.96 standard errors.
echo
awk -F '\t' -v a="$NAME1" -v b="$NAME2" '
  function elo(p) { return -400 * log(1 / p - 1) / log(10) }
  function signed(x) { x = sprintf("%.0f", x); return (x ~ /^-/ && x != "-0") ? x : "+" (x == "-0" ? "0" : x) }
  {
    if ($3 == "1-0") s = ($1 == a) ? 1 : 0
    else if ($3 == "0-1") s = ($2 == a) ? 1 : 0
    else if ($3 == "1/2-1/2") s = 0.5
    else next
    if ($1 != a && $2 != a) next
    n++; sum += s; sq += s * s
    if (s == 1) w++; else if (s == 0) l++; else d++
  }
  END {
    if (n == 0) { print "No finished games"; exit }
    p = sum / n
    printf "%s vs %s: %d games, +%d =%d -%d, score %.1f/%d (%.1f%%)\n", a, b, n, w, d, l, sum, n, 100 * p
    if (p <= 0 || p >= 1) { printf "Elo difference: %s (no margin from a score of %.0f%%)\n", p <= 0 ? "-inf" : "+inf", 100 * p; exit }
    sd = sqrt((sq / n - p * p) / n)
    lo = p - 1.96 * sd; hi = p + 1.96 * sd
    bound_lo = (lo <= 0) ? "-inf" : signed(elo(lo))
    bound_hi = (hi >= 1) ? "+inf" : signed(elo(hi))
    if (lo > 0 && hi < 1) printf "Elo difference: %s +- %.0f (95%%)\n", signed(elo(p)), (elo(hi) - elo(lo)) / 2
    else printf "Elo difference: %s, 95%% interval %s to %s\n", signed(elo(p)), bound_lo, bound_hi
  }
' "$WORK/games.tsv"

# The speed each engine reported: the nodes and the time (centiseconds) of
# its last thinking line before each move ("<first : " and "<second: " in the
# log), summed over the moves. With --cores1 or --cores2 this shows that each
# side searched with its own count.
for who in first second; do
  cat "$WORK"/*/xboard.debug 2>/dev/null | awk -v who="$who" -v name="$( [ "$who" = first ] && printf '%s' "$NAME1" || printf '%s' "$NAME2")" '
    match($0, "<" who " ?: ") {
      line = substr($0, RSTART + RLENGTH)
      if (line ~ /^ *[0-9]+ +-?[0-9]+ +[0-9]+ +[0-9]+( |$)/) { split(line, f, " "); cs = f[3]; nodes = f[4]; seen = 1 }
      else if (line ~ /^move / && seen) { tcs += cs; tn += nodes; moves++; seen = 0 }
    }
    END { if (tcs > 0) printf "Search speed of %s: %.0f knps over %d moves (nodes and time of the last thinking line of each)\n", name, tn / tcs / 10, moves }'
done

if [ "$PONDER" = 1 ]; then
  for who in first second; do
    cat "$WORK"/*/xboard.debug 2>/dev/null | awk -v who="$who" '
      index($0, "<" who " : # pondering on ") { p++ }
      index($0, "<" who " : # ponder hit") { h++ }
      END { if (p > 0) printf "Ponder hits of the %s engine: %d of %d ponder searches (%.0f%%)\n", who, h, p, 100 * h / p }'
  done
fi

if [ "$fail" -eq 0 ] && [ "$status" -eq 0 ]; then
  echo "PASS: every game finished on the board"
  [ "$KEEP" -eq 1 ] && echo "Games and logs in $WORK" || rm -rf "$WORK"
  exit 0
fi
echo "Games and logs kept in $WORK" >&2
exit 1
}
