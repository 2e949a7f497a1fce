// The benchmark, single test positions and test suites.
#pragma once

struct Chess;

void bench(Chess* chess);
void testpos(Chess* chess, const char* args);
void testsuite(Chess* chess, const char* args);
// Outcomes of one test position.
enum { TEST_INVALID = -1, TEST_UNSOLVED = 0, TEST_SOLVED = 1, TEST_CANCELLED = 2 };
// Searches the position of an EPD line (" bm " gives the solution) until
// it finds the solution or runs out of time: one of the TEST_* outcomes.
int run_test_position(Chess* chess, const char* line);
