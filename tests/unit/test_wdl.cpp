// The win/draw/loss model: its shape over the whole score scale, the
// certain results, and its agreement with the self-play it was fitted on
// (bench/wdl/positions.csv).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "egbb/egbb.h"
#include "search/score.h"
#include "search/wdl.h"

namespace {

std::string text(const Wdl& w) {
    return std::to_string(w.win) + "/" + std::to_string(w.draw) + "/" + std::to_string(w.loss);
}

bool same(const Wdl& a, const Wdl& b) {
    return a.win == b.win && a.draw == b.draw && a.loss == b.loss;
}

// One position of the self-play data: its score, move number and result
// from the side to move (1, 0, -1).
struct Position {
    int score, move, result;
};

std::vector<Position> self_play() {
    std::ifstream in(TOVRIK_SOURCE_DIR "/bench/wdl/positions.csv");
    std::vector<Position> out;
    std::string line;
    if (!std::getline(in, line)) return out;
    // The columns by name, from the header.
    std::map<std::string, size_t> col;
    {
        std::istringstream h(line);
        size_t i = 0;
        for (std::string name; std::getline(h, name, ',');) col[name] = i++;
    }
    while (std::getline(in, line)) {
        std::vector<std::string> v;
        std::istringstream l(line);
        for (std::string cell; std::getline(l, cell, ',');) v.push_back(cell);
        if (v.size() != col.size()) continue;
        out.push_back({std::stoi(v[col["score"]]), std::stoi(v[col["move"]]), std::stoi(v[col["result"]])});
    }
    return out;
}

// Move numbers across the model's range and beyond it, where it holds.
const int MOVES[] = {
    -5, 0, 1, 2, 5, 10, 20, 30, 40, 60, 80, 100, WDL_LAST_MOVE - 1, WDL_LAST_MOVE, WDL_LAST_MOVE + 1, 1000000000};

}   // namespace

// Every score up to the bitbase band and around it, and the mate scores, at
// every move number: the three chances lie in 0..1000 and sum to 1000, the
// win chance never falls and the loss chance never rises as the score
// rises, a score and its negation swap win and loss, and the draw chance
// is highest at a level score and falls (within the rounding) away from it.
TEST(Wdl, ChancesAreWholeMonotonicAndSymmetric) {
    std::vector<int> scores;
    for (int s = -VAL_ADJUST - 100; s <= VAL_ADJUST + 100; s++) scores.push_back(s);
    for (int s : {-VAL_INF, -VAL_MATE_BAND - 1, -VAL_MATE_BAND, VAL_MATE_BAND, VAL_MATE_BAND + 1, VAL_INF}) {
        scores.insert(std::upper_bound(scores.begin(), scores.end(), s), s);
    }
    for (int move : MOVES) {
        SCOPED_TRACE("move " + std::to_string(move));
        const Wdl level = score_to_wdl(0, move);
        EXPECT_EQ(level.win, level.loss);
        Wdl before = score_to_wdl(scores.front(), move);
        for (int s : scores) {
            const Wdl w = score_to_wdl(s, move);
            ASSERT_TRUE(w.win >= 0 && w.draw >= 0 && w.loss >= 0) << s << ": " << text(w);
            ASSERT_EQ(w.win + w.draw + w.loss, WDL_PER_MILLE) << s << ": " << text(w);
            ASSERT_GE(w.win, before.win) << s << ": " << text(w) << " after " << text(before);
            ASSERT_LE(w.loss, before.loss) << s << ": " << text(w) << " after " << text(before);
            const Wdl mirror = score_to_wdl(-s, move);
            ASSERT_TRUE(w.win == mirror.loss && w.loss == mirror.win) << s << ": " << text(w) << ", " << text(mirror);
            // The draw chance is what the other two leave, and rounding
            // them may lift it by one.
            ASSERT_LE(w.draw, level.draw + 1) << s;
            if (s > 0) {
                ASSERT_LE(w.draw, before.draw + 1) << s;
            }
            before = w;
        }
    }
    for (int s : {-700, -150, -1, 0, 40, 333, 5000}) {
        EXPECT_TRUE(same(score_to_wdl(s, -9), score_to_wdl(s, 1))) << s;
        EXPECT_TRUE(same(score_to_wdl(s, WDL_LAST_MOVE + 9), score_to_wdl(s, WDL_LAST_MOVE))) << s;
    }
}

// The longer the game, the likelier a draw: from one stage of a game to
// the next a level score draws more often, and a lead wins less often.
TEST(Wdl, ALeadIsWorthLessAsTheGameGoesOn) {
    const int STAGES[] = {10, 20, 30, 40, 60, 80, 100, WDL_LAST_MOVE};
    for (int s : {0, 35, 90, 200, 500, 975}) {
        SCOPED_TRACE("score " + std::to_string(s));
        Wdl before = score_to_wdl(s, 1);
        for (int move : STAGES) {
            const Wdl w = score_to_wdl(s, move);
            EXPECT_GE(w.draw, before.draw) << move << ": " << text(w) << " after " << text(before);
            if (s > 0 && before.win < WDL_PER_MILLE) {
                EXPECT_LT(w.win, before.win) << move << ": " << text(w) << " after " << text(before);
            }
            before = w;
        }
    }
    EXPECT_GT(score_to_wdl(0, 80).draw, score_to_wdl(0, 10).draw + 300);
}

