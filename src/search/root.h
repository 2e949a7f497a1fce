// The root search: iterative deepening from a root position, with the
// thinking output of each iteration and, with more than one search thread,
// the helpers of the parallel search beside it. A search ranks the lines
// its limits ask for (1: the best alone), each with a score and a line of
// its own, and writes what it found into the caller's result.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/search_thread.h"

// Iterative deepening on a copy of `root` (read only, and unchanged while
// the search runs) within `limits`, which every thread of the search only
// reads, on the main search thread's state `thread` and the helpers beside
// it. `control` is the caller's side (its input, its reports, the clock a
// ponder hit plans again, a stop it asks for), null for none: no input, no
// reports. The search's result goes to *result (search/result.h). A search
// ranks limits->lines root moves (1 to MAX_ROOT_LINES; fewer when fewer
// moves are legal or allowed by limits->root_moves) and reports every line
// at each depth; the result's lines are
//   best first: .move, .score (from the side to move at the root), .bound
//   (BOUND_EXACT, or BOUND_LOWER for a move that a stopped iteration put
//   first), .depth (of the iteration that gave the score; lines a stopped
//   iteration did not reach keep the previous depth's), .pv
// and lines[0].move is the result's move, the move to play.
void search_position(SearchThread* thread, const Board* root, const SearchLimits* limits, SearchControl* control,
                     SearchResult* result);

// Ends the helper threads of the parallel search (first at an orderly exit,
// and before a test changes the number of threads).
void stop_search_threads();
