// Making and unmaking moves and null moves (see makemove.h).
#include "board/makemove.h"

#include "board/keys.h"
#include "board/verify.h"

static void update_sliders(Board* b, int c) {
    b->pieces[c][DIAG] = b->pieces[c][BISHOP] | b->pieces[c][QUEEN];
    b->pieces[c][STRAIGHT] = b->pieces[c][ROOK] | b->pieces[c][QUEEN];
}

// A rook leaving or taken on the start square of a right of colour c ends
// that right, so that no other rook arriving there later can castle; the
// right's key leaves the position key with it.
static void drop_rook_right(const Castling* castling, uint32_t* castle, uint64_t* key, int c, int sq) {
    for (int wing = KINGSIDE; wing <= QUEENSIDE; wing++) {
        if (sq == castling->rook_from[c][wing] && (*castle & castle_rights[c][wing])) {
            *castle &= ~castle_rights[c][wing];
            *key ^= castling->key[c][wing];
            return;
        }
    }
}

// A king move ends both rights of its colour.
static void drop_king_rights(const Castling* castling, uint32_t* castle, uint64_t* key, int c) {
    if (*castle & colour_rights[c]) {
        if (*castle & castle_rights[c][KINGSIDE]) *key ^= castling->key[c][KINGSIDE];
        if (*castle & castle_rights[c][QUEENSIDE]) *key ^= castling->key[c][QUEENSIDE];
        *castle &= ~colour_rights[c];
    }
}

// Takes the king and the rook off their squares before putting them on
// theirs, since in Chess960 the squares may coincide: the king may stay
// where it is, or land where the rook stood, and the rook where the king
// stood.
static void move_castling_pieces(Board* b, int c, int king_from, int king_to, int rook_from, int rook_to) {
    b->mailbox[king_from] = 0;
    b->mailbox[rook_from] = 0;
    b->mailbox[king_to] = KING;
    b->mailbox[rook_to] = ROOK;
    const Bitboard king_bb = bit(king_from) ^ bit(king_to), rook_bb = bit(rook_from) ^ bit(rook_to);
    b->pieces[c][KING] ^= king_bb;
    b->pieces[c][ROOK] ^= rook_bb;
    b->pieces[c][ALL] ^= king_bb ^ rook_bb;
    b->pieces[c][STRAIGHT] ^= rook_bb;
    b->occupied = b->pieces[c][ALL] | b->pieces[c ^ 1][ALL];
    b->king_sq[c] = king_to;
}

// Castling: the king from its start square to its destination, the rook of
// that wing's right to its own; both of the side's rights end.
static void make_castling(Board* b, Move move) {
    const int c = b->side;
    const int from = move_from(move), to = move_to(move);
    const int wing = castling_wing(move);
    const int rook_from = b->castling.rook_from[c][wing], rook_to = castle_rook_to[c][wing];

    PositionRecord* prev = b->posp;
    PositionRecord* r = prev + 1;
    *r = *prev;
    b->posp = r;
    r->move = move;
    r->in_check = (move & CHECK_FLAG) ? 1 : 0;
    r->fifty = prev->fifty + 1;

    uint64_t key = r->key ^ piece_key[c][KING][from] ^ piece_key[c][KING][to] ^ piece_key[c][ROOK][rook_from] ^
                   piece_key[c][ROOK][rook_to];
    if (r->ep_sq) {
        key ^= ep_key[r->ep_sq];
        r->ep_sq = 0;
    }
    drop_king_rights(&b->castling, &r->castle, &key, c);
    move_castling_pieces(b, c, from, to, rook_from, rook_to);
    r->key = key ^ side_key;
    b->side = c ^ 1;
    b->ply += 1;
    CHECK_BOARD(b, "make_move");
}

static void unmake_castling(Board* b, Move move) {
    const int c = b->side ^ 1;
    const int wing = castling_wing(move);
    move_castling_pieces(b, c, move_to(move), move_from(move), castle_rook_to[c][wing], b->castling.rook_from[c][wing]);
    b->side = c;
    b->posp -= 1;
    b->ply -= 1;
    CHECK_BOARD(b, "unmake_move");
}

