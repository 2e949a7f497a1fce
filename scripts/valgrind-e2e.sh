#!/usr/bin/env bash
# Runs the test suite with every engine process the end-to-end tests start
# inside valgrind's memcheck (the in-process tests run as usual), then
# checks each engine's memcheck log: no error, no leak at exit. The verdict
# is memcheck's: under memcheck the engine runs some thirty times slower, so
# a test that times its replies may fail there without any memory fault;
# such failures are listed but do not fail the run (the normal and the
# sanitizer runs judge them).
# Usage: scripts/valgrind-e2e.sh [BUILD_DIR]     (also: make test-valgrind)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
jobs=${JOBS:-6}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >/dev/null || { cmake --build "$build" -j 1; exit 1; }
logs="$PWD/$build/memcheck"
rm -rf "$logs" && mkdir -p "$logs"
# The long counts and games are left out, as under the sanitizers (the
# engine runs some thirty times slower here), and so is the replay of the
# fuzz inputs, which starts no engine; so are the tests that time a reply in
# seconds, and those that ask for a table larger than the machine, where
# memcheck's own address space decides, not the engine's fallback (labels
# slow, fuzz and no-memcheck: tests/labels.cmake).
(cd "$build" && TOVRIK_VALGRIND_LOGDIR="$logs" TOVRIK_SANITIZED=1 \
   ctest --output-on-failure -j "$jobs" -LE '^(slow|fuzz|no-memcheck)$' --timeout 1500)
tests_rc=$?
count=0
bad=0
killed=0
for f in "$logs"/memcheck.*.log; do
  [ -e "$f" ] || continue
  # A process the test had to kill (SIGKILL) leaves a log without a summary;
  # every other end, a crash included, writes one.
  if ! grep -q "ERROR SUMMARY:" "$f"; then
    killed=$((killed + 1))
    echo "memcheck: killed before its end, not checked: $f"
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
[ "$count" -gt 0 ] || { echo "memcheck: no engine process was checked"; exit 1; }
[ $tests_rc -eq 0 ] || echo "memcheck: some tests failed under memcheck (listed above); their engines' logs are checked all the same"
[ $bad -eq 0 ]
