// The win/draw/loss model: what a search score means for the game's result,
// as the engine's own games at 10 s + 0.1 s have shown it (the fit and its
// data are in bench/wdl/). The side to move wins with a chance that rises
// with the score along a logistic curve, whose midpoint and steepness
// depend on how far the game has gone (its move number: the longer a game
// stays level, the likelier a draw, and the more a lead must grow to win),
// and loses with the chance the same curve gives the opponent: the model is
// symmetric, a score and its negation swap the wins and the losses.
#pragma once

// Chances of the side to move in per mille: each 0 to WDL_PER_MILLE, the
// three summing to it.
constexpr int WDL_PER_MILLE = 1000;

struct Wdl {
    int win;
    int draw;
    int loss;
};

// The move number the model holds at beyond (and 1 below 1): few games of
// the fit went longer.
constexpr int WDL_LAST_MOVE = 120;

// The chances for a search score (score.h: from the side to move) in a
// position of move number `move_number` (fullmove_number of the board). A
// mate, and a bitbase win or loss (beyond VAL_ADJUST), is certain:
// WDL_PER_MILLE/0/0 or 0/0/WDL_PER_MILLE.
Wdl score_to_wdl(int score, int move_number);
