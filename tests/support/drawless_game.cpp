#include "drawless_game.h"

#include <cstdint>
#include <memory>
#include <set>

#include "board/board.h"
#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "base/util.h"
#include "notation/notation.h"
#include "test_tables.h"

const char DRAWLESS_START[] = "r3k3/pppppppp/8/8/8/8/PPPPPPPP/R3K3 w - - 0 1";

namespace {

// Half-moves without a pawn move after which the next move is a pawn move,
// well before the fifty-move rule.
const int PAWN_MOVE_DUE = 80;

bool quiet_move(Move m) {
    return !move_capture(m) && !(m & CHECK_FLAG) && !move_is_castling(m) && !move_promotion(m);
}

}   // namespace

std::vector<std::string> drawless_game(const char* fen, int plies) {
    init_test_tables();
    auto board = std::make_unique<Board>();
    Board* b = board.get();
    std::vector<std::string> moves;
    if (fen_to_board(b, fen) != 0) return moves;
    // The positions since the last pawn move: none may come again.
    std::set<uint64_t> seen = {b->posp->key};
    while (static_cast<int>(moves.size()) < plies && b->ply < MAX_RECORDS - 2) {
        MoveList list;
        gen_moves(b, &list);
        const bool pawn_due = b->posp->fifty >= PAWN_MOVE_DUE;
        Move chosen = NULLMOVE;
        // First the kind of move that is due, then the other; the list is
        // entered at a different move each ply, so that the pieces wander.
        for (int pass = 0; pass < 2 && chosen == NULLMOVE; pass++) {
            const bool pawn_pass = (pass == 0) == pawn_due;
            for (int i = 0; i < list.nmoves && chosen == NULLMOVE; i++) {
                const Move m = list.move[(i + moves.size() * 7) % list.nmoves];
                if (!quiet_move(m) || (move_piece(m) == PAWN) != pawn_pass) continue;
                make_move(b, m);
                MoveList replies;
                gen_moves(b, &replies);
                const bool fresh = move_piece(m) == PAWN || seen.count(b->posp->key) == 0;
                unmake_move(b);
                if (fresh && replies.nmoves > 0) chosen = m;
            }
        }
        if (chosen == NULLMOVE) break;
        if (move_piece(chosen) == PAWN) seen.clear();
        make_move(b, chosen);
        if (b->posp->fifty >= FIFTY_MOVE_PLIES) break;
        seen.insert(b->posp->key);
        char text[TEXT_SIZE];
        move_to_str(chosen, text);
        moves.push_back(text);
    }
    return moves;
}
