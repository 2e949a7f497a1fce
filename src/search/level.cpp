// The level table and the draw among the root moves within a level's margin.
#include "search/level.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "base/host.h"
#include "base/settings.h"
#include "base/util.h"

static const char MODULE[] = "level";

// The levels, every LEVEL_STEP points from MIN_LEVEL_ELO, weakest first:
// the deepest iteration, the node limit, the lines ranked and the margin
// in centipawns. The figures come from matches between neighbouring
// levels at 10 s + 0.1 s a game (see the README's "Playing levels").
static constexpr int LEVEL_STEP = 200;
struct LevelRow {
    int depth;
    uint64_t nodes;
    int lines;
    int margin;
};
static constexpr LevelRow LEVEL_TABLE[] = {
    // clang-format off
    {1, 1000, 6, 200},       // 1000
    {2, 3000, 5, 150},       // 1200
    {3, 6000, 5, 110},       // 1400
    {4, 10000, 4, 80},       // 1600
    {5, 18000, 4, 55},       // 1800
    {64, 25000, 3, 40},      // 2000
    {64, 45000, 3, 25},      // 2200
    {64, 75000, 2, 15},      // 2400
    {64, 170000, 2, 8},      // 2600
    // clang-format on
};
static constexpr int LEVEL_ROWS = sizeof LEVEL_TABLE / sizeof LEVEL_TABLE[0];
static_assert(MIN_LEVEL_ELO + (LEVEL_ROWS - 1) * LEVEL_STEP == MAX_LEVEL_ELO, "a row for every step of the scale");

LevelPlan level_plan(int elo) {
    elo = std::clamp(elo, MIN_LEVEL_ELO, MAX_LEVEL_ELO);
    const int row = std::min((elo - MIN_LEVEL_ELO) / LEVEL_STEP, LEVEL_ROWS - 2);
    const LevelRow& lo = LEVEL_TABLE[row];
    const LevelRow& hi = LEVEL_TABLE[row + 1];
    // The share of the way from the lower row to the upper one: nodes grow
    // by a factor, the other values by a difference.
    const double t = static_cast<double>(elo - MIN_LEVEL_ELO - row * LEVEL_STEP) / LEVEL_STEP;
    LevelPlan plan;
    plan.elo = elo;
    plan.depth_limit = static_cast<int>(std::lround(lo.depth + t * (hi.depth - lo.depth)));
    plan.node_limit =
        static_cast<uint64_t>(std::llround(lo.nodes * std::pow(static_cast<double>(hi.nodes) / lo.nodes, t)));
    plan.lines = static_cast<int>(std::lround(lo.lines + t * (hi.lines - lo.lines)));
    plan.margin = static_cast<int>(std::lround(lo.margin + t * (hi.margin - lo.margin)));
    return plan;
}

bool level_in_force(const SearchLimits* limits) {
    ASSERT(limits != NULL);
    return limits->level.has_value();
}

SearchLimits level_limits(const LevelPlan& plan, const SearchLimits& asked) {
    SearchLimits limits = asked;
    limits.depth = std::min(asked.depth.value_or(DEFAULT_DEPTH_LIMIT), plan.depth_limit);
    limits.nodes = asked.nodes ? std::min(*asked.nodes, plan.node_limit) : plan.node_limit;
    limits.lines = std::max(asked.lines, plan.lines);
    limits.lines_shown = asked.lines;
    return limits;
}

// A candidate's weight in the draw: margin + 1 at the best score, one less
// for each centipawn below it, none beyond the margin or above the best.
static uint64_t weight_within(int best, int score, int margin) {
    const int below = best - score;
    return below < 0 || below > margin ? 0 : static_cast<uint64_t>(margin + 1 - below);
}

Move level_choice(const LevelCandidate* candidates, int count, int margin, uint64_t random) {
    ASSERT(candidates != NULL || count == 0);
    if (count <= 0) return NULLMOVE;
    if (count == 1 || margin <= 0) return candidates[0].move;
    const int best = candidates[0].score;
    uint64_t total = 0;
    for (int i = 0; i < count; i++) total += weight_within(best, candidates[i].score, margin);
    uint64_t pick = random % total;
    for (int i = 0; i < count; i++) {
        const uint64_t weight = weight_within(best, candidates[i].score, margin);
        if (pick < weight) return candidates[i].move;
        pick -= weight;
    }
    return candidates[0].move;
}

uint64_t level_random() {
    static std::mt19937_64 generator{random_seed()};
    return generator();
}
