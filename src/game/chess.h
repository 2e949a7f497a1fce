// The one game context of a run: the game board, the search's copy, the
// search data, the book root and the protocol and time-control settings.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "frame/util.h"

constexpr int MAX_PLY = 128;

struct PvLine {
    int32_t count;
    Move moves[MAX_PLY];
};

struct SearchData {
    int32_t stop_search;
    int32_t cmd_type;
    int32_t depth;
    int32_t root_moves;
    int32_t root_moves_left;
    int32_t root_ply;
    uint64_t nodes;
    uint64_t qnodes;
    uint64_t hash_hits;
    uint64_t hash_probes;
    int64_t start_time;
    int64_t soft_limit;
    int64_t hard_limit;
    double branching_factor;
    char root_move_str[TEXT_SIZE];
    PvLine pv;
    Move best_move;
};

struct BookNode;

struct Chess {
    Board board;
    Board search_board;
    SearchData sd;
    BookNode* book_root;
    int xboard_on;
    int engine_side;            // 0 White, 1 Black, 2 none
    int depth_limit;
    int tc_base_ms;
    int64_t clock_deadline_ms;
    int tc_increment_ms;
    int tc_moves;
    char opponent_name[TEXT_SIZE];
    int last_move_from_book;
    int debug_on;
    int game_over;
    int show_thinking;
    int analyzing;
};

void init_chess(Chess* chess);
void init_search_data(SearchData* sd);
void print_search_stats(const SearchData* sd, int64_t elapsed_ms);
