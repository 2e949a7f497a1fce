// The node searches: the main alpha-beta search of a node to a depth, and
// the quiescence search at its leaves; both search the board of the search
// thread they run on (search/search_thread.h) from the root the root search
// has set up, and both return VAL_ABORTED once the search is stopped. The
// root search (root.h) calls them.
#pragma once

#include <cstring>

#include "board/attack.h"
#include "board/board.h"
#include "search/result.h"
#include "search/score.h"
#include "search/search_thread.h"

int search(SearchThread* thread, int alpha, int beta, int depth, int pv_node, PvLine* pv);
int qsearch(SearchThread* thread, int alpha, int beta, int qdepth);

// A pawn move to its seventh rank (neither colour's pawns can reach the
// other colour's seventh rank, so both rows can be tested together): such
// a move, like a check, is searched a ply deeper, at the root too.
inline bool is_seventh_rank_push(Move m) {
    if (move_piece(m) != PAWN) return false;
    return (bit(move_to(m)) & (promo_from_rows[WHITE] | promo_from_rows[BLACK])) != 0;
}

// The line of a node: its move followed by the child's line.
inline void set_line(PvLine* line, Move m, const PvLine* child) {
    line->moves[0] = m;
    std::memcpy(line->moves + 1, child->moves, sizeof(Move) * child->count);
    line->count = child->count + 1;
}
