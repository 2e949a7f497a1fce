// The game context and the printout of search statistics.
#include "search/chess.h"

#include <cinttypes>
#include <cstdio>

static const char MODULE[] = "chess";

void init_chess(Chess* chess) {
    ASSERT(chess != NULL);
    // The two boards are set up by the new-game routine and by each search.
    init_search_data(&chess->sd);
    chess->book_root = nullptr;
    chess->xboard_on = 0;
    chess->engine_side = NO_SIDE;
    chess->depth_limit = 64;
    chess->tc_base_ms = 0;
    chess->clock_deadline_ms = 0;
    chess->tc_increment_ms = 0;
    chess->tc_moves = 0;
    chess->opponent_name[0] = '\0';
    chess->last_move_from_book = 0;
    chess->debug_on = 0;
    chess->game_over = 0;
    chess->show_thinking = 0;
    chess->analyzing = 0;
    chess->input_hook = nullptr;
}

int input_command(Chess* chess) {
    ASSERT(chess != NULL);
    return chess->input_hook != nullptr ? chess->input_hook(chess, INPUT_COMMAND) : -1;
}

int input_in_search(Chess* chess) {
    ASSERT(chess != NULL);
    return chess->input_hook != nullptr ? chess->input_hook(chess, INPUT_SEARCH) : CMDT_NO_INPUT;
}

bool input_ended(Chess* chess) {
    ASSERT(chess != NULL);
    return chess->input_hook == nullptr || chess->input_hook(chess, INPUT_ENDED) != 0;
}

void init_search_data(SearchData* sd) {
    ASSERT(sd != NULL);
    // root_ply, the time limits and the length of the line are set by the
    // search itself before it reads them.
    sd->stop_search = 0;
    sd->cmd_type = 0;
    sd->depth = 0;
    sd->root_moves = 0;
    sd->root_moves_left = 0;
    sd->nodes = 0;
    sd->qnodes = 0;
    sd->hash_hits = 0;
    sd->hash_probes = 0;
    sd->start_time = 0;
    sd->branching_factor = 0.0;
    sd->root_move_str[0] = '\0';
    for (int i = 0; i < MAX_PLY; i++) sd->pv.moves[i] = NULLMOVE;
    sd->best_move = NULLMOVE;
}

void print_search_stats(const SearchData* sd, int64_t elapsed_ms) {
    ASSERT(sd != NULL);
    if (elapsed_ms > 0) {
        double t = elapsed_ms * 0.001;
        std::printf("Time elapsed: %.2f seconds.\n", t);
        std::printf("Total nodes per second: %" PRId64 "\n", (int64_t)((double)(sd->nodes + sd->qnodes) / t));
    }
    std::printf("Main nodes searched: %" PRIu64 "\n", sd->nodes);
    std::printf("Quiescence nodes searched: %" PRIu64 "\n", sd->qnodes);
    // No probes at all is a hit rate of 0, not a division of 0 by 0.
    double rate = sd->hash_probes > 0 ? (double)sd->hash_hits / (double)sd->hash_probes * 100.0 : 0.0;
    std::printf("Hash table hit rate: %.2f%%\n", rate);
    std::printf("Branching factor: %.2f\n", sd->branching_factor);
}
