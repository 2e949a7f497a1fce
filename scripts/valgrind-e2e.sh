#!/usr/bin/env bash
# Runs the test suite with every engine process the end-to-end tests start
# inside valgrind's memcheck (the in-process tests run as usual), then
# checks each engine's memcheck log: no error, no leak at exit. It fails
# when a selected test fails, when a log shows an error or a leak, and when
# an engine was killed before its end, its log then without a leak check
# (scripts/memcheck-verdict.sh).
# Under memcheck the engine runs some thirty times slower: the tests scale
# their time limits for it (they know the run by TOVRIK_VALGRIND_LOGDIR),
# and those whose point is a reply within seconds are left out (label
# no-memcheck, tests/labels.cmake). Each log is named after its test:
# memcheck.SUITE.NAME.PID.log.
# Usage: scripts/valgrind-e2e.sh [BUILD_DIR]     (also: make test-valgrind)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
jobs=${JOBS:-6}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >/dev/null || { cmake --build "$build" -j 1; exit 1; }
logs="$PWD/$build/memcheck"
rm -rf "$logs" && mkdir -p "$logs"
# The long counts and games are left out, as under the sanitizers, and so
# is the replay of the fuzz inputs, which starts no engine; so are the tests
# that time a reply in seconds or play on a clock with several threads, and
# those that ask for a table larger than the machine, where memcheck's own
# address space decides, not the engine's fallback (labels slow, fuzz and
# no-memcheck: tests/labels.cmake).
(cd "$build" && TOVRIK_VALGRIND_LOGDIR="$logs" TOVRIK_SANITIZED=1 \
   ctest --output-on-failure -j "$jobs" -LE '^(slow|fuzz|no-memcheck)$' --timeout 1500)
bash scripts/memcheck-verdict.sh "$logs" $?
