// The statistics of a search as the console prints them: after each move
// of the engine in debugging mode, and after a test position or a test
// suite.
#pragma once

#include <cstdint>

#include "search/result.h"

// Time and speed (when `elapsed_ms` is above 0), main and quiescence nodes,
// the table's hit rate and the branching factor, a line each.
void print_search_stats(const SearchCounts* counts, int64_t elapsed_ms);
