// The global settings record.
#include "base/settings.h"

// The effective defaults; book_path is filled at start-up, when the book
// is looked for.
Settings settings = {
    DEFAULT_HASH_MB,                             // hash_mb
    4,                                           // egbb_max_men
    EGBB_OFF,                                    // egbb_load_type
    DEFAULT_EGBB_CACHE_MB* BYTES_PER_MEGABYTE,   // egbb_cache_bytes
    "book.bin",                                  // book_file: DEFAULT_BOOK_FILE
    "",                                          // book_path
    BOOK_OWN,                                    // book_format
    0,                                           // book_shared
    "",                                          // egbb_dir
    PERFT_THREADS_DETECT,                        // perft_threads
    DEFAULT_SEARCH_THREADS,                      // search_threads
    BOOK_MEM,                                    // book_mode
    1,                                           // book_learning
    0,                                           // log_enabled
    1,                                           // own_book
    0,                                           // ponder
    DEFAULT_MOVE_OVERHEAD_MS,                    // move_overhead_ms
    0,                                           // chess960
    1,                                           // multipv
    0,                                           // limit_strength
    DEFAULT_LEVEL_ELO,                           // level_elo
    0,                                           // show_wdl
};
