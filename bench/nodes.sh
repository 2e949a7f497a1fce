#!/usr/bin/env bash
# Node counts of two binaries, position by position: a refactor must leave
# every count as it was. Each binary searches 30 positions (the bench's 24,
# read from src/tools/tools.cpp, and 3 each from tests/data/openings.fen and
# tests/data/perftsuite.epd) to each depth over UCI, with one search thread
# and the table emptied before every search ("ucinewgame"), and the node
# count and move of the last finished iteration are compared. The two
# binaries run side by side; prints a table and exits with 1 on any
# difference.
#
# Usage: bench/nodes.sh [-d "9 10 11 12"] OLD_BINARY NEW_BINARY
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPTHS="9 10 11 12"
if [ "${1:-}" = "-d" ]; then DEPTHS=${2?}; shift 2; fi
[ $# -eq 2 ] || { echo "usage: bench/nodes.sh [-d \"9 10 11 12\"] OLD_BINARY NEW_BINARY" >&2; exit 2; }
OLD=$(realpath "$1")
NEW=$(realpath "$2")
# A reply may take minutes at depth 12; none may take forever.
READ_TIMEOUT=900

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The positions: the bench's (the quoted FENs of bench_positions), then a few
# openings and perft positions (their FEN is the first six words).
{
  sed -n '/bench_positions\[\] = {/,/^};/p' "$ROOT/src/tools/tools.cpp" | sed -n 's/^ *"\(.*\)",$/\1/p'
  grep -v '^#' "$ROOT/tests/data/openings.fen" | head -3
  grep -v '^#' "$ROOT/tests/data/perftsuite.epd" | sed -n '2p;4p;6p' | awk '{print $1, $2, $3, $4, $5, $6}'
} > "$work/positions"
count=$(wc -l < "$work/positions")
[ "$count" -eq 30 ] || { echo "nodes.sh: $count positions found, 30 expected" >&2; exit 2; }

# One binary through all searches, in a scratch directory of its own (no
# tovrik.conf: one search thread, no book). Writes "position depth nodes move"
# lines to $2.
run_engine() {
  local bin=$1 out=$2 dir
  dir=$(mktemp -d -p "$work")
  coproc ENGINE { cd "$dir" && exec "$bin"; }
  local to=${ENGINE[1]} from=${ENGINE[0]} line
  expect() {
    while IFS= read -r -t "$READ_TIMEOUT" line <&"$from"; do
      case "$line" in "$1"*) return 0 ;; esac
    done
    echo "nodes.sh: $bin: no \"$1\" line" >&2
    return 1
  }
  echo uci >&"$to"
  expect uciok
  local n=0 fen d nodes last
  while IFS= read -r fen; do
    n=$((n + 1))
    for d in $DEPTHS; do
      printf 'ucinewgame\nisready\n' >&"$to"
      expect readyok
      printf 'position fen %s\ngo depth %s\n' "$fen" "$d" >&"$to"
      last=""
      while IFS= read -r -t "$READ_TIMEOUT" line <&"$from"; do
        case "$line" in
          "info depth $d seldepth "*lowerbound*) ;;
          "info depth $d seldepth "*) last=$line ;;
          bestmove*) break ;;
        esac
      done
      nodes=$(printf '%s\n' "$last" | sed -n 's/.* nodes \([0-9]*\) .*/\1/p')
      echo "$n $d ${nodes:-none} $(printf '%s\n' "$line" | awk '{print $2}')" >> "$out"
    done
  done < "$work/positions"
  echo quit >&"$to"
  wait "$ENGINE_PID" 2>/dev/null || true
}

run_engine "$OLD" "$work/old" 2>"$work/old.err" &
old_pid=$!
run_engine "$NEW" "$work/new" 2>"$work/new.err" &
new_pid=$!
status=0
wait $old_pid || status=1
wait $new_pid || status=1
cat "$work/old.err" "$work/new.err" >&2
[ $status -eq 0 ] || { echo "nodes.sh: a run failed" >&2; exit 2; }

printf '%-4s %-6s %14s %14s %-8s %-8s %s\n' pos depth old new old-move new-move same
paste -d' ' "$work/old" "$work/new" | while read -r p d on om np nd nn nm; do
  same=yes
  [ "$on" = "$nn" ] && [ "$om" = "$nm" ] && [ "$p $d" = "$np $nd" ] || same=DIFFERENT
  printf '%-4s %-6s %14s %14s %-8s %-8s %s\n' "$p" "$d" "$on" "$nn" "$om" "$nm" "$same"
done | tee "$work/table"
total=$(wc -l < "$work/table")
diffs=$(grep -c DIFFERENT "$work/table" || true)
echo "$total searches, $diffs different"
[ "$diffs" -eq 0 ]
