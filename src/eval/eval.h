// Static evaluation: material, square tables, mobility, piece terms, king
// safety and pawn structure with a pawn cache, blended by the game phase.
#pragma once

#include "board/board.h"

struct PawnCacheEntry {
    uint64_t passed;
    uint64_t key;   // 1 marks an entry never written
    int32_t mg;
    int32_t eg;
};

constexpr int PAWN_CACHE_SIZE = 32768;
// Every search thread has a cache of its own: the pointer is per thread.
extern thread_local constinit PawnCacheEntry* pawn_cache;

// Allocates the calling thread's pawn cache with every entry empty (called
// at start-up and by each helper search thread).
void pawn_cache_alloc();
void pawn_cache_free();
// Score of the position for the side to move.
int evaluate(const Board* board);
// The same score computed without reading or writing the pawn cache.
int evaluate_uncached(const Board* board);
