// The helpers of the parallel search ("lazy SMP"). With settings.search_threads
// above 1 the main thread's root search has helpers beside it: each
// searches the same root on a search thread's state of its own (board,
// search data, killers; its thread has its own pawn cache), sharing only
// the transposition table and the limits, each leaving out some depths so
// that the threads spread over two depths, until the main thread's search
// ends. Helpers on the main thread's depth take the root moves no other
// thread is on first. The move played comes from the deepest iteration any
// thread finished (the main thread's on equal depths).
//
// This module keeps the helpers' side of it: their search threads, the
// round's root, what each publishes while it searches (its node count, its
// finished iterations), the flag that stops them and the depths each leaves
// out. The root search runs them on the thread pool.
//
// Each helper's state and the root are written by the main thread only
// between rounds, and read back by it only after the round; the node
// counts, the deepest iteration and the stop flag are atomics.
#pragma once

#include <cstdint>

#include "base/settings.h"
#include "board/board.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/search_thread.h"

constexpr int MAX_HELPERS = MAX_SEARCH_THREADS - 1;

// A finished iteration of one search thread.
struct IterationResult {
    int depth;   // 0: none finished
    int score;   // from the side to move at the root
    Move best_move;
    PvLine pv;
};

// Makes the number of helpers `count`: those beyond it are freed, the
// missing ones made, each with a search thread's state of its own. Returns
// how many there are, fewer when memory is short (after the message). Only
// between rounds.
int helpers_resize(int count);
int helper_count();
// The search thread of helper `index` (0 to helper_count() - 1), whose
// sd.thread_id is index + 1.
SearchThread* helper_thread(int index);
// Sets up a round: the round's root becomes a copy of `root`, every helper
// gets the limits (which outlive the round), the published counts and
// results of the last round are cleared and the stop flag is lowered.
void helpers_prepare(const Board* root, const SearchLimits* limits);
// The round's root, which each helper copies onto its own board.
const Board* helpers_root();
// Raises the stop flag: the helpers stop at their next clock check.
void helpers_stop();
bool helpers_stopped();
// After the round: adds the helpers' node, probe, hit and bitbase hit
// counts to sd, and clears what they published.
void helpers_add_counts(SearchData* sd);

// Called by a helper at its clock check: publishes its node and bitbase
// hit counts and tells whether the main thread has stopped the search.
bool helper_must_stop(SearchData* sd);
// What the main thread's search (`sd`, thread 0) has counted so far, every
// search thread together: the main and quiescence nodes of all its
// iterations, and the bitbase probes that answered. The same while the
// search runs (the helpers' counts as they last published them) and after
// it has ended.
struct SearchProgress {
    uint64_t nodes;
    uint64_t tb_hits;
};
SearchProgress search_progress(const SearchData* sd);
// True when helper `thread_id` leaves out iteration `depth`.
bool helper_skips_depth(int thread_id, int depth);
// Called by a helper after each finished iteration (its line in sd->pv):
// keeps it as the helper's result of this round.
void helper_finished_iteration(const SearchData* sd, int depth, int score, Move best_move);
// The deepest iteration a helper has finished in this round (0: none).
int helpers_deepest_iteration();
// After the round: the deepest result of a helper deeper than
// `than_depth`, in *result; false when no helper got deeper.
bool deepest_helper_result(int than_depth, IterationResult* result);

// The root moves a search thread is on during a round, by depth, so that a
// helper searching the same depth takes another root move first. Marks
// are counted per move and depth in a small table of counters (two moves
// may share one: a helper then takes a move later than it could have);
// a round starts with none.
void root_move_enter(Move move, int depth);
void root_move_leave(Move move, int depth);
bool root_move_busy(Move move, int depth);
