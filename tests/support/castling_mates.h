// Positions whose only mate in one is a castling of Chess960's rules, set
// up from file letters in a standard game: both colours, both wings, the
// king staying on its square (g1g1 as the king's move to its destination)
// and going where a plain king step goes too (b1c1). A castling read or
// written as any other move is no mate, so the game's result, or a search
// that finds no move after it, tells which move a text named.
#pragma once

struct CastlingMate {
    const char* fen;
    const char* castling;   // the king taking its own rook
    const char* san;        // "O-O" or "O-O-O"
    const char* king_to;    // the king's move to its destination
    bool king_to_castles;   // that text castles too: no king step has its squares
    const char* result;     // the result line the mate ends the game with
};

inline constexpr CastlingMate CASTLING_MATES[] = {
    // clang-format off
    {"4rkr1/4p1p1/8/8/2B5/8/8/6KR w H - 0 1", "g1h1", "O-O", "g1g1", true, "1-0 {White mates}"},
    {"4rkr1/4p1p1/8/8/2B5/8/8/5K1R w H - 0 1", "f1h1", "O-O", "f1g1", false, "1-0 {White mates}"},
    {"2rkr3/2p1p3/8/1B6/8/8/8/RK6 w A - 0 1", "b1a1", "O-O-O", "b1c1", false, "1-0 {White mates}"},
    {"2rkr3/2p1p3/8/1B6/8/8/8/R2K4 w A - 0 1", "d1a1", "O-O-O", "d1c1", false, "1-0 {White mates}"},
    {"2rkr3/2p1p3/8/1B6/8/8/8/1RK5 w B - 0 1", "c1b1", "O-O-O", "c1c1", true, "1-0 {White mates}"},
    {"6kr/8/8/2b5/8/8/4P1P1/4RKR1 b h - 0 1", "g8h8", "O-O", "g8g8", true, "0-1 {Black mates}"},
    {"5k1r/8/8/2b5/8/8/4P1P1/4RKR1 b h - 0 1", "f8h8", "O-O", "f8g8", false, "0-1 {Black mates}"},
    {"rk6/8/8/8/1b6/8/2P1P3/2RKR3 b a - 0 1", "b8a8", "O-O-O", "b8c8", false, "0-1 {Black mates}"},
    {"r2k4/8/8/8/1b6/8/2P1P3/2RKR3 b a - 0 1", "d8a8", "O-O-O", "d8c8", false, "0-1 {Black mates}"},
    {"1rk5/8/8/8/1b6/8/2P1P3/2RKR3 b b - 0 1", "c8b8", "O-O-O", "c8c8", true, "0-1 {Black mates}"},
    // clang-format on
};