void make_move(Board* b, Move move) {
    if (move & CASTLING_FLAG) {
        make_castling(b, move);
        return;
    }
    const int c = b->side, o = c ^ 1;
    const int from = move_from(move), to = move_to(move);
    const int t = move_piece(move), x = move_capture(move), p = move_promotion(move);
    const int e = move_ep_sq(move);

    PositionRecord* prev = b->posp;
    PositionRecord* r = prev + 1;
    *r = *prev;
    b->posp = r;
    r->move = move;
    r->in_check = (move & CHECK_FLAG) ? 1 : 0;
    // Only pawn moves and captures are irreversible for the fifty-move rule.
    r->fifty = (t == PAWN || x != 0) ? 0 : prev->fifty + 1;

    uint64_t key = r->key ^ piece_key[c][t][from];
    if (r->ep_sq) {
        key ^= ep_key[r->ep_sq];
        r->ep_sq = 0;
    }

    const Bitboard from_bb = bit(from), to_bb = bit(to);
    if (t == PAWN) {
        b->pieces[c][PAWN] ^= from_bb;
        r->pawn_key ^= piece_key[c][PAWN][from];
        if (p) {
            b->mailbox[to] = p;
            b->pieces[c][p] ^= to_bb;
            b->material[c] += piece_value[p];
            b->phase -= phase_weight[p];
            key ^= piece_key[c][p][to];
        } else {
            b->mailbox[to] = PAWN;
            b->pieces[c][PAWN] ^= to_bb;
            key ^= piece_key[c][PAWN][to];
            r->pawn_key ^= piece_key[c][PAWN][to];
        }
        if (e) {
            b->mailbox[e] = 0;
            b->pieces[o][PAWN] ^= bit(e);
            b->pieces[o][ALL] ^= bit(e);
            key ^= piece_key[o][PAWN][e];
            r->pawn_key ^= piece_key[o][PAWN][e];
        }
        if (to - from == (c == WHITE ? -2 * ROW_STEP : 2 * ROW_STEP)) {
            // A double step: the en-passant square is the one it passed.
            r->ep_sq = c == WHITE ? to + ROW_STEP : to - ROW_STEP;
            key ^= ep_key[r->ep_sq];
        }
    } else {
        b->mailbox[to] = t;
        b->pieces[c][t] ^= from_bb | to_bb;
        if (t == KING) {
            drop_king_rights(&b->castling, &r->castle, &key, c);
            b->king_sq[c] = to;
        } else if (t == ROOK) {
            drop_rook_right(&b->castling, &r->castle, &key, c, from);
        }
        key ^= piece_key[c][t][to];
    }

    b->pieces[c][ALL] ^= from_bb | to_bb;
    b->mailbox[from] = 0;

    if (x && !e) {
        b->pieces[o][x] ^= to_bb;
        b->pieces[o][ALL] ^= to_bb;
        if (x == PAWN) {
            r->pawn_key ^= piece_key[o][PAWN][to];
        } else {
            b->material[o] -= piece_value[x];
            b->phase += phase_weight[x];
        }
        key ^= piece_key[o][x][to];
        // A rook taken on its start square takes its castling right with it.
        if (x == ROOK) drop_rook_right(&b->castling, &r->castle, &key, o, to);
        update_sliders(b, o);
    }

    update_sliders(b, c);
    b->occupied = b->pieces[c][ALL] | b->pieces[o][ALL];
    r->key = key ^ side_key;
    b->side = o;
    b->ply += 1;
    CHECK_BOARD(b, "make_move");
}

