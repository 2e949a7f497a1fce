// Strictly legal move generation with the check flag on every move, and the
// attack queries the rules need.
#pragma once

#include "board/board.h"

struct MoveGenInfo {
    int32_t from;
    int32_t to;
    int32_t ep_sq;   // square of the pawn an en-passant capture removes
    int32_t promotion;
    int32_t castle_side;      // -1 none, KINGSIDE, QUEENSIDE
    uint64_t rook_checks;     // rook_attacks from the enemy king
    uint64_t bishop_checks;   // bishop_attacks from the enemy king
    uint64_t pinned;          // own pieces pinned against the own king
    uint64_t discoverers;     // own pieces shielding an own slider from the enemy king
    uint64_t target;          // allowed destinations
};

// All legal moves of the side to move.
void gen_moves(Board* board, MoveList* list);
// Legal moves of one piece type (1..6) to one square; used by notation.
void gen_pc_moves(Board* board, MoveList* list, int type, int to);
// Legal captures (with capture-promotions and en passant); side not in check.
void gen_captures(Board* board, MoveList* list);
// Number of legal moves, without building a list (perft's last ply).
int count_moves(const Board* board);

// True when the list holds the move.
inline bool move_in_list(const MoveList* list, Move move) {
    for (int i = 0; i < list->nmoves; i++) {
        if (list->move[i] == move) return true;
    }
    return false;
}

// True when the move is one of the legal moves of the board (never the null
// move); for moves from outside the generator, such as table moves.
inline bool is_legal_move(Board* board, Move move) {
    if (move == NULLMOVE) return false;
    MoveList list;
    gen_moves(board, &list);
    return move_in_list(&list, move);
}

void init_gen_info(const Board* board, MoveGenInfo* info);

// True when the move, made by the side to move, gives check.
bool move_is_check(const Board* board, const MoveGenInfo* info, Move move);
// True when the king of the side to move is attacked (the enemy king aside).
bool king_attacked(const Board* board);
// Every square colour c attacks, seen through the other colour's king.
Bitboard attack_map(const Board* board, int c);
