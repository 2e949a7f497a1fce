// Long games for the tests that reach the end of the record stack through
// the game flow, which ends a game at a repetition or the fifty-move rule.
#pragma once

#include <string>
#include <vector>

// A start position for drawless_game: kings, rooks and eight pawns a side,
// the pawns facing each other, with room for a few thousand plies.
extern const char DRAWLESS_START[];

// Up to `plies` legal moves from `fen` in coordinate notation after which the
// game is not over by any rule: no capture, check, castling or promotion, no
// position twice since the last pawn move, a pawn move before the fifty-move
// rule, a reply always left. Fewer when the position runs out of such moves.
std::vector<std::string> drawless_game(const char* fen, int plies);
