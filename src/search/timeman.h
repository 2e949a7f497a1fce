// Time management: the time controls, written here alone; when a search
// must stop, planned from its limits; and the check that looks at the
// clock, the node limit, the helpers and the input.
#pragma once

#include <cstdint>

#include "search/limits.h"

struct SearchThread;

// The searches look at the clock and the input every NODES_PER_CHECK
// nodes, main and quiescence alike.
constexpr int NODES_PER_CHECK = 1024;

// The margins kept back for the interface and the pipes, all here:
//   TIME_SAFETY_MS  from the clock's deadline, whatever the time control
//   ST_SAFETY_MS    from a fixed time per move given in seconds (xboard "st"),
//                   for the interface's own clock
// and the move overhead (UCI's "Move Overhead", a setting) from a clock or
// a fixed time a UCI interface sends.
constexpr int TIME_SAFETY_MS = 800;
constexpr int ST_SAFETY_MS = 200;
// Clock values are held within these bounds, so that no deadline overflows
// and no negative time is taken for a long one.
constexpr long long MAX_CLOCK_MS = INT32_MAX;

// The time controls: every writer of a TimeControl sets it through these,
// and only time management reads it. A control someone waits for on a
// clock (the interface's "level", "st", "time", UCI's clocks and
// "movetime") is marked as given; the engine's own time per move and the
// tools' fixed times are not.
//
// The engine's own time for every move when no clock is known (the
// console's default): a clock and increment control whose clock has not
// been sent, so that every move gets `ms`; a clock sent later ("time")
// plans the moves from it.
void set_own_time_per_move(TimeControl* tc, int ms);
// xboard "level MPS BASE INC": MPS moves a session (0: a clock and an
// increment for the whole game), BASE for the session and INC a move, as
// far as the command gives them: a null BASE or INC leaves that field as it
// was.
void set_level(TimeControl* tc, int moves_per_session, const int* base_ms, const int* increment_ms);
// xboard "time": the engine's clock, `centiseconds` from `now`; a clock of
// 0 or less is no clock.
void set_clock_left(TimeControl* tc, int centiseconds, int64_t now);
// xboard "st": a fixed time per move of `ms` less ST_SAFETY_MS (it may
// come out negative: the move is played at the first clock check), which
// also stands as the session's time and the increment; the rest of the
// control is cleared.
void set_fixed_time_less_margin(TimeControl* tc, long long ms);
// UCI "movetime": a fixed time per move of `ms` less `overhead_ms`, at
// least 1 ms.
void set_fixed_time_less_overhead(TimeControl* tc, long long ms, int overhead_ms);
// UCI's clocks: a clock with `left_ms` from now (a negative value counts as
// none left) less `overhead_ms`, an increment of `increment_ms` and the
// moves to go (0: unknown).
void set_clock_less_overhead(TimeControl* tc, long long left_ms, long long increment_ms, int moves_to_go,
                             int overhead_ms);
// UCI without a clock or "movetime": no time limit, the search runs until
// it is stopped.
void set_no_time_limit(TimeControl* tc);
// The tools and the short search for a reply to ponder on: `ms` for the
// search, which nobody waits for on a clock.
void set_fixed_time(TimeControl* tc, long long ms);

// The main thread's plan of one search, in wall-clock milliseconds: no new
// iteration after the soft limit, the search stops at the hard limit.
struct SearchClock {
    int64_t soft_limit;
    int64_t hard_limit;
};

// The clock of a search that starts at `now` from a root after
// `moves_played` full moves of the game: no limit in a search without a time
// control or on the opponent's time (limits->ponder), else the share of the
// time control (doubled for the first search out of the book) as the soft
// limit and HARD_LIMIT_FACTOR shares as the hard one, never past the
// clock's deadline less TIME_SAFETY_MS.
void plan_search_clock(SearchClock* clock, const SearchLimits* limits, int moves_played, int64_t now);
// The opponent played the move a search on its time expected: from `now`
// the search runs on the time control `tc` as the engine's own.
void replan_after_ponder_hit(SearchClock* clock, const TimeControl* tc, bool after_book, int moves_played, int64_t now);
// Between two iterations: past the soft limit a new iteration is not worth
// its time, and the hard limit becomes the soft one, so that the next
// iteration stops at its first clock check (an iteration cheap enough to
// finish before that check still counts in full).
void clock_after_iteration(SearchClock* clock, int64_t now);
// Sets the node count at which a search that has just started makes its
// first check: after NODES_PER_CHECK nodes, or at its node limit when that
// comes first.
void schedule_first_check(SearchThread* thread);
// The clock and input check the searches make every NODES_PER_CHECK nodes:
// true when the search must stop. The main thread looks at the node limit,
// its clock, the helpers' depth, its caller's input and the stop its caller
// asked for; a helper thread looks at the main thread's stop instead.
bool check_time_and_input(SearchThread* thread);
