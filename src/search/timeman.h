// Time management: when a search must stop. The limits come from the
// context's time control; the check looks at the clock, the node limit,
// the helpers and the input.
#pragma once

#include "search/chess.h"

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

// The time controls the protocols fill in. A fixed time per move of `ms`
// less ST_SAFETY_MS (it may come out negative: the move is played at the
// first clock check), which also stands as the session's time and the
// increment; the rest of the control is cleared.
void set_fixed_time_less_margin(TimeControl* tc, long long ms);
// A fixed time per move of `ms` less `overhead_ms`, at least 1 ms.
void set_fixed_time_less_overhead(TimeControl* tc, long long ms, int overhead_ms);
// A clock with `left_ms` from now (a negative value counts as none left)
// less `overhead_ms`, an increment of `increment_ms` and the moves to go
// (0: unknown).
void set_clock_less_overhead(TimeControl* tc, long long left_ms, long long increment_ms, int moves_to_go,
                             int overhead_ms);

// Sets sd.soft_limit (no new iteration after it) and sd.hard_limit (the
// search stops) from the time control, the clock and the moves played.
void set_time_limits(Chess* chess);
// Sets the node count at which a search that has just started makes its
// first check: after NODES_PER_CHECK nodes, or at its node limit when that
// comes first.
void schedule_first_check(Chess* chess);
// The clock and input check the searches make every NODES_PER_CHECK nodes:
// true when the search must stop. A helper thread looks at the main
// thread's stop instead.
bool check_time_and_input(Chess* chess);
