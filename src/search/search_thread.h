// What each search thread owns: its board, its search data and the root
// moves it ranks, and while a search runs the limits it searches within
// and, for the main thread, the caller's side of the search; and the status
// of the main thread's search, which xboard's "." shows.
//
// The pawn, king-shield and evaluation caches a thread uses are the
// evaluation's own, one per thread (thread_local, allocated as each pool
// thread starts: the evaluation layer below knows nothing of a search
// thread).
#pragma once

#include <cstdint>
#include <vector>

#include "base/util.h"
#include "board/board.h"
#include "search/limits.h"
#include "search/result.h"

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
    uint64_t tb_hits;      // bitbase probes that answered, in the whole search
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

// The state of the main thread's search, running or last, as xboard's "."
// shows it: the time since it began, the nodes of the whole search so far
// (every iteration, every search thread, as its reports count them), the
// iteration's depth, its root moves left and in all and the root move
// being searched.
struct SearchStatus {
    int64_t elapsed_ms;
    uint64_t nodes;
    int depth;
    int root_moves_left;
    int root_moves;
    const char* root_move;   // SAN, within the thread's data
};
SearchStatus search_status(const SearchThread* thread, int64_t now);
