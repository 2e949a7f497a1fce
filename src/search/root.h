// The root search: iterative deepening from a root position, with the
// thinking output of each iteration and, with more than one search thread,
// the helpers of the parallel search beside it. A search ranks
// chess->multipv root moves (1: the best alone), each with a score and a
// line of its own, and leaves them in chess->lines.
#pragma once

#include "board/board.h"
#include "search/chess.h"

// Iterative deepening on a copy of the game board; returns the score from
// White's point of view and leaves the move in chess->sd.best_move. Stops
// early when an iteration ends with `target` as its best move.
int search_root(Chess* chess, Move target);
// The same on another root position than the game board (pondering searches
// the position after the reply it expects); `root` is read only.
int search_position(Chess* chess, const Board* root, Move target);

// Several lines: searches the game board as search_root does, ranking the
// `count` best root moves (1 to MAX_ROOT_LINES; fewer when fewer moves are
// legal or allowed by chess->search_moves), and returns the best line's
// score from White's point of view; chess->multipv is left as it was. The
// search reports every line to the output hook at each depth. Afterwards
//   chess->line_count               the number of lines (0 only when no
//                                   move could be chosen)
//   chess->lines[0 .. line_count-1] best first: .move, .score (from the
//                                   side to move at the root), .bound
//                                   (BOUND_EXACT, or BOUND_LOWER for a move
//                                   that a stopped iteration put first),
//                                   .depth (of the iteration that gave the
//                                   score; lines a stopped iteration did not
//                                   reach keep the previous depth's), .pv
// and lines[0].move is chess->sd.best_move, the move to play. Any search
// (search_root, search_position) leaves its lines there the same way.
int search_root_lines(Chess* chess, int count, Move target);

// Ends the helper threads of the parallel search (first at an orderly exit,
// and before a test changes the number of threads).
void stop_search_threads();
