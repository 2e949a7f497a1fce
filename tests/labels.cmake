# The CTest labels of the tests. Every test has exactly one of
#   unit         it runs the engine's code inside the test process (a
#                compiler may build a stand-in library for it): the tests
#                in tests/unit, and the replay of the fuzz inputs
#   e2e          it drives the built binary, or another program whose
#                answers it checks: stockfish, polyglot, pgn-extract, make,
#                groff, the scripts in scripts/: the tests in tests/e2e
# given by the folder of its source file (each folder builds an executable
# of its own, CMakeLists.txt), and the labels of the sets the Makefile's
# targets choose:
#   slow         a long run: the suites named ...Slow; the sanitizer and
#                memcheck runs leave these out
#   board-check  what make test-debug runs in the build that checks the
#                whole board after every make and unmake: the board tests,
#                the perft counts, the bench signature, one self-play game
#                and the replay of the fuzz inputs
#   threads      the multi-threaded perft and the parallel search, which
#                make test-thread runs under the thread sanitizer
#   bench        the bench signature, which the sanitizers check too
#   fuzz         the replay of the fuzz inputs
#   no-memcheck  tests that make test-valgrind leaves out, each with its
#                reason below: they time a reply in seconds, play a game on
#                a clock or follow an analysis through its depths with
#                several search threads, rebuild the thread
#                pool thousands of times or ask for a table larger than the
#                machine, where memcheck's pace or its own address space
#                would decide rather than the engine (the normal run and
#                the thread sanitizer judge the threaded ones). Every other
#                test must pass under memcheck: the tests scale their time
#                limits for it (engine_limit_ms, tests/support/helpers.h)
#
# Apart from the labels, the tests that ask for a table larger than the
# machine (TOVRIK_WHOLE_MEMORY_TESTS) run alone (CTest's RUN_SERIAL): the
# engine writes all of the table it falls back to, a good part of the
# machine's memory, which takes the processors and the memory's bandwidth
# for seconds on a small machine; a test that times its replies beside one
# would measure that instead of the engine.
#
# Each of the sets comes with the tests it names, GoogleTest filter
# patterns ("*" any text, "?" any one character). The lists are read again
# at every ctest run: a test added to a suite has its suite's labels; one of
# a kind of its own needs a line here.

set(TOVRIK_SLOW_TESTS *Slow.*)
set(TOVRIK_BOARD_CHECK_TESTS
  MakeMove.* MoveGen.* Perft.* PerftConsole.* PerftSlow.* ToolsBenchSlow.* FuzzReplay.*
  SelfplaySlow.GamesEndProperlyWithLegalMoves)
set(TOVRIK_THREADS_TESTS Perft.* PerftConsole.* PerftSlow.* Parallel*.*)
set(TOVRIK_BENCH_TESTS ToolsBenchSlow.*)
set(TOVRIK_FUZZ_TESTS FuzzReplay.*)
set(TOVRIK_WHOLE_MEMORY_TESTS
  HashSize.ImpossibleSizesFallBackToOneThatWorks Console.TableSizeFallsBackWhenMemoryIsShort
  Uci.OptionsTakeEffect Xboard.MemorySizesTheTable)
set(TOVRIK_NO_MEMCHECK_TESTS
  # A table larger than the machine: memcheck's own address space decides.
  Console.TableSizeFallsBackWhenMemoryIsShort Uci.OptionsTakeEffect
  # Replies within seconds while perft's threads count.
  PerftConsole.CountsCanBeInterrupted
  # The thread pool rebuilt thousands of times.
  ParallelUciStress.*
  # A game on a clock with several search threads.
  ParallelUci.GameWithClocksOnFourThreads
  # An analysis on four threads followed through depth 9 and the one after
  # it: at memcheck's pace of one thread at a time the next depth takes
  # longer than any reply limit (the one-thread variant stays, and the
  # thread sanitizer runs this one).
  ParallelXboard.StatusCountsTheWholeSearchOnFourThreads)

# Sets `out` to TRUE when the patterns name the test.
function(tovrik_test_named test patterns out)
  set(named FALSE)
  foreach(pattern IN LISTS patterns)
    string(REPLACE "." "\\." regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    if(test MATCHES "^${regex}$")
      set(named TRUE)
    endif()
  endforeach()
  set(${out} ${named} PARENT_SCOPE)
endfunction()

# Sets `out` to the labels of the test, whose kind (unit or e2e) its
# folder gives.
function(tovrik_test_labels test kind out)
  set(labels ${kind})
  foreach(label slow board-check threads bench fuzz no-memcheck)
    string(TOUPPER "TOVRIK_${label}_TESTS" list)
    string(REPLACE "-" "_" list "${list}")
    tovrik_test_named("${test}" "${${list}}" named)
    if(named)
      list(APPEND labels ${label})
    endif()
  endforeach()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# Gives each of the tests of one kind its labels (and runs alone, where
# named).
function(tovrik_label_tests kind)
  foreach(test IN LISTS ARGN)
    tovrik_test_labels("${test}" ${kind} labels)
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
    tovrik_test_named("${test}" "${TOVRIK_WHOLE_MEMORY_TESTS}" whole_memory)
    if(whole_memory)
      set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()
