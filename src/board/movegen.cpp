#include "board/movegen.h"

#include "board/attack.h"
#include "base/util.h"

[[maybe_unused]] static const char MODULE[] = "movegen";

// Pieces of `own` standing alone between `from` and a slider of `snipers`.
static inline Bitboard blockers(Bitboard snipers, int from, Bitboard occ, Bitboard own) {
    Bitboard result = 0;
    while (snipers) {
        const int s = pop_lsb(&snipers);
        const Bitboard b = between[from][s] & occ & ~bit(s);
        if (b && !(b & (b - 1)) && (b & own)) result |= b;
    }
    return result;
}

// Own pieces pinned against the own king.
static inline Bitboard pinned_pieces(const Board* board) {
    const int c = board->side, o = c ^ 1, K = board->king_sq[c];
    return blockers((bishop_lines[K] & board->pieces[o][DIAG]) | (rook_lines[K] & board->pieces[o][STRAIGHT]), K,
                    board->occupied, board->pieces[c][ALL]);
}

void init_gen_info(const Board* board, MoveGenInfo* info) {
    const int c = board->side, o = c ^ 1;
    const int E = board->king_sq[o];
    const Bitboard occ = board->occupied, own = board->pieces[c][ALL];
    info->bishop_checks = bishop_attacks(E, occ);
    info->rook_checks = rook_attacks(E, occ);
    info->pinned = pinned_pieces(board);
    info->discoverers = blockers(
        (bishop_lines[E] & board->pieces[c][DIAG]) | (rook_lines[E] & board->pieces[c][STRAIGHT]), E, occ, own);
}

// Whether castling gives check, from the position it leaves: the rook on its
// destination, or a slider of the side whose line the king or the rook has
// left (the king never gives check).
static bool castling_gives_check(const Board* board, Move move) {
    const int c = board->side, E = board->king_sq[c ^ 1];
    const int wing = castling_wing(move);
    const int rook_from = board->castling.rook_from[c][wing], rook_to = castle_rook_to[c][wing];
    const Bitboard occ =
        (board->occupied & ~bit(move_from(move)) & ~bit(rook_from)) | bit(move_to(move)) | bit(rook_to);
    const Bitboard straight = (board->pieces[c][STRAIGHT] & ~bit(rook_from)) | bit(rook_to);
    return (rook_attacks(E, occ) & straight) || (bishop_attacks(E, occ) & board->pieces[c][DIAG]);
}

// The check test of every generated move, inlined into the generator.
__attribute__((always_inline)) static inline bool gives_check(const Board* board, const MoveGenInfo* info, Move move) {
    const int c = board->side;
    const int E = board->king_sq[c ^ 1];
    const int from = move_from(move), to = move_to(move);
    const Bitboard from_bb = bit(from), to_bb = bit(to);
    switch (move_piece(move)) {
    case KNIGHT: return (knight_attacks[to] & bit(E)) || (info->discoverers & from_bb);
    case BISHOP: return (info->bishop_checks & to_bb) || (info->discoverers & from_bb);
    case ROOK: return (info->rook_checks & to_bb) || (info->discoverers & from_bb);
    case QUEEN: return ((info->bishop_checks | info->rook_checks) & to_bb) != 0;
    case KING:
        if (move & CASTLING_FLAG) return castling_gives_check(board, move);
        return (info->discoverers & from_bb) && !(ray[E][from] & to_bb);
    case PAWN: {
        const int p = move_promotion(move);
        if (!p && (pawn_attacks[c][to] & bit(E))) return true;
        if ((info->discoverers & from_bb) && !(ray[E][from] & to_bb)) return true;
        if (move_ep_sq(move)) {
            const Bitboard O = (board->occupied & ~from_bb & ~bit(move_ep_sq(move))) | to_bb;
            return (bishop_attacks(E, O) & board->pieces[c][DIAG]) || (rook_attacks(E, O) & board->pieces[c][STRAIGHT]);
        }
        if (p) {
            const Bitboard O = board->occupied & ~from_bb;
            switch (p) {
            case KNIGHT: return (knight_attacks[to] & bit(E)) != 0;
            case BISHOP: return (bishop_attacks(to, O) & bit(E)) != 0;
            case ROOK: return (rook_attacks(to, O) & bit(E)) != 0;
            case QUEEN: return (queen_attacks(to, O) & bit(E)) != 0;
            default: return false;
            }
        }
        return false;
    }
    default: fatal_msg("move_is_check: invalid piece type");
    }
}

