#!/usr/bin/env bash
# The verdict of a memcheck run (scripts/valgrind-e2e.sh): the exit status
# of its tests and the memcheck logs of the engines they started. It fails
# when a test failed, when a log shows an error or a leak, when an engine
# was killed before its end (its log then has no leak check) and when no
# engine was checked at all. A failure of a test is never passed over: the
# logs are checked and listed all the same.
# Usage: scripts/memcheck-verdict.sh LOG_DIR TESTS_EXIT_STATUS
set -u
[ $# -eq 2 ] || { echo "usage: $0 LOG_DIR TESTS_EXIT_STATUS" >&2; exit 2; }
logs=$1
tests_rc=$2
count=0
bad=0
killed=0
for f in "$logs"/memcheck.*.log; do
  [ -e "$f" ] || continue
  # A process its test had to kill (SIGKILL) leaves a log without a summary;
  # every other end, a crash included, writes one.
  if ! grep -q "ERROR SUMMARY:" "$f"; then
    killed=$((killed + 1))
    echo "== memcheck: killed before its end, so not checked: $f"
    continue
  fi
  count=$((count + 1))
  if ! grep -q "ERROR SUMMARY: 0 errors" "$f"; then
    bad=$((bad + 1))
    echo "== memcheck found errors: $f"
    cat "$f"
  fi
done
echo "memcheck: $count engine processes checked, $bad with errors or leaks, $killed killed by their test"
status=0
if [ "$tests_rc" != 0 ]; then
  echo "memcheck: FAILED: tests failed under memcheck (exit status $tests_rc; listed above)"
  status=1
fi
if [ "$count" -eq 0 ]; then
  echo "memcheck: FAILED: no engine process was checked"
  status=1
fi
if [ "$bad" -ne 0 ]; then
  echo "memcheck: FAILED: $bad engine processes with errors or leaks (logs above)"
  status=1
fi
if [ "$killed" -ne 0 ]; then
  echo "memcheck: FAILED: $killed engine processes killed before their end, unchecked (listed above)"
  status=1
fi
[ $status -eq 0 ] && echo "memcheck: passed"
exit $status
