// Main search, quiescence search, iterative deepening with the thinking
// output, and time management.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/chess.h"
#include "search/score.h"

int search(Chess* chess, int alpha, int beta, int depth, int pv_node, PvLine* pv);
int qsearch(Chess* chess, int alpha, int beta, int qdepth);
// Iterative deepening on a copy of the game board; returns the score from
// White's point of view and leaves the move in chess->sd.best_move. Stops
// early when an iteration ends with `target` as its best move.
int search_root(Chess* chess, Move target);
// The same on another root position than the game board (pondering searches
// the position after the reply it expects); `root` is read only.
int search_position(Chess* chess, const Board* root, Move target);
void set_time_limits(Chess* chess);
// The every-1024-nodes clock and input check: true when the search must stop.
// A helper thread looks at the main thread's stop instead.
bool check_time_and_input(Chess* chess);

// --- parallel search (threads.cpp) ---------------------------------------------
// With settings.search_threads above 1 the main thread's root search has
// helper threads beside it ("lazy SMP"): each searches the same root on its
// own context (boards, search data, killers, pawn cache), sharing only the
// transposition table, each leaving out some depths so that the threads
// spread over two depths, until the main thread's search ends. The move
// played comes from the deepest iteration any thread finished (the main
// thread's on equal depths).

// A finished iteration of one search thread.
struct IterationResult {
    int depth;          // 0: none finished
    int score;          // from the side to move at the root
    Move best_move;
    PvLine pv;
};

// Starts the helpers on `root` with the depth limit and root moves of
// `chess` (the pool is made or resized to settings.search_threads - 1
// first); nothing with one search thread.
void start_helpers(const Chess* chess, const Board* root);
// Stops the helpers, waits for them, and adds their node, probe and hit
// counts to sd.
void finish_helpers(SearchData* sd);
// Called by a helper at its clock check: publishes its node count and
// tells whether the main thread has stopped the search.
bool helper_must_stop(SearchData* sd);
// The nodes the running helpers have published so far.
uint64_t helper_nodes();
// Ends the helper threads (at exit, or before the pool is resized).
void stop_search_threads();
// The root search of a helper thread.
void search_helper_root(Chess* chess);
// True when helper `thread_id` leaves out iteration `depth`.
bool helper_skips_depth(int thread_id, int depth);
// Called by a helper after each finished iteration (its line in sd->pv):
// keeps it as the helper's result of this round.
void helper_finished_iteration(const SearchData* sd, int depth, int score, Move best_move);
// The deepest iteration a helper has finished in this round (0: none).
int helpers_deepest_iteration();
// After finish_helpers: the deepest result of a helper deeper than
// `than_depth`, in *result; false when no helper got deeper.
bool deepest_helper_result(int than_depth, IterationResult* result);
