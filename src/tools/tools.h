// The benchmark, single test positions and test suites.
#pragma once

struct Chess;

void bench(Chess* chess);
void testpos(Chess* chess, const char* args);
void testsuite(Chess* chess, const char* args);
// 1 solved, 0 not solved, 2 cancelled by the user, -1 invalid line.
int run_test_position(Chess* chess, const char* line);
void print_progress(int width, int done);
