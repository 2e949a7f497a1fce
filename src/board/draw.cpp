#include "board/draw.h"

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

bool insufficient_material(const Board* board) {
    for (int c = WHITE; c <= BLACK; c++) {
        const Bitboard all = board->pieces[c][ALL];
        if (popcount(all) > 2) return false;
        if (all != (board->pieces[c][KING] | board->pieces[c][KNIGHT] | board->pieces[c][BISHOP]))
            return false;
    }
    return true;
}
