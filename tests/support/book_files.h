// Book files of another program for the tests: the 16-byte records of the
// common Polyglot format (key, move, weight and learn value, big-endian,
// sorted by key), as a user may leave one where the engine looks for its
// own book.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

constexpr int POLYGLOT_RECORD_BYTES = 16;

inline void put_big_endian(std::string* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out->push_back((char)(value >> (8 * i)));
}

// `records` records with random keys in increasing order; the same bytes
// for the same seed.
inline std::string polyglot_book(int records, uint32_t seed = 1) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> keys(records);
    for (uint64_t& k : keys) k = rng();
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (uint64_t k : keys) {
        put_big_endian(&out, k, 8);
        put_big_endian(&out, rng() & 0x7fff, 2);   // move
        put_big_endian(&out, rng() & 0xffff, 2);   // weight
        put_big_endian(&out, 0, 4);                // learn
    }
    return out;
}
