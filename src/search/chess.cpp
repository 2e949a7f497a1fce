// The game context and the printout of search statistics.
#include "search/chess.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "search/timeman.h"

static const char MODULE[] = "chess";

void init_chess(Chess* chess) {
    ASSERT(chess != NULL);
    // Everything after the two boards starts cleared; the boards are set up
    // by the new-game routine and by each search.
    static_assert(offsetof(Chess, sd) > offsetof(Chess, search_board), "the boards come first");
    std::memset(&chess->sd, 0, sizeof(Chess) - offsetof(Chess, sd));
    init_search_data(&chess->sd);
    chess->engine_side = NO_SIDE;
    // No clock and no time of its own yet, no depth limit.
    set_own_time_per_move(&chess->tc, 0);
    chess->depth_limit.reset();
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

bool input_pending(Chess* chess) {
    ASSERT(chess != NULL);
    return chess->input_hook != nullptr && chess->input_hook(chess, INPUT_PENDING) != 0;
}

void init_search_data(SearchData* sd) {
    ASSERT(sd != NULL);
    // Every counter, the line and the best move cleared (NULLMOVE is 0);
    // the search sets its root, limits and line length before reading them.
    *sd = SearchData{};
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
