// Playing levels: how a search plays weaker than it can. A level, on a
// scale of rating points (the limits' level, which the protocols set from
// settings.level_elo with settings.limit_strength), gives the search a
// depth and a node limit and a few root moves to rank; the move played is then drawn among those
// within a margin of the best, the better ones more often. Limits, lines
// and margin all grow weaker as the level falls, so that a low level sees
// less and prefers a plausible move to the best one, as a weaker player
// does, rather than playing well and blundering now and then.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/limits.h"

// What a level asks of a search.
struct LevelPlan {
    int elo;               // the level it was made for
    int depth_limit;       // the deepest iteration
    uint64_t node_limit;   // main and quiescence nodes
    int lines;             // root moves ranked with scores of their own
    int margin;            // centipawns below the best that a move may be played at
};

// The plan of a level (held within MIN_LEVEL_ELO..MAX_LEVEL_ELO): the
// level table's row, or between two rows their values in proportion.
LevelPlan level_plan(int elo);

// Whether a search with these limits plays at a level (the protocols give
// none in xboard's analyze mode, which shows its full-strength view, nor do
// the tools that measure the engine).
bool level_in_force(const SearchLimits* limits);

// The limits a level searches with, from those asked for: the tighter of
// the asked and the level's depth and node limits, at least the level's
// lines, of which as many are shown as were asked for; the clock and the
// rest as asked.
SearchLimits level_limits(const LevelPlan& plan, const SearchLimits& asked);

// A ranked root move: its move and its score from the side to move.
struct LevelCandidate {
    Move move;
    int score;
};

// Draws the move to play among the first `count` candidates, the first the
// search's best: those within `margin` below it, each with a weight that
// falls from margin + 1 at its score to 1 at the margin's edge (a candidate
// scored above the first, kept from an earlier iteration, is none). `random` is any
// 64-bit number; the same number draws the same move. The best move with
// fewer than two candidates or a margin of 0.
Move level_choice(const LevelCandidate* candidates, int count, int margin, uint64_t random);

// A new random number for level_choice (seeded once per run).
uint64_t level_random();
