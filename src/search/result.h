// What a search found and what it cost: a value the root writes into the
// caller's result, from which the game flow, the protocols and the tools
// read the move to play, its score and line, the ranked root moves and the
// counts.
#pragma once

#include <cstdint>
#include <vector>

#include "base/settings.h"
#include "board/board.h"
#include "search/limits.h"

// A variation: its moves from the node it starts at.
struct PvLine {
    int32_t count;
    Move moves[MAX_PLY];
};

// The most root moves a search ranks, each with a line of its own.
constexpr int MAX_ROOT_LINES = MAX_MULTIPV;

// One ranked root move of a search: its move, its score from the side to
// move at the root with the score's bound (BOUND_* of search/report.h), the
// depth of the iteration that gave them (0: none finished) and its line,
// the move first.
struct RootLine {
    Move move;
    int32_t score;
    int32_t bound;
    int32_t depth;
    PvLine pv;
};

// The counts of a search, of every search thread together.
struct SearchCounts {
    uint64_t nodes;            // main-search nodes
    uint64_t qnodes;           // quiescence nodes
    uint64_t hash_probes;      // table probes
    uint64_t hash_hits;        // probes that found something usable
    double branching_factor;   // the main nodes of the last finished iteration over those before it
    uint64_t tb_hits;          // bitbase probes that answered
};

struct SearchResult {
    // The move to play: NULLMOVE only when the root has no legal move.
    Move move = NULLMOVE;
    // Its score from the side to move at the root (0 without a finished
    // iteration).
    int score = 0;
    // The ranked root moves, best first, as many as the limits asked for
    // (fewer when fewer moves are legal or allowed; none only when no move
    // could be chosen): lines[0] is the move played with its line, of which
    // the second move is the reply to expect. A line a stopped iteration
    // did not reach keeps the previous depth's score and depth (see
    // search/root.h).
    std::vector<RootLine> lines;
    // The depth of the last iteration begun, finished or not (a helper's
    // deeper finished one when its move is played; 0 when none ran), and
    // the deepest ply the search reached.
    int depth = 0;
    int seldepth = 0;
    SearchCounts counts{};
    // How it ended: 0 by itself or at a limit, CMDT_FINISH when a command
    // asked for its move now, CMDT_CANCEL when a command abandoned it (its
    // move is the best so far all the same).
    int stopped_by = 0;
};
