// The game context and the printout of search statistics.
#include "search/chess.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "search/timeman.h"

static const char MODULE[] = "chess";

void init_chess(Chess* chess) {
    ASSERT(chess != NULL);
    chess->~Chess();
    new (chess) Chess();
    chess->engine_side = NO_SIDE;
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

void print_search_stats(const SearchCounts* counts, int64_t elapsed_ms) {
    ASSERT(counts != NULL);
    if (elapsed_ms > 0) {
        double t = elapsed_ms * 0.001;
        std::printf("Time elapsed: %.2f seconds.\n", t);
        std::printf("Total nodes per second: %" PRId64 "\n", (int64_t)((double)(counts->nodes + counts->qnodes) / t));
    }
    std::printf("Main nodes searched: %" PRIu64 "\n", counts->nodes);
    std::printf("Quiescence nodes searched: %" PRIu64 "\n", counts->qnodes);
    // No probes at all is a hit rate of 0, not a division of 0 by 0.
    double rate = counts->hash_probes > 0 ? (double)counts->hash_hits / (double)counts->hash_probes * 100.0 : 0.0;
    std::printf("Hash table hit rate: %.2f%%\n", rate);
    std::printf("Branching factor: %.2f\n", counts->branching_factor);
}
