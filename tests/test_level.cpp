// The playing levels in the test process: the level table's plans across
// the whole scale, and the draw among the root moves within a margin.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/settings.h"
#include "search/level.h"

namespace {

// Lower levels never search deeper or longer, nor rank fewer moves or
// keep a narrower margin, than higher ones; every plan searches at least
// one iteration of some nodes and ranks at least one move.
TEST(Level, PlansWeakenAsTheLevelFalls) {
    LevelPlan above = level_plan(MAX_LEVEL_ELO);
    for (int elo = MAX_LEVEL_ELO - 10; elo >= MIN_LEVEL_ELO; elo -= 10) {
        const LevelPlan plan = level_plan(elo);
        EXPECT_EQ(plan.elo, elo);
        EXPECT_GE(plan.depth_limit, 1) << elo;
        EXPECT_GT(plan.node_limit, 0u) << elo;
        EXPECT_GE(plan.lines, 1) << elo;
        EXPECT_GE(plan.margin, 0) << elo;
        EXPECT_LE(plan.depth_limit, above.depth_limit) << elo;
        EXPECT_LE(plan.node_limit, above.node_limit) << elo;
        EXPECT_GE(plan.lines, above.lines) << elo;
        EXPECT_GE(plan.margin, above.margin) << elo;
        above = plan;
    }
    // The ends of the scale differ in every respect.
    const LevelPlan low = level_plan(MIN_LEVEL_ELO), high = level_plan(MAX_LEVEL_ELO);
    EXPECT_LT(low.depth_limit, high.depth_limit);
    EXPECT_LT(low.node_limit, high.node_limit);
    EXPECT_GT(low.lines, high.lines);
    EXPECT_GT(low.margin, high.margin);
}

// A level outside the scale plays at the nearer end of it.
TEST(Level, LevelsOutsideTheScaleAreHeldAtItsEnds) {
    struct Case {
        int asked, held;
    };
    const Case cases[] = {{0, MIN_LEVEL_ELO},
                          {MIN_LEVEL_ELO - 1, MIN_LEVEL_ELO},
                          {-5000, MIN_LEVEL_ELO},
                          {MAX_LEVEL_ELO + 1, MAX_LEVEL_ELO},
                          {100000, MAX_LEVEL_ELO}};
    for (const Case& c : cases) {
        const LevelPlan plan = level_plan(c.asked), end = level_plan(c.held);
        EXPECT_EQ(plan.elo, c.held) << c.asked;
        EXPECT_EQ(plan.depth_limit, end.depth_limit) << c.asked;
        EXPECT_EQ(plan.node_limit, end.node_limit) << c.asked;
        EXPECT_EQ(plan.lines, end.lines) << c.asked;
        EXPECT_EQ(plan.margin, end.margin) << c.asked;
    }
}

constexpr Move A = 101, B = 102, C = 103, D = 104;

// The draw for chosen random numbers: the weights are margin + 1 for the
// best and fall by one a centipawn below it, and nothing beyond the margin
// is ever drawn.
TEST(Level, ChoiceFollowsTheWeightsWithinTheMargin) {
    struct Case {
        const char* what;
        std::vector<LevelCandidate> candidates;
        int margin;
        uint64_t random;
        Move drawn;
    };
    const std::vector<LevelCandidate> four = {{A, 50}, {B, 40}, {C, 30}, {D, -200}};
    // Margin 20 over `four`: weights 21 (A), 11 (B), 1 (C); D is out.
    const Case cases[] = {
        {"no candidates", {}, 20, 7, NULLMOVE},
        {"one candidate", {{A, 0}}, 20, 7, A},
        // clang-format off
        {"margin 0 plays the best", four, 0, 12345, A},
        {"first of the best's weight", four, 20, 0, A},
        {"last of the best's weight", four, 20, 20, A},
        {"first of the second's", four, 20, 21, B},
        {"last of the second's", four, 20, 31, B},
        {"the edge of the margin", four, 20, 32, C},
        {"the draw wraps around the total", four, 20, 33, A},
        // clang-format on
        {"a move beyond the margin is never drawn", {{A, 10}, {B, -300}}, 100, 101, A},
        {"a move scored above the best is never drawn", {{A, 10}, {B, 30}, {C, 0}}, 20, 21, C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(level_choice(c.candidates.data(), static_cast<int>(c.candidates.size()), c.margin, c.random), c.drawn)
            << c.what;
    }
}

// Over many draws of level_random the better moves come more often and
// every move within the margin comes at times.
TEST(Level, RandomDrawsFavourTheBetterMoves) {
    const LevelCandidate candidates[] = {{A, 0}, {B, -30}, {C, -60}, {D, -61}};
    std::map<Move, int> drawn;
    const int DRAWS = 6000;
    for (int i = 0; i < DRAWS; i++) drawn[level_choice(candidates, 4, 60, level_random())]++;
    EXPECT_EQ(drawn.count(D), 0u);
    EXPECT_GT(drawn[A], drawn[B]);
    EXPECT_GT(drawn[B], drawn[C]);
    EXPECT_GT(drawn[C], 0);
    // A's weight is 61 of 61 + 31 + 1 = 93: about two draws in three.
    EXPECT_NEAR(static_cast<double>(drawn[A]) / DRAWS, 61.0 / 93, 0.05);
}

}   // namespace