bool move_is_check(const Board* board, const MoveGenInfo* info, Move move) {
    return gives_check(board, info, move);
}

bool king_attacked(const Board* board) {
    const int c = board->side, o = c ^ 1, K = board->king_sq[c];
    const Bitboard occ = board->occupied;
    return (pawn_attacks[c][K] & board->pieces[o][PAWN]) || (knight_attacks[K] & board->pieces[o][KNIGHT]) ||
           (bishop_attacks(K, occ) & board->pieces[o][DIAG]) || (rook_attacks(K, occ) & board->pieces[o][STRAIGHT]);
}

static inline Bitboard pawn_attack_set(Bitboard pawns, int c) {
    if (c == WHITE) return ((pawns >> 9) & NOT_FILE_H) | ((pawns >> 7) & NOT_FILE_A);
    return ((pawns << 7) & NOT_FILE_H) | ((pawns << 9) & NOT_FILE_A);
}

// Squares colour c attacks over occupancy `occ`.
static inline Bitboard attacks_of(const Board* board, int c, Bitboard occ) {
    Bitboard map = pawn_attack_set(board->pieces[c][PAWN], c) | king_attacks[board->king_sq[c]];
    for (Bitboard b = board->pieces[c][KNIGHT]; b;) map |= knight_attacks[pop_lsb(&b)];
    for (Bitboard b = board->pieces[c][DIAG]; b;) map |= bishop_attacks(pop_lsb(&b), occ);
    for (Bitboard b = board->pieces[c][STRAIGHT]; b;) map |= rook_attacks(pop_lsb(&b), occ);
    return map;
}

Bitboard attack_map(const Board* board, int c) {
    return attacks_of(board, c, board->occupied & ~bit(board->king_sq[c ^ 1]));
}

namespace {

// The generator is written once and instantiated twice: LIST builds the
// move list with check flags, COUNT only counts the moves (perft's last ply).
enum GenMode { LIST, COUNT };

template <GenMode M>
struct Gen {
    const Board* board;
    MoveGenInfo* info;
    MoveList* list;
    int count;
    int c, o, K;
    // The king destinations of the castling moves wanted (gen_pc_moves asks
    // for one square, which in Chess960 may hold the castling rook itself).
    Bitboard castling_to;

    void add(int from, int to, int promotion, int ep) {
        if (M == COUNT) {
            count++;
            return;
        }
        const int x = ep ? PAWN : board->mailbox[to];
        Move move = make_move_code(from, to, board->mailbox[from], x, promotion, ep);
        if (gives_check(board, info, move)) move |= CHECK_FLAG;
        list->move[list->nmoves++] = move;
    }

    void add_castling(int wing) {
        if (M == COUNT) {
            count++;
            return;
        }
        Move move = make_move_code(K, castle_king_to[c][wing], KING, 0, 0) | CASTLING_FLAG;
        if (wing == QUEENSIDE) move |= QUEENSIDE_FLAG;
        if (castling_gives_check(board, move)) move |= CHECK_FLAG;
        list->move[list->nmoves++] = move;
    }

