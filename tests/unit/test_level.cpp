// The playing levels in the test process: the level table's plans across
// the whole scale, and the draw among the root moves within a margin.
#include <gtest/gtest.h>

#include <map>
#include <optional>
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

// A level searches with its own limits, never looser than those asked
// for: the tighter depth and node limit of the two, at least the level's
// lines, as many of them shown as were asked for; the clock, the root
// moves and the rest as asked, and the asked limits untouched.
TEST(Level, LimitsJoinThoseAskedFor) {
    const LevelPlan plan = level_plan(1500);
    ASSERT_LT(plan.depth_limit, DEFAULT_DEPTH_LIMIT);
    ASSERT_GT(plan.lines, 1);
    struct Case {
        const char* what;
        std::optional<int> depth;
        std::optional<uint64_t> nodes;
        int lines;
        int depth_searched;
        uint64_t nodes_searched;
        int lines_ranked;
    };
    const Case cases[] = {
        {"nothing asked", std::nullopt, std::nullopt, 1, plan.depth_limit, plan.node_limit, plan.lines},
        {"a shallower depth", 2, std::nullopt, 1, 2, plan.node_limit, plan.lines},
        {"a deeper depth", plan.depth_limit + 5, std::nullopt, 1, plan.depth_limit, plan.node_limit, plan.lines},
        {"fewer nodes", std::nullopt, 100, 1, plan.depth_limit, 100, plan.lines},
        {"more nodes", std::nullopt, plan.node_limit * 10, 1, plan.depth_limit, plan.node_limit, plan.lines},
        {"more lines than the level", std::nullopt, std::nullopt, plan.lines + 3, plan.depth_limit, plan.node_limit,
         plan.lines + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchLimits asked{};
        asked.clock.kind = TC_FIXED_PER_MOVE;
        asked.clock.fixed_ms = 1234;
        asked.depth = c.depth;
        asked.nodes = c.nodes;
        asked.lines = c.lines;
        asked.level = 1500;
        asked.after_book = true;
        MoveList moves;
        moves.nmoves = 1;
        moves.move[0] = 77;
        asked.root_moves = moves;
        const SearchLimits copy = asked;
        const SearchLimits level = level_limits(plan, asked);
        EXPECT_EQ(level.depth, c.depth_searched);
        EXPECT_EQ(level.nodes, c.nodes_searched);
        EXPECT_EQ(level.lines, c.lines_ranked);
        EXPECT_EQ(level.lines_shown, c.lines);
        EXPECT_EQ(level.clock.kind, TC_FIXED_PER_MOVE);
        EXPECT_EQ(level.clock.fixed_ms, 1234);
        EXPECT_TRUE(level.after_book);
        ASSERT_TRUE(level.root_moves.has_value());
        EXPECT_EQ(level.root_moves->move[0], 77u);
        // The limits asked for are a value the level does not write back.
        EXPECT_EQ(asked.depth, copy.depth);
        EXPECT_EQ(asked.nodes, copy.nodes);
        EXPECT_EQ(asked.lines, copy.lines);
        EXPECT_FALSE(asked.lines_shown.has_value());
    }
    // A level is in force where the limits name one, and nowhere else.
    SearchLimits full{};
    EXPECT_FALSE(level_in_force(&full));
    full.level = MIN_LEVEL_ELO;
    EXPECT_TRUE(level_in_force(&full));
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
