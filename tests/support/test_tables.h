// Start-up tables for tests that call the library directly.
#pragma once

#include "board/attack.h"
#include "board/keys.h"
#include "eval/eval.h"

// Builds the attack tables, the pawn masks and the pawn cache once per
// process, and draws the keys again from the fixed seed so that they hold
// their known values whatever ran before.
inline void init_test_tables() {
    static bool built = false;
    if (!built) {
        init_attack_tables();
        init_pawn_masks();
        pawn_cache_alloc();
        built = true;
    }
    rand_seed = 1;
    init_keys();
}
