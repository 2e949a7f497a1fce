// Time management: when a search must stop. The limits come from the
// context's time control; the check looks at the clock, the node limit,
// the helpers and the input.
#pragma once

#include "search/chess.h"

// The searches look at the clock and the input every NODES_PER_CHECK
// nodes, main and quiescence alike.
constexpr int NODES_PER_CHECK = 1024;

// Sets sd.soft_limit (no new iteration after it) and sd.hard_limit (the
// search stops) from the time control, the clock and the moves played.
void set_time_limits(Chess* chess);
// The clock and input check the searches make every NODES_PER_CHECK nodes:
// true when the search must stop. A helper thread looks at the main
// thread's stop instead.
bool check_time_and_input(Chess* chess);
