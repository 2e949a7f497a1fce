// Book files for the tests: the engine's own 12-byte records (key, games
// and wins, little-endian), and those of another program, the 16-byte
// records of the common Polyglot format (key, move, weight and learn value,
// big-endian, sorted by key), as a user may leave one where the engine
// looks for its own book.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline void put_book_record(std::string* out, uint64_t key, uint16_t games, uint16_t wins) {
    for (int i = 0; i < 8; i++) out->push_back((char)(key >> (8 * i)));
    for (int i = 0; i < 2; i++) out->push_back((char)(games >> (8 * i)));
    for (int i = 0; i < 2; i++) out->push_back((char)(wins >> (8 * i)));
}

struct BookRecord {
    uint64_t key;
    uint16_t games, wins;
};

// The records in the order given.
inline std::string book_bytes(const std::vector<BookRecord>& records) {
    std::string out;
    for (const BookRecord& r : records) put_book_record(&out, r.key, r.games, r.wins);
    return out;
}

// Games and wins by key of the whole 12-byte records in `bytes`; of a key
// stored twice, the later record.
inline std::map<uint64_t, std::pair<int, int>> book_counts(const std::string& bytes) {
    std::map<uint64_t, std::pair<int, int>> out;
    for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
        uint64_t key = 0;
        for (int i = 7; i >= 0; i--) key = key << 8 | (unsigned char)bytes[at + i];
        const int games = (unsigned char)bytes[at + 8] | (unsigned char)bytes[at + 9] << 8;
        const int wins = (unsigned char)bytes[at + 10] | (unsigned char)bytes[at + 11] << 8;
        out[key] = {games, wins};
    }
    return out;
}

constexpr int POLYGLOT_RECORD_BYTES = 16;

inline void put_big_endian(std::string* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out->push_back((char)(value >> (8 * i)));
}

// One record.
inline std::string polyglot_record(uint64_t key, uint16_t move, uint16_t weight, uint32_t learn = 0) {
    std::string out;
    put_big_endian(&out, key, 8);
    put_big_endian(&out, move, 2);
    put_big_endian(&out, weight, 2);
    put_big_endian(&out, learn, 4);
    return out;
}

// `records` records with random keys in increasing order; the same bytes
// for the same seed. Their moves are random bits, most of them no move a
// piece can make: the engine takes such a file for a book of neither
// format.
inline std::string polyglot_book(int records, uint32_t seed = 1) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> keys(records);
    for (uint64_t& k : keys) k = rng();
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (uint64_t k : keys) {
        const uint16_t move = rng() & 0x7fff;
        out += polyglot_record(k, move, rng() & 0xffff);
    }
    return out;
}