void unmake_move(Board* b) {
    const Move move = b->posp->move;
    if (move & CASTLING_FLAG) {
        unmake_castling(b, move);
        return;
    }
    const int c = b->side ^ 1, o = b->side;
    const int from = move_from(move), to = move_to(move);
    const int t = move_piece(move), x = move_capture(move), p = move_promotion(move);
    const int e = move_ep_sq(move);
    const Bitboard from_bb = bit(from), to_bb = bit(to);

    if (t == PAWN) {
        b->pieces[c][PAWN] ^= from_bb;
        if (p) {
            b->pieces[c][p] ^= to_bb;
            b->material[c] -= piece_value[p];
            b->phase += phase_weight[p];
        } else {
            b->pieces[c][PAWN] ^= to_bb;
        }
        if (e) {
            b->mailbox[e] = PAWN;
            b->pieces[o][PAWN] ^= bit(e);
            b->pieces[o][ALL] ^= bit(e);
        }
    } else {
        b->pieces[c][t] ^= from_bb | to_bb;
        if (t == KING) b->king_sq[c] = from;
    }

    b->pieces[c][ALL] ^= from_bb | to_bb;
    b->mailbox[from] = t;

    if (x && !e) {
        b->mailbox[to] = x;
        b->pieces[o][x] ^= to_bb;
        b->pieces[o][ALL] ^= to_bb;
        if (x != PAWN) {
            b->material[o] += piece_value[x];
            b->phase -= phase_weight[x];
        }
        update_sliders(b, o);
    } else {
        b->mailbox[to] = 0;
    }

    update_sliders(b, c);
    b->occupied = b->pieces[c][ALL] | b->pieces[o][ALL];
    b->side = c;
    b->posp -= 1;
    b->ply -= 1;
    CHECK_BOARD(b, "unmake_move");
}

void make_null_move(Board* b) {
    PositionRecord* r = b->posp + 1;
    *r = *b->posp;
    b->posp = r;
    r->move = NULLMOVE;
    r->fifty = 0;
    r->key ^= side_key;
    if (r->ep_sq) {
        r->key ^= ep_key[r->ep_sq];
        r->ep_sq = 0;
    }
    b->side ^= 1;
    b->ply += 1;
    CHECK_BOARD(b, "make_null_move");
}

// The position key that make_move(b, move) would leave, computed without
// touching the board: the search uses it to start loading a child's table
// entry long before it plays the move.
uint64_t key_after_move(const Board* b, Move move) {
    const int c = b->side, o = c ^ 1;
    const int from = move_from(move), to = move_to(move);
    const int t = move_piece(move), x = move_capture(move), p = move_promotion(move);
    const int e = move_ep_sq(move);
    const PositionRecord* r = b->posp;

    uint64_t key = r->key ^ side_key ^ piece_key[c][t][from] ^ piece_key[c][p ? p : t][to];
    if (r->ep_sq) key ^= ep_key[r->ep_sq];
    uint32_t castle = r->castle;
    if (t == PAWN) {
        if (e) key ^= piece_key[o][PAWN][e];
        if (to - from == (c == WHITE ? -2 * ROW_STEP : 2 * ROW_STEP)) {
            key ^= ep_key[c == WHITE ? to + ROW_STEP : to - ROW_STEP];
        }
    } else if (t == KING) {
        drop_king_rights(&b->castling, &castle, &key, c);
        if (move & CASTLING_FLAG) {
            // The king's keys above cancel when it stays on its square.
            const int wing = castling_wing(move);
            key ^= piece_key[c][ROOK][b->castling.rook_from[c][wing]] ^ piece_key[c][ROOK][castle_rook_to[c][wing]];
        }
    } else if (t == ROOK) {
        drop_rook_right(&b->castling, &castle, &key, c, from);
    }
    if (x && !e) {
        key ^= piece_key[o][x][to];
        if (x == ROOK) drop_rook_right(&b->castling, &castle, &key, o, to);
    }
    return key;
}

// The position key that make_null_move(b) would leave.
uint64_t key_after_null_move(const Board* b) {
    const PositionRecord* r = b->posp;
    return r->ep_sq ? r->key ^ side_key ^ ep_key[r->ep_sq] : r->key ^ side_key;
}

void unmake_null_move(Board* b) {
    b->side ^= 1;
    b->posp -= 1;
    b->ply -= 1;
    CHECK_BOARD(b, "unmake_null_move");
}
