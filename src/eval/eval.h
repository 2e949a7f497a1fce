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

// The calling thread's evaluation cache (eval.cpp): 2^EVAL_CACHE_BITS
// packed entries indexed by the low bits of the position key.
constexpr int EVAL_CACHE_BITS = 16;
extern thread_local constinit uint64_t* eval_cache;

// Starts loading the evaluation cache entry of the position with `key`.
inline void eval_cache_prefetch(uint64_t key) {
    __builtin_prefetch(eval_cache + (key & ((1ULL << EVAL_CACHE_BITS) - 1)));
}

// Allocates the calling thread's pawn cache, evaluation cache and shield
// cache with every entry empty (called at start-up and by each helper search thread).
void pawn_cache_alloc();
void pawn_cache_free();
// Score of the position for the side to move.
int evaluate(const Board* board);
// The same score through the calling thread's evaluation cache, which keeps
// the score of the last position evaluated at each index by its whole
// position key; the search's way to the score.
int cached_evaluate(const Board* board);
// The same score computed without reading or writing the pawn cache.
int evaluate_uncached(const Board* board);
