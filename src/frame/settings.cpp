// The global settings record and the transposition-table size.
#include "frame/settings.h"

#include "search/hash.h"

static const char MODULE[] = "settings";

// The effective defaults; book_path is filled at start-up and hash_size is
// set again by set_hash_size before the table is first allocated.
Settings settings = {
    5592405,        // hash_size: 128 MB of 24-byte entries
    4,              // egbb_max_men
    EGBB_OFF,       // egbb_load_type
    4194304,        // egbb_cache_bytes: 4 MB
    "",             // book_path
    "",             // egbb_dir
    -1,             // perft_threads: detect at start-up
    BOOK_MEM,       // book_mode
    1,              // book_learning
    0,              // log_enabled
};

void set_hash_size(int mb) {
    ASSERT(mb > 0);
    hash_free();
    settings.hash_size = (uint64_t)mb * (1ULL << 20) / 24;   // 24-byte entries
}
