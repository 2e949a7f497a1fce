// Time management: the soft and hard limits of a search from the time
// control, and the clock, node-limit and input check the searches make
// every NODES_PER_CHECK nodes.
#include "search/timeman.h"

#include <climits>
#include <cstdint>

#include "base/util.h"
#include "search/helpers.h"

static const char MODULE[] = "timeman";

// Kept back from the clock's deadline for the interface and the pipes.
static constexpr int TIME_SAFETY_MS = 800;
// The moves a game without a move count is expected to go on for.
static constexpr int MOVES_LEFT_GUESS = 45;
// The hard limit as a multiple of the planned share.
static constexpr int HARD_LIMIT_FACTOR = 6;

void set_time_limits(Chess* chess) {
    SearchData* sd = &chess->sd;
    // Analysis, pondering and a search told to run until stopped have no
    // time limit.
    if (chess->analyzing || chess->pondering || chess->no_time_limit) {
        sd->soft_limit = sd->hard_limit = INT64_MAX;
        return;
    }
    const int64_t now = now_ms();
    const int64_t deadline = chess->clock_deadline_ms > TIME_SAFETY_MS ? chess->clock_deadline_ms - TIME_SAFETY_MS : 0;
    if (chess->fixed_time_per_move) {
        // The time per move is all there is: the clock plans no share of
        // its own and only cuts the move short when it runs out first.
        sd->soft_limit = sd->hard_limit = now + chess->tc_increment_ms;
        if (deadline > 0 && deadline < sd->hard_limit) sd->soft_limit = sd->hard_limit = deadline;
        return;
    }

    // The share is planned in 32 bits; a clock further away than that range
    // is held at its end instead of wrapping around.
    int64_t left64 = deadline > 0 ? deadline - now : 0;
    if (left64 > INT32_MAX) left64 = INT32_MAX;
    if (left64 < INT32_MIN) left64 = INT32_MIN;
    const int32_t left = static_cast<int32_t>(left64);

    int32_t t;
    if (chess->moves_to_go > 0) {
        // The interface counts the moves to its next time control.
        t = left / chess->moves_to_go;
    } else if (chess->tc_moves < 1) {
        t = left / MOVES_LEFT_GUESS;
    } else {
        // The full moves played in the game so far.
        const int played = fullmove_number(&chess->board) - 1;
        const int nmoves = chess->tc_moves - (played % chess->tc_moves);
        ASSERT(nmoves > 0);
        t = left / nmoves;
    }
    int64_t share = t;
    if (chess->last_move_from_book) share *= 2;   // the first search out of the book gets more

    sd->soft_limit = now + share + chess->tc_increment_ms;
    sd->hard_limit = now + HARD_LIMIT_FACTOR * share + chess->tc_increment_ms;
    if (deadline > 0 && deadline < sd->hard_limit) sd->hard_limit = deadline;
}

bool check_time_and_input(Chess* chess) {
    SearchData* sd = &chess->sd;
    if (sd->thread_id != 0) return helper_must_stop(sd);
    if (chess->node_limit > 0 && sd->nodes_done + sd->nodes + sd->qnodes + helper_nodes() >= chess->node_limit) {
        sd->stop_search = 1;
        return true;
    }
    const int64_t now = now_ms();
    if (now > sd->hard_limit) {
        sd->stop_search = 1;
        return true;
    }
    // Past the soft limit a new iteration is not worth finishing while it
    // is still on its first root move; later in the iteration it goes on.
    if (now > sd->soft_limit && sd->root_moves_left == sd->root_moves) {
        sd->stop_search = 1;
        return true;
    }
    // A helper has finished the last depth: its result is the one played.
    if (chess->depth_limit <= MAX_SEARCH_PLY && helpers_deepest_iteration() >= chess->depth_limit) {
        sd->stop_search = 1;
        return true;
    }
    const int action = input_in_search(chess);
    if (action == CMDT_FINISH || action == CMDT_CANCEL) {
        sd->stop_search = 1;
        sd->cmd_type = action;
        return true;
    }
    return false;
}
