// The configuration reader: arbitrary bytes as tovrik.conf. Whatever the
// file holds, the settings keep values the rest of the program can use.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/settings.h"
#include "base/util.h"
#include "fuzz_common.h"
#include "search/hash.h"

static const char CONF[] = "tovrik.conf";
static const char ERRLOG[] = "errlog.txt";
static Settings defaults;
static int table_mb;   // the fuzz table's size as hash_size_mb reports it

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    defaults = settings;
    table_mb = hash_size_mb();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(CONF, "wb");
    fuzz_require(fp != nullptr, "scratch", "cannot write the configuration file");
    if (size > 0) std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    read_config(CONF);

    const Settings& s = settings;
    fuzz_require(s.perft_threads == -1 || s.perft_threads >= 1, "threads", std::to_string(s.perft_threads));
    fuzz_require(s.book_learning == 0 || s.book_learning == 1, "learn", std::to_string(s.book_learning));
    fuzz_require(s.book_mode == BOOK_MEM || s.book_mode == BOOK_DISK || s.book_mode == BOOK_OFF, "bookmode",
                 std::to_string(s.book_mode));
    fuzz_require(s.egbb_load_type >= EGBB_NONE && s.egbb_load_type <= EGBB_OFF, "egbb_load_type",
                 std::to_string(s.egbb_load_type));
    fuzz_require(s.egbb_max_men == 4 || s.egbb_max_men == 5, "egbb_5men", std::to_string(s.egbb_max_men));
    // The bitbase loader takes the cache size as a signed 32-bit count.
    fuzz_require(s.egbb_cache_bytes >= (1 << 20) && s.egbb_cache_bytes <= INT32_MAX, "egbb_cache",
                 std::to_string(s.egbb_cache_bytes));
    const size_t dir_len = strnlen(s.egbb_dir, TEXT_SIZE);
    fuzz_require(dir_len < TEXT_SIZE, "egbb_path", "not terminated");
    // A directory ends with "/", unless cutting it to the buffer left no room.
    fuzz_require(dir_len == 0 || dir_len == TEXT_SIZE - 1 || s.egbb_dir[dir_len - 1] == '/', "egbb_path", s.egbb_dir);
    fuzz_require(hash_size_mb() == table_mb || hash_size_mb() == DEFAULT_HASH_MB, "hash",
                 std::to_string(hash_size_mb()));

    // The next input starts from the defaults and the small table.
    const bool resized = hash_size_mb() != table_mb || hash_table == nullptr;
    settings = defaults;
    set_logging(false);
    if (resized) hash_init(FUZZ_HASH_MB);
    std::remove(ERRLOG);
    return 0;
}