    // The destinations on which a plain move of the piece on `from` gives
    // check (what gives_check tells move by move, for all of them at once):
    // a piece shielding an own slider checks wherever it goes, a king
    // wherever it leaves the shielded line.
    Bitboard check_squares(int from) const {
        const int E = board->king_sq[o];
        const bool discoverer = (info->discoverers & bit(from)) != 0;
        switch (board->mailbox[from]) {
        case KNIGHT: return discoverer ? ~0ULL : knight_attacks[E];
        case BISHOP: return discoverer ? ~0ULL : info->bishop_checks;
        case ROOK: return discoverer ? ~0ULL : info->rook_checks;
        case QUEEN: return info->bishop_checks | info->rook_checks;
        case KING: return discoverer ? ~ray[E][from] : 0;
        default: fatal_msg("move_is_check: invalid piece type");
        }
    }

    // Moves of one piece to every square of `dests`, ascending.
    void add_all(int from, Bitboard dests) {
        if (M == COUNT) {
            count += popcount(dests);
            return;
        }
        const Bitboard checks = check_squares(from);
        const Move base = make_move_code(from, 0, board->mailbox[from], 0, 0);
        while (dests) {
            const int to = pop_lsb(&dests);
            Move move = base | make_move_code(0, to, 0, board->mailbox[to], 0);
            if (checks & bit(to)) move |= CHECK_FLAG;
            list->move[list->nmoves++] = move;
        }
    }

    // A pawn move, four times (queen, rook, bishop, knight) on promotion.
    void add_pawn_move(int from, int to, int ep) {
        if (bit(from) & promo_from_rows[c]) {
            if (M == COUNT) {
                count += 4;
                return;
            }
            for (int p = QUEEN; p >= KNIGHT; p--) add(from, to, p, ep);
        } else if (ep || M == COUNT) {
            add(from, to, 0, ep);
        } else {
            add_plain_pawn_move(from, to);
        }
    }

    // A pawn move that neither promotes nor takes en passant: it checks
    // from a square the enemy king would attack as a pawn, or by leaving
    // the line of an own slider (as gives_check tells).
    void add_plain_pawn_move(int from, int to) {
        const int E = board->king_sq[o];
        Move move = make_move_code(from, to, PAWN, board->mailbox[to], 0);
        if ((pawn_attacks[o][E] & bit(to)) || ((info->discoverers & bit(from)) && !(ray[E][from] & bit(to))))
            move |= CHECK_FLAG;
        list->move[list->nmoves++] = move;
    }

    void add_pawn_push(int from, int to) {
        if ((info->pinned & bit(from)) && !(ray[K][from] & bit(to))) return;
        add_pawn_move(from, to, 0);
    }

    void king_moves() {
        const Bitboard occ_no_king = board->occupied & ~bit(K);
        const Bitboard F = attacks_of(board, o, occ_no_king);
        const Bitboard L = info->target & ~F;
        add_all(K, king_attacks[K] & L);
        const uint32_t castle = board->posp->castle;
        if ((F & bit(K)) || !(castle & colour_rights[c]) || K != board->castling.king_from[c]) return;
        if (castle & castle_rights[c][KINGSIDE]) try_castling(KINGSIDE, F);
        if (castle & castle_rights[c][QUEENSIDE]) try_castling(QUEENSIDE, F);
    }

    // Castling on a wing whose right is held, the king not in check (F: the
    // squares the enemy attacks through the king): the squares between king
    // and rook and their destinations empty but for the two, none of the
    // king's squares attacked, its rook at home, and the king's destination
    // not attacked along the rank once the rook has left.
    void try_castling(int wing, Bitboard F) {
        const Castling& g = board->castling;
        const int rook_from = g.rook_from[c][wing];
        if ((board->occupied & g.empty[c][wing]) || (F & g.safe[c][wing]) ||
            !(board->pieces[c][ROOK] & bit(rook_from)) || !(castling_to & bit(castle_king_to[c][wing])))
            return;
        if (g.behind[c][wing] & board->pieces[o][STRAIGHT]) {
            const Bitboard after = (board->occupied & ~bit(K) & ~bit(rook_from)) | bit(castle_rook_to[c][wing]);
            if (rook_attacks(castle_king_to[c][wing], after) & board->pieces[o][STRAIGHT]) return;
        }
        add_castling(wing);
    }

