// The win/draw/loss model.
#include "search/wdl.h"

#include <algorithm>
#include <cmath>

#include "search/score.h"

// The win chance is 1 / (1 + exp(-(score - midpoint) / scale)), scores in
// the engine's units. With t = move number / WDL_LAST_MOVE (the move number
// held within 1..WDL_LAST_MOVE) the midpoint is a quadratic in t and the
// scale a line: a level game draws more and more often as it goes on, and
// a lead must grow ever larger to win. Fitted by maximum likelihood with
// bench/wdl/fit.py (model "move2a") on bench/wdl/positions.csv: 49,816
// positions from 400 games of the engine against itself at 10 s + 0.1 s,
// where the move number predicted the results of the games left out of a
// fit better than the material did (bench/wdl/README.md).
static constexpr double MIDPOINT_CONSTANT = 53.221;
static constexpr double MIDPOINT_LINEAR = 38.890;
static constexpr double MIDPOINT_QUADRATIC = 527.172;
static constexpr double SCALE_CONSTANT = 48.044;
static constexpr double SCALE_LINEAR = 37.270;

static constexpr double midpoint_at(double t) {
    return MIDPOINT_CONSTANT + (MIDPOINT_LINEAR + MIDPOINT_QUADRATIC * t) * t;
}
static constexpr double scale_at(double t) {
    return SCALE_CONSTANT + SCALE_LINEAR * t;
}

// A midpoint below 0 would make the two chances overlap (a draw chance
// below 0), a scale of 0 or less turn the curve round.
static constexpr bool in_domain_at_every_move() {
    for (int m = 1; m <= WDL_LAST_MOVE; m++) {
        const double t = static_cast<double>(m) / WDL_LAST_MOVE;
        if (midpoint_at(t) < 0 || scale_at(t) <= 0) return false;
    }
    return true;
}
static_assert(in_domain_at_every_move(), "a midpoint of 0 or more and a scale above 0 at every move number");

// The chance of the side to move winning, in per mille, not rounded.
static double win_per_mille(double score, double midpoint, double scale) {
    return WDL_PER_MILLE / (1.0 + std::exp(-(score - midpoint) / scale));
}

Wdl score_to_wdl(int score, int move_number) {
    if (score > VAL_ADJUST) return {WDL_PER_MILLE, 0, 0};
    if (score < -VAL_ADJUST) return {0, 0, WDL_PER_MILLE};
    const double t = static_cast<double>(std::clamp(move_number, 1, WDL_LAST_MOVE)) / WDL_LAST_MOVE;
    const double midpoint = midpoint_at(t);
    const double scale = scale_at(t);
    int win = static_cast<int>(std::lround(win_per_mille(score, midpoint, scale)));
    int loss = static_cast<int>(std::lround(win_per_mille(-score, midpoint, scale)));
    // Both rounded up with next to no draw chance left: the smaller one
    // gives way, so that the three sum to WDL_PER_MILLE and a score and its
    // negation still mirror each other.
    if (win + loss > WDL_PER_MILLE) {
        if (win < loss) {
            win = WDL_PER_MILLE - loss;
        } else {
            loss = WDL_PER_MILLE - win;
        }
    }
    return {win, WDL_PER_MILLE - win - loss, loss};
}
