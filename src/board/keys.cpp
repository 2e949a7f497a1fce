#include "board/keys.h"

int32_t rand_seed = 1;
uint64_t side_key;
uint64_t castle_key[2][2];
uint64_t piece_key[2][7][64];
uint64_t ep_key[64];
uint64_t castle_file_key[2][8];

// The minimal standard generator, 16807 * seed mod (2^31 - 1), by Schrage's
// decomposition so that it stays within signed 32-bit arithmetic.
int32_t rand31() {
    const int32_t hi = rand_seed / 127773, lo = rand_seed % 127773;
    int32_t seed = 16807 * lo - 2836 * hi;
    if (seed <= 0) seed += 0x7fffffff;
    rand_seed = seed;
    return seed;
}

uint64_t rand64() {
    const uint64_t a = (uint64_t)rand31();
    const uint64_t b = (uint64_t)rand31();
    const uint64_t c = (uint64_t)rand31();
    return a ^ (b << 31) ^ (c << 62);
}

void init_keys() {
    side_key = rand64();
    for (int c = WHITE; c <= BLACK; c++) {
        castle_key[c][0] = rand64();
        castle_key[c][1] = rand64();
        for (int t = PAWN; t <= KING; t++)
            for (int s = 0; s < 64; s++) piece_key[c][t][s] = rand64();
    }
    for (int s = 0; s < 64; s++) ep_key[s] = rand64();
    // Drawn after every other key, which keep the values the book holds.
    for (int c = WHITE; c <= BLACK; c++) {
        castle_file_key[c][FILE_A] = castle_file_key[c][FILE_H] = 0;
        for (int f = FILE_B; f <= FILE_G; f++) castle_file_key[c][f] = rand64();
    }
}
