// The bitbase hits a search counts, on one search thread and on several.
#include <gtest/gtest.h>

#ifdef TOVRIK_EGBB_DIR

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/util.h"
#include "egbb/egbb.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/search_thread.h"
#include "support/egbb_fake_dir.h"
#include "support/helpers.h"
#include "support/test_tables.h"

namespace {

const char KRK[] = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1";
const int DEPTH = 6;

}   // namespace

// The bitbase hits a search counts: each probe the library answers, on
// every search thread, and none that it answers as unknown. The test
// library counts the probes it was asked; answering all of them, every
// other one or none, the search counts exactly those hits, on one thread
// and on four.
TEST(ParallelEgbbSearch, HitsCountTheProbesThatAnswered) {
    init_test_tables();
    hash_init(DEFAULT_HASH_MB);
    struct Case {
        std::vector<int> answers;
        int threads;
    };
    const Case cases[] = {
        {{0}, 1}, {{0, EGBB_UNKNOWN}, 1}, {{EGBB_UNKNOWN}, 1}, {{0}, 4}, {{0, EGBB_UNKNOWN}, 4}, {OUT_OF_RANGE, 4},
    };
    const int saved_threads = settings.search_threads;
    const int saved_type = settings.egbb_load_type;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answers.size()) + " answers, " + std::to_string(c.threads) + " threads");
        const std::string dir = fake_library_dir("egbb-hits", c.answers);
        copy_string(settings.egbb_dir, (dir + "/").c_str(), TEXT_SIZE);
        settings.egbb_load_type = EGBB_4MEN;
        settings.search_threads = c.threads;
        ASSERT_EQ(load_egbb(), 1);
        // The engine's handle to the library, whose probe count the test reads.
        void* handle = dlopen((dir + "/" + EGBB_LIBRARY_FILE).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        const auto probes = reinterpret_cast<unsigned (*)()>(dlsym(handle, "egbb_fake_probes"));
        ASSERT_NE(probes, nullptr);

        auto thread = std::make_unique<SearchThread>();
        init_search_data(&thread->sd);
        Board root;
        ASSERT_EQ(fen_to_board(&root, KRK), 0);
        SearchLimits limits;
        limits.depth = DEPTH;
        SearchResult result;
        hash_clear();
        search_position(thread.get(), &root, &limits, nullptr, &result);
        const uint64_t asked = probes();
        EXPECT_GT(asked, 100u);
        const uint64_t known = c.answers == std::vector<int>{0}                 ? asked
                               : c.answers == std::vector<int>{0, EGBB_UNKNOWN} ? (asked + 1) / 2
                                                                                : 0;
        EXPECT_EQ(result.counts.tb_hits, known);

        stop_search_threads();
        dlclose(handle);
        unload_egbb();
        remove_temp_dir(dir);
    }
    settings.search_threads = saved_threads;
    settings.egbb_load_type = saved_type;
    settings.egbb_dir[0] = '\0';
}

#endif   // TOVRIK_EGBB_DIR
