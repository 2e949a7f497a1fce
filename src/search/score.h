// The search's score scale, shared by the table, the searches and whoever
// reads their scores: centipawns from the side to move, mates near VAL_INF
// counted in plies from the root.
#pragma once

constexpr int VAL_INF = 30000;
// Scores beyond it (either sign) are mates.
constexpr int VAL_MATE_BAND = 29744;
// Scores beyond it (mates and bitbase results) are stored in the table
// relative to the node instead of the root.
constexpr int VAL_ADJUST = 5000;
constexpr int VAL_DRAW = 0;
// What a stopped search returns: never a score, always discarded.
constexpr int VAL_ABORTED = -32767;

// Moves to mate for a score beyond the mate band: N when the side to move
// mates in N moves, -N when it is mated in N, 0 for any other score. A
// score of VAL_INF - p mates after p plies, one of p - VAL_INF is mated
// after p.
inline int mate_in_moves(int score) {
    if (score > VAL_MATE_BAND) return (VAL_INF - score + 1) / 2;
    if (score < -VAL_MATE_BAND) return -((VAL_INF + score) / 2);
    return 0;
}
