// What each search thread owns, and the node searches that run on it: the
// main alpha-beta search of a node to a depth, and the quiescence search at
// its leaves; both search the thread's board from the root the root search
// has set up, and both return VAL_ABORTED once the search is stopped. The
// root search (root.h) calls them.
//
// The pawn, king-shield and evaluation caches a thread uses are the
// evaluation's own, one per thread (thread_local, allocated as each pool
// thread starts: the evaluation layer below knows nothing of a search
// thread).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/util.h"
#include "board/attack.h"
#include "board/board.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/score.h"

struct SearchControl;

// The search data of one search thread: its counters, killers, line and
// the root it searches from.
struct SearchData {
    int32_t thread_id;   // 0 for the main thread, 1.. for the helpers
    int32_t stop_search;
    int32_t cmd_type;   // why input stopped the search: 0, CMDT_FINISH or CMDT_CANCEL
    int32_t depth;
    int32_t root_moves;
    int32_t root_moves_left;
    int32_t root_ply;   // the root's record on the board's stack
    int32_t root_age;   // the root's game ply: the table's replacement age
    int32_t ply_cap;    // the deepest line this search may reach, from the root
    uint64_t nodes;
    uint64_t qnodes;
    uint32_t poll_nodes;   // main and quiescence nodes since the last clock and input check
    uint64_t hash_hits;
    uint64_t hash_probes;
    int64_t start_time;
    char root_move_str[TEXT_SIZE];
    PvLine pv;             // the line of the best root move so far
    int32_t seldepth;      // the deepest ply reached in this search
    uint64_t nodes_done;   // main and quiescence nodes of the completed iterations
    Move killers[MAX_PLY][2];
};

// What one search thread owns: the board it searches on, its search data
// and the root moves it ranks; while a search runs, the limits every thread
// of it shares and, for the main thread alone, the caller's side of the
// search (helpers have neither clock, input nor output).
struct SearchThread {
    Board board;
    SearchData sd{};
    std::vector<RootLine> lines;
    const SearchLimits* limits = nullptr;
    SearchControl* control = nullptr;
};

// Clears the search data (every counter, the line and the killers).
void init_search_data(SearchData* sd);

int search(SearchThread* thread, int alpha, int beta, int depth, int pv_node, PvLine* pv);
int qsearch(SearchThread* thread, int alpha, int beta, int qdepth);

// A pawn move to its seventh rank (neither colour's pawns can reach the
// other colour's seventh rank, so both rows can be tested together): such
// a move, like a check, is searched a ply deeper, at the root too.
inline bool is_seventh_rank_push(Move m) {
    if (move_piece(m) != PAWN) return false;
    return (bit(move_to(m)) & (promo_from_rows[WHITE] | promo_from_rows[BLACK])) != 0;
}

// The line of a node: its move followed by the child's line.
inline void set_line(PvLine* line, Move m, const PvLine* child) {
    line->moves[0] = m;
    std::memcpy(line->moves + 1, child->moves, sizeof(Move) * child->count);
    line->count = child->count + 1;
}