    // Restricts the target to the check evasions; false on double check.
    bool evasions() {
        const Bitboard occ = board->occupied;
        Bitboard ev = (pawn_attacks[c][K] & board->pieces[o][PAWN]) | (knight_attacks[K] & board->pieces[o][KNIGHT]);
        Bitboard sliders =
            (bishop_attacks(K, occ) & board->pieces[o][DIAG]) | (rook_attacks(K, occ) & board->pieces[o][STRAIGHT]);
        while (sliders) ev |= between[K][pop_lsb(&sliders)];
        const Bitboard checkers = ev & board->pieces[o][ALL];
        if (checkers & (checkers - 1)) return false;
        info->target &= ev;
        return true;
    }

    void pawn_pushes() {
        const Bitboard empty = ~board->occupied;
        const Bitboard pawns = board->pieces[c][PAWN];
        const Bitboard single = (c == WHITE ? pawns >> 8 : pawns << 8) & empty;
        const Bitboard dbl = (c == WHITE ? single >> 8 : single << 8) & empty & double_push_rows[c] & info->target;
        const int back = c == WHITE ? 8 : -8;
        for (Bitboard b = single & info->target; b;) {
            const int to = pop_lsb(&b);
            add_pawn_push(to + back, to);
        }
        for (Bitboard b = dbl; b;) {
            const int to = pop_lsb(&b);
            add_pawn_push(to + 2 * back, to);
        }
    }

    void pawn_capture(int from, int to) {
        if ((info->pinned & bit(from)) && !(ray[K][from] & bit(to))) return;
        int ep = 0;
        if (to != 0 && to == board->posp->ep_sq) {
            ep = c == WHITE ? to + 8 : to - 8;
            // Both pawns leave their squares: the king must not be exposed
            // along the rank (or along any line the captured pawn shielded).
            const Bitboard occ = (board->occupied & ~bit(from) & ~bit(ep)) | bit(to);
            if ((rook_attacks(K, occ) & board->pieces[o][STRAIGHT]) ||
                (bishop_attacks(K, occ) & board->pieces[o][DIAG]))
                return;
        }
        add_pawn_move(from, to, ep);
    }

    void pawn_captures() {
        Bitboard A = board->pieces[o][ALL] & info->target;
        const int ep_sq = board->posp->ep_sq;
        if (ep_sq && (A & bit(c == WHITE ? ep_sq + 8 : ep_sq - 8))) A |= bit(ep_sq);
        const Bitboard pawns = board->pieces[c][PAWN];
        if (c == WHITE) {
            for (Bitboard b = (pawns >> 9) & NOT_FILE_H & A; b;) {
                const int to = pop_lsb(&b);
                pawn_capture(to + 9, to);
            }
            for (Bitboard b = (pawns >> 7) & NOT_FILE_A & A; b;) {
                const int to = pop_lsb(&b);
                pawn_capture(to + 7, to);
            }
        } else {
            for (Bitboard b = (pawns << 7) & NOT_FILE_H & A; b;) {
                const int to = pop_lsb(&b);
                pawn_capture(to - 7, to);
            }
            for (Bitboard b = (pawns << 9) & NOT_FILE_A & A; b;) {
                const int to = pop_lsb(&b);
                pawn_capture(to - 9, to);
            }
        }
    }

    void knight_moves() {
        const Bitboard allowed = ~board->pieces[c][ALL] & info->target;
        for (Bitboard b = board->pieces[c][KNIGHT] & ~info->pinned; b;) {
            const int from = pop_lsb(&b);
            add_all(from, knight_attacks[from] & allowed);
        }
    }

    void diag_moves(Bitboard pieces) {
        const Bitboard allowed = ~board->pieces[c][ALL] & info->target;
        for (Bitboard b = pieces; b;) {
            const int from = pop_lsb(&b);
            Bitboard d = bishop_attacks(from, board->occupied) & allowed;
            if (info->pinned & bit(from)) d &= ray[K][from];
            add_all(from, d);
        }
    }

