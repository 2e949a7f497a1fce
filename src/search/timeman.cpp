// Time management: the soft and hard limits of a search from the time
// control, and the clock, node-limit and input check the searches make
// every NODES_PER_CHECK nodes.
#include "search/timeman.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/util.h"
#include "search/control.h"
#include "search/helpers.h"
#include "search/search_thread.h"

static const char MODULE[] = "timeman";

// The moves a game without a move count is expected to go on for.
static constexpr int MOVES_LEFT_GUESS = 45;
// The hard limit as a multiple of the planned share.
static constexpr int HARD_LIMIT_FACTOR = 6;

void set_own_time_per_move(TimeControl* tc, int ms) {
    ASSERT(tc != NULL);
    *tc = TimeControl{};
    tc->kind = TC_CLOCK_INCREMENT;
    tc->increment_ms = ms;
}

void set_level(TimeControl* tc, int moves_per_session, const int* base_ms, const int* increment_ms) {
    ASSERT(tc != NULL);
    tc->given = true;
    tc->moves_per_session = moves_per_session;
    // A conventional time control: the clock plans each move's share.
    tc->kind = moves_per_session > 0 ? TC_MOVES_PER_SESSION : TC_CLOCK_INCREMENT;
    if (base_ms != nullptr) tc->base_ms = *base_ms;
    if (increment_ms != nullptr) tc->increment_ms = *increment_ms;
}

void set_clock_left(TimeControl* tc, int centiseconds, int64_t now) {
    ASSERT(tc != NULL);
    tc->given = true;
    tc->clock_deadline_ms = centiseconds > 0 ? now + 10 * static_cast<int64_t>(centiseconds) : 0;
}

void set_fixed_time_less_margin(TimeControl* tc, long long ms) {
    ASSERT(tc != NULL);
    *tc = TimeControl{};
    tc->kind = TC_FIXED_PER_MOVE;
    tc->fixed_ms = clamp_to_int(ms - ST_SAFETY_MS);
    // Also the session's time and the increment, which a "level" that lacks
    // them keeps.
    tc->base_ms = tc->increment_ms = tc->fixed_ms;
    tc->given = true;
}

void set_fixed_time_less_overhead(TimeControl* tc, long long ms, int overhead_ms) {
    ASSERT(tc != NULL);
    *tc = TimeControl{};
    tc->kind = TC_FIXED_PER_MOVE;
    tc->fixed_ms = static_cast<int>(std::clamp<long long>(ms - overhead_ms, 1, MAX_CLOCK_MS));
    tc->given = true;
}

void set_clock_less_overhead(TimeControl* tc, long long left_ms, long long increment_ms, int moves_to_go,
                             int overhead_ms) {
    ASSERT(tc != NULL);
    *tc = TimeControl{};
    tc->kind = TC_CLOCK_INCREMENT;
    const long long left = std::clamp<long long>(left_ms, 0, MAX_CLOCK_MS);
    tc->clock_deadline_ms = now_ms() + left - overhead_ms;
    tc->increment_ms = static_cast<int>(std::clamp<long long>(increment_ms, 0, MAX_CLOCK_MS / 4));
    tc->moves_to_go = moves_to_go;
    tc->given = true;
}

void set_no_time_limit(TimeControl* tc) {
    ASSERT(tc != NULL);
    *tc = TimeControl{};
    tc->kind = TC_NONE;
}

void set_fixed_time(TimeControl* tc, long long ms) {
    ASSERT(tc != NULL);
    *tc = TimeControl{};
    tc->kind = TC_FIXED_PER_MOVE;
    tc->fixed_ms = static_cast<int>(std::clamp<long long>(ms, 0, MAX_CLOCK_MS));
}

