// The benchmark, single test positions and test suites.
#pragma once

struct Chess;
struct SearchLimits;

// The depth the benchmark searches its positions to unless told otherwise:
// its node total at this depth is the engine's bench signature.
constexpr int BENCH_DEPTH = 8;

// The console's "bench": the benchmark at BENCH_DEPTH.
void bench(Chess* chess);
// The benchmark with every position searched to `depth` (1 or more); false
// when it could not run or a command read meanwhile cancelled it.
bool bench_to_depth(Chess* chess, int depth);
void testpos(Chess* chess, const char* args);
void testsuite(Chess* chess, const char* args);
// Outcomes of one test position.
enum { TEST_INVALID = -1, TEST_UNSOLVED = 0, TEST_SOLVED = 1, TEST_CANCELLED = 2 };
// Searches the position of an EPD line (" bm " gives the solution) within
// `limits` until it finds the solution: one of the TEST_* outcomes, the
// search's result in chess->result.
int run_test_position(Chess* chess, const SearchLimits* limits, const char* line);
