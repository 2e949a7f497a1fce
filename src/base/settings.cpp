// The global settings record.
#include "base/settings.h"

// The effective defaults; book_path is filled at start-up.
Settings settings = {
    DEFAULT_HASH_MB,  // hash_mb
    4,              // egbb_max_men
    EGBB_OFF,       // egbb_load_type
    4194304,        // egbb_cache_bytes: 4 MB
    "",             // book_path
    "",             // egbb_dir
    -1,             // perft_threads: detect at start-up
    1,              // search_threads: the main thread alone
    BOOK_MEM,       // book_mode
    1,              // book_learning
    0,              // log_enabled
};
