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
extern PawnCacheEntry* pawn_cache;

// Allocates the pawn cache with every entry empty (called at start-up).
void pawn_cache_alloc();
void pawn_cache_free();
// Score of the position for the side to move.
int evaluate(const Board* board);
// The same score computed without reading or writing the pawn cache.
int evaluate_uncached(const Board* board);
