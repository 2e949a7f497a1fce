// Static exchange evaluation: the material outcome of a move on its
// destination square when both sides keep recapturing there with their least
// valuable piece and either side may stop when going on would lose. Nothing
// is played on the board; the exchange runs on copies of the occupancy and of
// the attacker set.
#include "board/see.h"

#include "board/attack.h"
#include "base/util.h"

static const char MODULE[] = "see";

// One gain per capture on the square; a square cannot see more than the 32
// pieces of a legal position.
static constexpr int MAX_GAINS = 32;
static constexpr int PROMOTION_GAIN = 975 - 70;   // a pawn that becomes a queen

int see(const Board* board, Move move, int side) {
    ASSERT(board != nullptr);
    const int from = move_from(move), to = move_to(move);
    const int promotion = move_promotion(move);

    // The moving piece has left its origin, whether or not it attacked the
    // square from there: the attackers are those over the occupancy without
    // it (and without a pawn taken en passant), which also takes in every
    // slider uncovered behind it.
    Bitboard occ = board->occupied & ~bit(from);
    if (move_ep_sq(move)) occ &= ~bit(move_ep_sq(move));

    const Bitboard diag = board->pieces[WHITE][DIAG] | board->pieces[BLACK][DIAG];
    const Bitboard straight = board->pieces[WHITE][STRAIGHT] | board->pieces[BLACK][STRAIGHT];
    Bitboard attackers = ((pawn_attacks[WHITE][to] & board->pieces[BLACK][PAWN]) |
                          (pawn_attacks[BLACK][to] & board->pieces[WHITE][PAWN]) |
                          (knight_attacks[to] & (board->pieces[WHITE][KNIGHT] | board->pieces[BLACK][KNIGHT])) |
                          (bishop_attacks(to, occ) & diag) | (rook_attacks(to, occ) & straight) |
                          (king_attacks[to] & (board->pieces[WHITE][KING] | board->pieces[BLACK][KING]))) &
                         occ;

    int gain[MAX_GAINS];
    gain[0] = piece_value[move_capture(move)];
    if (promotion) gain[0] += piece_value[promotion] - piece_value[PAWN];
    // Value of the piece standing on the square, the next one to be taken.
    int on_square = promotion ? piece_value[promotion] : piece_value[move_piece(move)];

    int s = side ^ 1;
    int n = 1;
    while (attackers) {
        const Bitboard own = attackers & board->pieces[s][ALL];
        if (!own) break;
        int type = PAWN;
        Bitboard set = 0;
        for (; type <= KING; ++type) {
            set = own & board->pieces[s][type];
            if (set) break;
        }
        ASSERT(set != 0);
        const int sq = lsb(set);
        int bonus = 0;
        if (type == PAWN && (bit(sq) & promo_from_rows[s])) {
            bonus = PROMOTION_GAIN;
            type = QUEEN;
        }
        gain[n] = on_square + bonus - gain[n - 1];
        ++n;
        // Nothing goes on after a king was taken, and a position with more
        // attackers than a legal one can hold ends the list here.
        if (on_square == piece_value[KING] || n == MAX_GAINS) break;

        // Only a line through the square just emptied can uncover a slider
        // behind it (a knight's square lies on none).
        occ &= ~bit(sq);
        attackers &= ~bit(sq);
        if (bishop_lines[to] & bit(sq)) attackers |= bishop_attacks(to, occ) & occ & diag;
        if (rook_lines[to] & bit(sq)) attackers |= rook_attacks(to, occ) & occ & straight;
        on_square = piece_value[type];
        s ^= 1;
    }

    // Back up the list: a side does not capture when the continuation is
    // worse for it than stopping.
    for (int k = n - 1; k > 0; --k) {
        const int stand = -gain[k - 1];
        gain[k - 1] = -(stand > gain[k] ? stand : gain[k]);
    }
    return gain[0];
}