// The clock of a time control from `now` on.
static void plan_time_control(SearchClock* clock, const TimeControl* tc, bool after_book, int moves_played,
                              int64_t now) {
    if (tc->kind == TC_NONE) {
        clock->soft_limit = clock->hard_limit = INT64_MAX;
        return;
    }
    const int64_t deadline = tc->clock_deadline_ms > TIME_SAFETY_MS ? tc->clock_deadline_ms - TIME_SAFETY_MS : 0;
    if (tc->kind == TC_FIXED_PER_MOVE) {
        // The time per move is all there is: the clock plans no share of
        // its own and only cuts the move short when it runs out first.
        clock->soft_limit = clock->hard_limit = now + tc->fixed_ms;
        if (deadline > 0 && deadline < clock->hard_limit) clock->soft_limit = clock->hard_limit = deadline;
        return;
    }

    // The share is planned in 32 bits; a clock further away than that range
    // is held at its end instead of wrapping around.
    int64_t left64 = deadline > 0 ? deadline - now : 0;
    if (left64 > INT32_MAX) left64 = INT32_MAX;
    if (left64 < INT32_MIN) left64 = INT32_MIN;
    const int32_t left = static_cast<int32_t>(left64);

    int32_t t;
    if (tc->moves_to_go > 0) {
        // The interface counts the moves to its next time control.
        t = left / tc->moves_to_go;
    } else if (tc->kind != TC_MOVES_PER_SESSION || tc->moves_per_session < 1) {
        t = left / MOVES_LEFT_GUESS;
    } else {
        // The full moves played in the game so far, counted on past the
        // move number a FEN can show.
        const int played = moves_played;
        const int nmoves = tc->moves_per_session - (played % tc->moves_per_session);
        ASSERT(nmoves > 0);
        t = left / nmoves;
    }
    int64_t share = t;
    if (after_book) share *= 2;   // the first search out of the book gets more

    clock->soft_limit = now + share + tc->increment_ms;
    clock->hard_limit = now + HARD_LIMIT_FACTOR * share + tc->increment_ms;
    if (deadline > 0 && deadline < clock->hard_limit) clock->hard_limit = deadline;
}

void plan_search_clock(SearchClock* clock, const SearchLimits* limits, int moves_played, int64_t now) {
    ASSERT(clock != NULL && limits != NULL);
    // Pondering has no time limit until the ponder hit.
    if (limits->ponder) {
        clock->soft_limit = clock->hard_limit = INT64_MAX;
        return;
    }
    plan_time_control(clock, &limits->clock, limits->after_book, moves_played, now);
}

void replan_after_ponder_hit(SearchClock* clock, const TimeControl* tc, bool after_book, int moves_played,
                             int64_t now) {
    ASSERT(clock != NULL && tc != NULL);
    plan_time_control(clock, tc, after_book, moves_played, now);
}

void clock_after_iteration(SearchClock* clock, int64_t now) {
    ASSERT(clock != NULL);
    if (clock->soft_limit < now) clock->hard_limit = clock->soft_limit;
}

// A node limit less than a full round of checks away brings the next check
// forward to it, so that a search stops at its limit rather than up to a
// round of nodes past it (a level's limit is a few hundred nodes at times).
static void check_at_node_limit(SearchThread* thread, uint64_t counted) {
    const std::optional<uint64_t>& limit = thread->limits->nodes;
    if (!limit || counted >= *limit) return;
    const uint64_t left = *limit - counted;
    if (left < NODES_PER_CHECK) thread->sd.poll_nodes = static_cast<uint32_t>(NODES_PER_CHECK - left);
}

void schedule_first_check(SearchThread* thread) {
    check_at_node_limit(thread, 0);
}

// The search stops, for the reason given (0: a limit, else the command's
// search action).
static bool stop_search(SearchData* sd, int reason) {
    sd->stop_search = 1;
    if (reason != 0) sd->cmd_type = reason;
    return true;
}

bool check_time_and_input(SearchThread* thread) {
    SearchData* sd = &thread->sd;
    if (sd->thread_id != 0) return helper_must_stop(sd);
    const SearchLimits* limits = thread->limits;
    SearchControl* control = thread->control;
    const uint64_t counted = search_progress(sd).nodes;
    if (limits->nodes && counted >= *limits->nodes) return stop_search(sd, 0);
    check_at_node_limit(thread, counted);
    const int64_t now = now_ms();
    if (now > control->clock.hard_limit) return stop_search(sd, 0);
    // Past the soft limit a new iteration is not worth finishing while it
    // is still on its first root move; later in the iteration it goes on.
    if (now > control->clock.soft_limit && sd->root_moves_left == sd->root_moves) return stop_search(sd, 0);
    // A helper has finished the last depth: its result is the one played
    // (in a search of one line; the lines of several are this thread's own).
    const int depth_limit = limits->depth.value_or(DEFAULT_DEPTH_LIMIT);
    if (limits->lines <= 1 && depth_limit <= MAX_SEARCH_PLY && helpers_deepest_iteration() >= depth_limit) {
        return stop_search(sd, 0);
    }
    const int action = control->poll_input != nullptr ? control->poll_input(control->owner) : CMDT_NO_INPUT;
    if (action == CMDT_FINISH || action == CMDT_CANCEL) return stop_search(sd, action);
    // A command carried out at once may have asked for the stop.
    if (control->stop != 0) return stop_search(sd, control->stop);
    return false;
}
