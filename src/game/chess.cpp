// The game context: its start, the events of its input hook and the hooks
// of the searches run for it.
#include "game/chess.h"

#include <new>

#include "search/timeman.h"

static const char MODULE[] = "chess";

void init_chess(Chess* chess) {
    ASSERT(chess != NULL);
    chess->~Chess();
    new (chess) Chess();
    chess->engine_side = NO_SIDE;
    chess->last_command_action = CMDT_NO_INPUT;
    // No clock and no time of its own yet, no depth limit.
    set_own_time_per_move(&chess->tc, 0);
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

// The hooks of a search run for a context, with the context as the owner.
static int poll_context_input(void* owner) {
    return input_in_search(static_cast<Chess*>(owner));
}

static void report_to_context(void* owner, const SearchReport* report) {
    Chess* chess = static_cast<Chess*>(owner);
    if (chess->output_hook != nullptr) chess->output_hook(chess, report);
}

SearchControl search_control_for(Chess* chess, bool reports) {
    ASSERT(chess != NULL);
    SearchControl control;
    control.owner = chess;
    control.poll_input = poll_context_input;
    control.report = reports ? report_to_context : nullptr;
    return control;
}
