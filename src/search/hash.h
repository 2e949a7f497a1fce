// The transposition table: one entry per index, key modulo the entry count,
// shared by every search thread without locks.
#pragma once

#include <cstdint>

#include "board/board.h"

struct SearchData;

enum { HASH_NONE = 0, HASH_EXACT = 1, HASH_UPPER = 2, HASH_LOWER = 3 };
// Outcomes of hash_probe.
enum { PROBE_NONE = 0, PROBE_VALUE = 1, PROBE_AVOID_NULL = 2 };

// The contents of one entry, as hash_entry reads them.
struct HashEntry {
    int8_t depth;
    int16_t priority;
    int8_t type;
    int16_t score;
    uint32_t move;
    uint64_t key;
};

// One entry as the table holds it (hash.cpp): HASH_ENTRY_BYTES of packed
// words that every search thread reads and writes without a lock.
struct HashSlot;
constexpr uint64_t HASH_ENTRY_BYTES = 24;

extern HashSlot* hash_table;

// Sizing and emptying the table write zeros over all of it, which commits
// its pages: no search pays on its clock for the first touch of a page (a
// fraction of a millisecond for a huge page, more on a virtual machine,
// and the first searches of a game meet hundreds of them). The writing is
// spread over the configured search threads (settings.search_threads).
// The functions ending in _begin start it and return at once, so that the
// engine reads its next commands meanwhile; hash_wait_ready waits for it.
// Every function here that reads the table outside a search waits by
// itself, and a search waits before its clock starts; hash_probe and
// hash_store do not wait.
//
// Frees the table and allocates one of `bytes` bytes (entries of 24 bytes,
// the remainder dropped) with every entry empty; hash_entries() becomes
// its number of entries. A size the system cannot grant, or one beyond
// three quarters of the physical memory or half of the memory available now,
// falls back to the largest that can be allocated: the result is then
// false. The program always goes on with some table. A table of the size
// it already has is emptied in place (its pages are committed already).
bool hash_alloc_begin(uint64_t bytes);
// The same, waiting until the table is ready.
bool hash_alloc(uint64_t bytes);
// The same for a table of `mb` megabytes.
bool hash_init_begin(int mb);
bool hash_init(int mb);
// Empties every entry, keeping the size.
void hash_clear_begin();
void hash_clear();
// Waits until the table begun last is written over; at once when it is.
void hash_wait_ready();
// Releases the table (writing still going on stops first).
void hash_free();
// The number of entries of the table (0 before the first allocation).
uint64_t hash_entries();
// The size of the table in whole megabytes (entries times entry size).
int hash_size_mb();
// The size of the table for reports, rounded down: whole megabytes ("127
// MB"), or whole kilobytes for a table under a megabyte ("1023 KB").
void hash_size_text(char* buf, int size);
// The index of a key is the key modulo the entry count, computed without a
// division: with magic = floor((2^128 - 1) / entries) + 1, the remainder is
// the high 64 bits of entries times the low 128 bits of magic * key (exact
// for every 64-bit key and count).
struct HashIndex {
    uint64_t entries;
    unsigned __int128 magic;
};
extern HashIndex hash_index_of;

inline uint64_t hash_index(uint64_t key) {
    const uint64_t n = hash_index_of.entries;
    const unsigned __int128 low = hash_index_of.magic * key;
    const unsigned __int128 bottom = (static_cast<unsigned __int128>(static_cast<uint64_t>(low)) * n) >> 64;
    const unsigned __int128 top = static_cast<unsigned __int128>(static_cast<uint64_t>(low >> 64)) * n;
    return static_cast<uint64_t>((bottom + top) >> 64);
}

// Starts loading the entry of `key` into the cache ahead of its probe.
inline void hash_prefetch(uint64_t key) {
    __builtin_prefetch(reinterpret_cast<const char*>(hash_table) + hash_index(key) * HASH_ENTRY_BYTES);
}
// The entry at the index of `key`, whatever position it holds.
HashEntry hash_entry(uint64_t key);
// The share of used entries in a sample of the table, in permille.
int hash_full_permille();
Move hash_move(uint64_t key);
// Counts the probe and hit in sd. Returns PROBE_VALUE (with *value), PROBE_AVOID_NULL or PROBE_NONE; *move is
// the stored move whenever the key matches, else NULLMOVE.
int hash_probe(SearchData* sd, uint64_t key, int depth, int ply, int alpha, int beta, int* value, Move* move);
// `age` is the game ply of the search's root: entries of later roots (before
// a take-back or a new game) give up their claim.
void hash_store(uint64_t key, int depth, int ply, int age, int score, int type, Move move);