    void straight_moves(Bitboard pieces) {
        const Bitboard allowed = ~board->pieces[c][ALL] & info->target;
        for (Bitboard b = pieces; b;) {
            const int from = pop_lsb(&b);
            Bitboard d = rook_attacks(from, board->occupied) & allowed;
            if (info->pinned & bit(from)) d &= ray[K][from];
            add_all(from, d);
        }
    }

    void all_moves() {
        info->target = ~board->pieces[c][ALL];
        // Counting needs the pins only; the check flags need the rest.
        if (M == COUNT) info->pinned = pinned_pieces(board);
        else init_gen_info(board, info);
        king_moves();
        if (board->posp->in_check && !evasions()) return;
        pawn_pushes();
        pawn_captures();
        knight_moves();
        diag_moves(board->pieces[c][DIAG]);
        straight_moves(board->pieces[c][STRAIGHT]);
    }
};

template <GenMode M>
Gen<M> make_gen(const Board* board, MoveGenInfo* info, MoveList* list) {
    Gen<M> g{board, info, list, 0, board->side, board->side ^ 1, board->king_sq[board->side], ~0ULL};
    if (list) list->nmoves = 0;
    return g;
}

}   // namespace

void gen_moves(Board* board, MoveList* list) {
    MoveGenInfo info;
    auto g = make_gen<LIST>(board, &info, list);
    g.all_moves();
}

int count_moves(const Board* board) {
    MoveGenInfo info;
    auto g = make_gen<COUNT>(board, &info, nullptr);
    g.all_moves();
    return g.count;
}

void gen_pc_moves(Board* board, MoveList* list, int type, int to) {
    MoveGenInfo info;
    auto g = make_gen<LIST>(board, &info, list);
    const int c = board->side;
    int sq = to;
    // A pawn reaching the en-passant square captures the pawn beside it.
    if (type == PAWN && to != 0 && to == board->posp->ep_sq) sq = c == WHITE ? to + 8 : to - 8;
    info.target = bit(sq) & ~board->pieces[c][ALL];
    init_gen_info(board, &info);
    if (type == KING) {
        g.castling_to = bit(to);
        g.king_moves();
        return;
    }
    if (board->posp->in_check && !g.evasions()) return;
    switch (type) {
    case PAWN:
        g.pawn_pushes();
        g.pawn_captures();
        if (sq != to) {
            // Only the en-passant capture goes to `to`; drop the captures of
            // the pawn on its own square.
            int n = 0;
            for (int i = 0; i < list->nmoves; i++)
                if (move_to(list->move[i]) == to) list->move[n++] = list->move[i];
            list->nmoves = n;
        }
        break;
    case KNIGHT: g.knight_moves(); break;
    case BISHOP: g.diag_moves(board->pieces[c][BISHOP]); break;
    case ROOK: g.straight_moves(board->pieces[c][ROOK]); break;
    case QUEEN:
        g.diag_moves(board->pieces[c][QUEEN]);
        g.straight_moves(board->pieces[c][QUEEN]);
        break;
    default: fatal_msg("gen_pc_moves: invalid piece type");
    }
}

void gen_captures(Board* board, MoveList* list) {
    MoveGenInfo info;
    auto g = make_gen<LIST>(board, &info, list);
    const int c = board->side, o = c ^ 1, K = board->king_sq[c];
    info.target = board->pieces[o][ALL];
    init_gen_info(board, &info);
    // The enemy's attack map only when the king has something to take.
    const Bitboard king_targets = king_attacks[K] & info.target;
    if (king_targets) g.add_all(K, king_targets & ~attack_map(board, o));
    g.pawn_captures();
    g.knight_moves();
    g.diag_moves(board->pieces[c][DIAG]);
    g.straight_moves(board->pieces[c][STRAIGHT]);
}
