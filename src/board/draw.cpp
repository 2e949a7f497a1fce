#include "board/draw.h"

#include <cstring>

int count_repetitions(const Board* board, int limit) {
    const int n = board->posp->fifty;
    if (n < 4) return 0;
    const uint64_t key = board->posp->key;
    const int last = n < board->ply ? n : board->ply;
    int count = 0;
    for (int j = 1; j <= last; j++) {
        if (board->pos[board->ply - j].key == key && ++count >= limit) return count;
    }
    return count;
}

void drop_unreachable_history(Board* board) {
    const int fifty = board->posp->fifty;
    const int keep = fifty < FIFTY_MOVE_PLIES ? fifty : FIFTY_MOVE_PLIES;
    int drop = board->ply - keep;
    drop -= drop & 1;
    if (drop <= 0) return;
    std::memmove(&board->pos[0], &board->pos[drop], sizeof(PositionRecord) * (size_t)(board->ply - drop + 1));
    board->ply -= drop;
    board->posp = &board->pos[board->ply];
    // The dropped plies still count in the game's move numbers.
    board->ply_base = board->ply_base <= MAX_PLY_BASE - drop ? board->ply_base + drop : MAX_PLY_BASE;
}

// Squares of one colour: a8, c8, ..., h1 (file plus row even).
static constexpr Bitboard LIGHT_SQUARES = 0xaa55aa55aa55aa55ULL;

bool insufficient_material(const Board* board) {
    const Bitboard(&w)[9] = board->pieces[WHITE];
    const Bitboard(&b)[9] = board->pieces[BLACK];
    if (w[PAWN] | b[PAWN] | w[STRAIGHT] | b[STRAIGHT]) return false;
    const Bitboard knights = w[KNIGHT] | b[KNIGHT];
    const Bitboard bishops = w[BISHOP] | b[BISHOP];
    // A bare king against a king with at most one minor piece.
    if (popcount(knights | bishops) <= 1) return true;
    // Bishops alone, every one on squares of the same colour.
    if (knights) return false;
    return (bishops & LIGHT_SQUARES) == 0 || (bishops & ~LIGHT_SQUARES) == 0;
}
