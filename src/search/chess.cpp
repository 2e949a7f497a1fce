// The game context.
#include "search/chess.h"

#include <cstddef>
#include <cstring>

static const char MODULE[] = "chess";

void init_chess(Chess* chess) {
    ASSERT(chess != NULL);
    // Everything after the two boards starts cleared; the boards are set up
    // by the new-game routine and by each search.
    static_assert(offsetof(Chess, sd) > offsetof(Chess, search_board), "the boards come first");
    std::memset(&chess->sd, 0, sizeof(Chess) - offsetof(Chess, sd));
    init_search_data(&chess->sd);
    chess->engine_side = NO_SIDE;
    chess->depth_limit = DEFAULT_DEPTH_LIMIT;
    // No clock: every move gets the increment.
    chess->tc.kind = TC_CLOCK_INCREMENT;
    chess->multipv = 1;
}

void clear_search_limits(Chess* chess) {
    ASSERT(chess != NULL);
    chess->node_limit = 0;
    chess->mate_limit = 0;
    chess->search_moves.nmoves = 0;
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
