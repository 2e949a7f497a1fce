// The transposition table: one entry per index, key modulo hash_size.
#pragma once

#include <cstdint>

#include "board/board.h"

struct SearchData;

enum { HASH_NONE = 0, HASH_EXACT = 1, HASH_UPPER = 2, HASH_LOWER = 3 };
// Outcomes of hash_probe.
enum { PROBE_NONE = 0, PROBE_VALUE = 1, PROBE_AVOID_NULL = 2 };

struct HashEntry {
    int8_t depth;
    int16_t priority;
    int8_t type;
    int16_t score;
    uint32_t move;
    uint64_t key;
};

extern HashEntry* hash_table;

// Frees the table and allocates one of `mb` megabytes with every entry
// empty; settings.hash_size becomes its number of entries.
void hash_init(int mb);
void hash_free();
// The size of the table in whole megabytes (entries times entry size).
int hash_size_mb();
Move hash_move(uint64_t key);
// Counts the probe and hit in sd. Returns PROBE_VALUE (with *value), PROBE_AVOID_NULL or PROBE_NONE; *move is
// the stored move whenever the key matches, else NULLMOVE.
int hash_probe(SearchData* sd, uint64_t key, int depth, int ply, int alpha, int beta, int* value, Move* move);
void hash_store(uint64_t key, int depth, int ply, int root_ply, int score, int type, Move move);
