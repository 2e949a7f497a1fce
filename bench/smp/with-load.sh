#!/usr/bin/env bash
# Runs a command (a match, a time-to-depth run) and samples the machine's
# one-minute load average every SAMPLE seconds (default 30) while it runs;
# at the end prints the lowest, mean and highest sample and the command's
# wall time. On a shared machine the figures of a run are only as good as
# the cores it had: this says how busy the machine was meanwhile.
#
# Usage: bench/smp/with-load.sh COMMAND [ARG ...]   (env SAMPLE=seconds)
# Exit status: the command's.
set -u
[ $# -gt 0 ] || { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
SAMPLE=${SAMPLE:-30}
samples=$(mktemp)
start=$(date +%s)
( while :; do cut -d' ' -f1 /proc/loadavg >>"$samples"; sleep "$SAMPLE"; done ) &
watcher=$!
rc=0
"$@" || rc=$?
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
awk -v secs=$(( $(date +%s) - start )) '
  { n++; s += $1; if (n == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
  END { if (n) printf "Load average (1 min) during the run: %.1f lowest, %.1f mean, %.1f highest, %d samples; %d s\n", lo, s / n, hi, n, secs }
' "$samples"
rm -f "$samples"
exit "$rc"