// Mates and bitbase results are certain; a queen up (or down) is nearly
// so, and a pawn up is not yet a win, at any move.
TEST(Wdl, DecisiveScoresAndClearAdvantages) {
    const Wdl WON = {WDL_PER_MILLE, 0, 0}, LOST = {0, 0, WDL_PER_MILLE};
    const struct {
        const char* what;
        int score;
        Wdl expected;
    } certain[] = {
        {"mate in 1", VAL_INF - 1, WON},
        {"the longest mate", VAL_MATE_BAND + 1, WON},
        {"mated at once", -VAL_INF, LOST},
        {"mated, the longest", -VAL_MATE_BAND - 1, LOST},
        {"the nearest bitbase win", EGBB_MAX_SCORE, WON},
        {"the farthest bitbase win", VAL_ADJUST + 1, WON},
        {"a bitbase loss", -VAL_ADJUST - 1, LOST},
        {"the farthest bitbase loss", -EGBB_MAX_SCORE, LOST},
    };
    for (int move : MOVES) {
        SCOPED_TRACE("move " + std::to_string(move));
        for (const auto& c : certain) {
            EXPECT_EQ(text(score_to_wdl(c.score, move)), text(c.expected)) << c.what;
        }
        // A queen up: all but certain, also in the longest games.
        const int queen = piece_value[QUEEN];
        EXPECT_GE(score_to_wdl(queen, move).win, 980) << text(score_to_wdl(queen, move));
        EXPECT_GE(score_to_wdl(-queen, move).loss, 980);
        // A pawn (70 to 90 in the engine's units) up: far from certain.
        const Wdl pawn = score_to_wdl(90, move);
        EXPECT_GT(pawn.win, pawn.loss);
        EXPECT_LT(pawn.win, 800) << text(pawn);
    }
}

// The model against the games it was fitted on. Its chances, as the engine
// gives them in per mille, are as likely to have produced the results as
// those of the fit (bench/wdl/fit.py's log-likelihood of its model fitted
// on all the data, in bench/wdl/README.md): the constants are the fit's, for
// the data kept beside it. Over bands of scores and of move numbers the
// chances it gives, averaged over each band, are the shares of wins, draws
// and losses the band had, within a few per cent on average; and for
// level positions the draw chance is near the share of them that were
// drawn.
TEST(Wdl, AgreesWithTheSelfPlayItWasFittedOn) {
    const std::vector<Position> data = self_play();
    ASSERT_GT(data.size(), 5000u) << "bench/wdl/positions.csv";
    const double FITTED_LOG_LIKELIHOOD = -0.60816;   // per position
    // A result the engine gives 0 per mille counts as half a unit.
    const double HALF_UNIT = 0.5;
    const int BAND = 100;
    const int MOVE_BAND = 30;
    struct Sums {
        size_t n = 0;
        double seen[3] = {0, 0, 0};   // wins, draws, losses
        double model[3] = {0, 0, 0};
    };
    // Bands by score (from -BAND / 2) and by move number.
    std::map<std::pair<int, int>, Sums> bands;
    Sums level;
    double log_likelihood = 0;
    for (const Position& p : data) {
        const Wdl w = score_to_wdl(p.score, p.move);
        const int chances[3] = {w.win, w.draw, w.loss};
        const int outcome = 1 - p.result;
        const double chance = chances[outcome] > 0 ? chances[outcome] : HALF_UNIT;
        log_likelihood += std::log(chance / WDL_PER_MILLE);
        const int band = static_cast<int>(std::floor((p.score + BAND / 2.0) / BAND));
        const int moves = std::min(p.move, WDL_LAST_MOVE) / MOVE_BAND;
        for (Sums* s : {&bands[{band, moves}], std::abs(p.score) <= 20 ? &level : nullptr}) {
            if (s == nullptr) continue;
            s->n++;
            s->seen[outcome] += WDL_PER_MILLE;
            for (int k = 0; k < 3; k++) s->model[k] += chances[k];
        }
    }
    EXPECT_NEAR(log_likelihood / data.size(), FITTED_LOG_LIKELIHOOD, 0.001);
    double off = 0;   // summed over the positions, per mille
    for (const auto& [key, s] : bands) {
        for (int k = 0; k < 3; k++) off += std::abs(s.model[k] - s.seen[k]);
    }
    EXPECT_LT(off / 3 / data.size(), 20) << "per mille off, on average over " << bands.size() << " bands";
    ASSERT_GE(level.n, 1000u);
    EXPECT_NEAR(level.model[1] / level.n, level.seen[1] / level.n, 50) << level.n << " level positions";
}
