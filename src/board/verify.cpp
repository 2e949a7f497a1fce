// The board's consistency check (see verify.h).
#include "board/verify.h"

#include "board/castling.h"
#include "board/keys.h"
#include "board/movegen.h"
#include "base/util.h"

static const char MODULE[] = "verify";

// The bitboards, the mailbox and the kings against each other.
static const char* placement_fault(const Board* b) {
    Bitboard seen = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        Bitboard all = 0;
        for (int t = PAWN; t <= KING; t++) {
            const Bitboard set = b->pieces[c][t];
            if (set & seen) return "two pieces on one square";
            seen |= set;
            all |= set;
        }
        if (b->pieces[c][ALL] != all) return "colour bitboard";
        if (b->pieces[c][DIAG] != (b->pieces[c][BISHOP] | b->pieces[c][QUEEN])) return "diagonal sliders";
        if (b->pieces[c][STRAIGHT] != (b->pieces[c][ROOK] | b->pieces[c][QUEEN])) return "straight sliders";
        if (popcount(b->pieces[c][KING]) != 1) return "king count";
        if (b->king_sq[c] != lsb(b->pieces[c][KING])) return "king square";
    }
    if (b->occupied != seen) return "occupancy";
    // The type boards are disjoint and cover the occupied squares, so each
    // square's mailbox entry only has to name a board that holds it.
    for (int s = 0; s < NUM_SQUARES; s++) {
        const int t = b->mailbox[s];
        if (t < 0 || t > KING) return "mailbox";
        const Bitboard holders = t == 0 ? ~b->occupied : b->pieces[WHITE][t] | b->pieces[BLACK][t];
        if (!(holders & bit(s))) return "mailbox";
    }
    return nullptr;
}

// Material and phase counted again from the bitboards.
static const char* material_fault(const Board* b) {
    int phase = max_phase;
    for (int c = WHITE; c <= BLACK; c++) {
        int material = 0;
        for (int t = KNIGHT; t <= QUEEN; t++) {
            const int n = popcount(b->pieces[c][t]);
            material += n * piece_value[t];
            phase -= n * phase_weight[t];
        }
        if (b->material[c] != material) return "material";
    }
    if (b->phase != phase) return "phase";
    return nullptr;
}

// The position key and the pawn key drawn again from the pieces, the
// rights, the en-passant square and the side to move.
static const char* key_fault(const Board* b) {
    const PositionRecord* r = b->posp;
    uint64_t pawn_key = 0, key = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        for (int t = PAWN; t <= KING; t++) {
            for (Bitboard set = b->pieces[c][t]; set;) {
                const uint64_t k = piece_key[c][t][pop_lsb(&set)];
                key ^= k;
                if (t == PAWN) pawn_key ^= k;
            }
        }
        for (int wing = KINGSIDE; wing <= QUEENSIDE; wing++) {
            if (r->castle & castle_rights[c][wing]) {
                key ^= castling_right_key(c, wing, b->castling.rook_from[c][wing]);
            }
        }
    }
    if (r->ep_sq) key ^= ep_key[r->ep_sq];
    if (b->side == BLACK) key ^= side_key;
    if (r->pawn_key != pawn_key) return "pawn key";
    if (r->key != key) return "position key";
    return nullptr;
}

// The castling set-up of every right held: its king and rook on the back
// rank, the rook on that wing's side of the king, and what castling needs
// worked out again from the two squares.
static const char* castling_fault(const Board* b) {
    const PositionRecord* r = b->posp;
    const Castling& g = b->castling;
    for (int c = WHITE; c <= BLACK; c++) {
        const int back_row = sq_row(king_home[c]);
        for (int wing = KINGSIDE; wing <= QUEENSIDE; wing++) {
            if (!(r->castle & castle_rights[c][wing])) continue;
            const int king = g.king_from[c], rook = g.rook_from[c][wing];
            if (king < 0 || king >= NUM_SQUARES || rook < 0 || rook >= NUM_SQUARES || sq_row(king) != back_row ||
                sq_row(rook) != back_row || (wing == KINGSIDE) != (sq_file(rook) > sq_file(king))) {
                return "castling set-up";
            }
            Castling fresh = g;
            set_castling_right(&fresh, c, wing, king, rook);
            if (fresh.empty[c][wing] != g.empty[c][wing] || fresh.safe[c][wing] != g.safe[c][wing] ||
                fresh.behind[c][wing] != g.behind[c][wing] || fresh.key[c][wing] != g.key[c][wing]) {
                return "castling set-up";
            }
        }
    }
    return nullptr;
}

// The record's rights, en-passant square, counters and check flag.
static const char* record_fault(const Board* b) {
    const PositionRecord* r = b->posp;
    for (int c = WHITE; c <= BLACK; c++) {
        for (int wing = KINGSIDE; wing <= QUEENSIDE; wing++) {
            if (!(r->castle & castle_rights[c][wing])) continue;
            // A right lives only while its king and its rook stand at home.
            if (b->king_sq[c] != b->castling.king_from[c] ||
                !(b->pieces[c][ROOK] & bit(b->castling.rook_from[c][wing]))) {
                return "castling right without its king or rook";
            }
        }
    }
    if (r->castle & ~(uint32_t)(CASTLE_WK | CASTLE_WQ | CASTLE_BK | CASTLE_BQ)) return "castling bits";
    if (r->ep_sq != 0) {
        // The square a pawn of the side not to move has just passed.
        const int passed_row = b->side == WHITE ? sq_row(A6) : sq_row(A3);
        if (r->ep_sq < 0 || r->ep_sq >= NUM_SQUARES || sq_row(r->ep_sq) != passed_row) return "en-passant square";
    }
    if (r->fifty < 0) return "fifty-move counter";
    if ((r->in_check != 0) != king_attacked(b)) return "check flag";
    return nullptr;
}

const char* board_fault(const Board* b) {
    ASSERT(b != NULL);
    if (b->ply < 0 || b->ply >= MAX_RECORDS || b->posp != &b->pos[b->ply]) return "record pointer";
    // pos[0] is a White turn: the stack's parity is the side to move.
    if (b->ply_base < 0 || b->ply_base % 2 != 0) return "game ply base";
    if (b->side != WHITE && b->side != BLACK) return "side to move";
    const char* fault = placement_fault(b);
    if (fault == nullptr) fault = castling_fault(b);
    if (fault == nullptr) fault = material_fault(b);
    if (fault == nullptr) fault = key_fault(b);
    if (fault == nullptr) fault = record_fault(b);
    return fault;
}

void verify_board(const Board* board, const char* where) {
    const char* fault = board_fault(board);
    if (fault == nullptr) return;
    fatal_msg("Board check failed after %s (ply %d, move %08x): %s", where, board->ply, (unsigned)board->posp->move,
              fault);
}
