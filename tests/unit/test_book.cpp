// The opening book in-process: the AVL tree and its invariants, the book
// file in memory and disk mode (and what a damaged file does), move choice,
// learning, and the PGN import with its tokenizer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "book/book_file.h"
#include "book/pgn.h"
#include "book/tree.h"
#include "support/book_files.h"
#include "support/book_helpers.h"
#include "support/book_text.h"
#include "support/helpers.h"
#include "base/platform.h"
#include "game/game.h"
#include "base/settings.h"
#include "notation/notation.h"
#include "support/test_tables.h"

namespace {

// --- the tree ------------------------------------------------------------

TEST(BookTree, AddCountsGamesAndWins) {
    Tree t;
    book_dirty = 0;
    EXPECT_EQ(book_add(42, 2, &t.root), 1);
    EXPECT_EQ(book_dirty, 1);
    EXPECT_EQ(book_add(42, 0, &t.root), 0);
    const BookNode* n = tree_find(t.root, 42);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->games, 2);
    EXPECT_EQ(n->wins, 1);
    EXPECT_EQ(tree_find(t.root, 43), nullptr);
    EXPECT_EQ(tree_find(nullptr, 42), nullptr);
}

TEST(BookTree, SaturatedNodeIsLeftAlone) {
    Tree t;
    t.root = tree_insert(t.root, 7, BOOK_GAMES_SATURATED, 100);
    EXPECT_EQ(book_add(7, 2, &t.root), 0);
    EXPECT_EQ(t.root->games, BOOK_GAMES_SATURATED);
    EXPECT_EQ(t.root->wins, 100);
    // Insertion of an existing key keeps the first counters.
    t.root = tree_insert(t.root, 7, 1, 1);
    EXPECT_EQ(t.root->games, BOOK_GAMES_SATURATED);
}

TEST(BookTree, Score) {
    struct Case {
        uint16_t games, wins;
        int score;
    } cases[] = {
        // clang-format off
        {4, 2, 1}, {3, 3, 3}, {5, 0, 0}, {1, 1, 1}, {10, 7, 4},
        {65535, 65535, 65535}, {65535, 46341, 32768}, {60000, 50000, 41666},
        // clang-format on
        // Records of other programs: no games, or more wins than games.
        {0, 0, 0},
        {0, 5, 0},
        {2, 65535, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(book_score(c.games, c.wins), c.score) << c.games << " " << c.wins;
}

TEST(BookTree, RotationsOfThreeKeys) {
    // Each order needs one of the four rotations; the middle key ends on top.
    const uint64_t orders[][3] = {{1, 2, 3}, {3, 2, 1}, {1, 3, 2}, {3, 1, 2}, {2, 1, 3}};
    for (const auto& order : orders) {
        Tree t;
        for (uint64_t k : order) t.root = tree_insert(t.root, k, 1, 0);
        EXPECT_EQ(t.root->key, 2u) << order[0] << order[1] << order[2];
        EXPECT_EQ(t.root->height, 1);
        EXPECT_TRUE(is_avl(t.root, 3));
    }
}

TEST(BookTree, StaysBalancedOnOrderedAndRandomKeys) {
    const int N = 100000;
    std::mt19937_64 rng(12345);
    std::vector<std::vector<uint64_t>> runs(4);
    for (int i = 0; i < N; i++) {
        runs[0].push_back((uint64_t)i);                   // increasing
        runs[1].push_back((uint64_t)(N - i));             // decreasing
        runs[2].push_back(rng());                         // random
        runs[3].push_back((uint64_t)i << 44 | (i & 1));   // through the top bit
    }
    for (const auto& keys : runs) {
        Tree t;
        for (uint64_t k : keys) t.root = tree_insert(t.root, k, 1, 0);
        EXPECT_TRUE(is_avl(t.root, N));
        EXPECT_LT(t.root->height + 1, 1.45 * std::log2(N + 2.0));
    }
}

TEST(BookTree, KeysCompareUnsigned) {
    Tree t;
    const uint64_t top = 0x8000000000000000ull;
    for (uint64_t k : {top + 5, uint64_t(5), top, uint64_t(0x7fffffffffffffff), ~uint64_t(0)}) {
        t.root = tree_insert(t.root, k, 1, 0);
    }
    std::vector<uint64_t> order;
    for (const auto& kv : contents(t.root)) order.push_back(kv.first);
    EXPECT_EQ(order, (std::vector<uint64_t>{5, 0x7fffffffffffffff, top, top + 5, ~uint64_t(0)}));
    EXPECT_TRUE(is_avl(t.root, 5));
}

// --- the book file -------------------------------------------------------

TEST_F(BookTest, SaveThenLoadGivesTheSameTree) {
    Tree t;
    std::mt19937_64 rng(99);
    for (int i = 0; i < 5000; i++) book_add(rng(), (i % 3) ? 2 : 0, &t.root);
    book_add(0, 2, &t.root);
    book_add(~uint64_t(0), 0, &t.root);
    const std::string path = dir.file("book.bin");
    ASSERT_EQ(book_save(path.c_str(), t.root), 0);
    EXPECT_EQ(book_dirty, 0);

    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 12u * 5002);
    // Sorted by unsigned key, little-endian numbers.
    auto key_at = [&](size_t i) {
        uint64_t k = 0;
        for (int b = 7; b >= 0; b--) k = k << 8 | (unsigned char)bytes[12 * i + b];
        return k;
    };
    for (size_t i = 1; i < 5002; i++) EXPECT_LT(key_at(i - 1), key_at(i)) << i;
    EXPECT_EQ(key_at(0), 0u);
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\x00\x01\x00", 4));   // games 1, wins 1

    Tree loaded;
    loaded.root = tree_insert(nullptr, 123, 1, 1);   // replaced by the load
    ASSERT_EQ(book_load(path.c_str(), &loaded.root), 0);
    EXPECT_EQ(book_dirty, 0);
    EXPECT_EQ(contents(loaded.root), contents(t.root));
    EXPECT_TRUE(is_avl(loaded.root, 5002));
    EXPECT_EQ(dir.regular_files(), 1);   // no temporary file is left beside the book
}

TEST_F(BookTest, UnchangedOrEmptyTreeWritesNothing) {
    const std::string path = dir.file("book.bin");
    const std::string old = one_record_file(path);
    Tree t;
    t.root = tree_insert(nullptr, 9, 2, 1);
    book_dirty = 0;
    EXPECT_EQ(book_save(path.c_str(), t.root), 0);
    EXPECT_EQ(read_file(path), old);
    book_dirty = 1;
    EXPECT_EQ(book_save(path.c_str(), nullptr), -1);
    EXPECT_EQ(read_file(path), old);
}

TEST_F(BookTest, FailedSaveKeepsTheOldBookAndTheTree) {
    const std::string path = dir.file("book.bin");
    const std::string old = one_record_file(path);
    Tree t;
    for (uint64_t k = 1; k <= 20000; k++) book_add(k * 7919, 2, &t.root);

    // The file may not grow beyond 1000 bytes: the write fails part-way.
    rlimit saved_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    rlimit small = saved_limit;
    small.rlim_cur = 1000;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    int result = book_save(path.c_str(), t.root);
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(err.rfind("Can't write to file " + path + ": ", 0), 0u) << err;
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(book_dirty, 1);
    EXPECT_TRUE(is_avl(t.root, 20000));
    EXPECT_EQ(dir.regular_files(), 1);

    // A book path that cannot be replaced (a directory) fails the same way.
    const std::string blocked = dir.file("blocked");
    std::filesystem::create_directory(blocked);
    testing::internal::CaptureStderr();
    EXPECT_EQ(book_save(blocked.c_str(), t.root), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Can't write to file " + blocked + ": ", 0), 0u) << err;
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // And a directory that does not exist cannot take the temporary file.
    testing::internal::CaptureStderr();
    EXPECT_EQ(book_save(dir.file("none/book.bin").c_str(), t.root), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Can't open file " + dir.file("none/book.bin") + ": there is no such file\n");
}

TEST_F(BookTest, CountsWholeRecordsOnly) {
    struct Case {
        size_t bytes;
        int64_t records;
    } cases[] = {{0, 0}, {11, 0}, {12, 1}, {25, 2}, {36, 3}};
    for (const Case& c : cases) {
        const std::string path = dir.file("count.bin");
        std::string bytes;
        for (int i = 0; i < 3; i++) put_book_record(&bytes, 100 + i, 1, 1);
        write_file(path, bytes.substr(0, c.bytes));
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(book_count_positions(fp), c.records) << c.bytes;
        std::fclose(fp);
        Tree t;
        EXPECT_EQ(book_load(path.c_str(), &t.root), 0);
        EXPECT_TRUE(is_avl(t.root, (int)c.records));
    }
}

TEST_F(BookTest, DiskSearchFindsEveryRecordAndNoOther) {
    const std::string path = dir.file("book.bin");
    std::string bytes;
    const uint64_t keys[] = {10, 20, 30, 40, 50, 0x8000000000000000ull, ~uint64_t(0) - 1};
    for (uint64_t k : keys) put_book_record(&bytes, k, 4, (uint16_t)(k == 30 ? 4 : 2));
    for (size_t n = 1; n <= 7; n++) {
        write_file(path, bytes.substr(0, 12 * n));
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        for (size_t i = 0; i < 7; i++) {
            int want = i < n ? (keys[i] == 30 ? 4 : 1) : NOT_IN_BOOK;
            EXPECT_EQ(book_disk_score(fp, keys[i], (int64_t)n), want) << n << " " << i;
            // Between, before and after the records.
            EXPECT_EQ(book_disk_score(fp, keys[i] + 1, (int64_t)n), NOT_IN_BOOK) << n << " " << i;
        }
        EXPECT_EQ(book_disk_score(fp, 0, (int64_t)n), NOT_IN_BOOK);
        EXPECT_EQ(book_disk_score(fp, ~uint64_t(0), (int64_t)n), NOT_IN_BOOK);
        std::fclose(fp);
    }
}

TEST_F(BookTest, UnsortedAndDuplicateRecordsLoadAndAreDetected) {
    const std::string path = dir.file("book.bin");
    std::string bytes;
    put_book_record(&bytes, 50, 3, 1);
    put_book_record(&bytes, 10, 1, 1);
    put_book_record(&bytes, 50, 9, 9);   // a second record of a key: the first wins
    put_book_record(&bytes, 30, 2, 0);
    write_file(path, bytes);
    Tree t;
    EXPECT_EQ(book_load(path.c_str(), &t.root), 0);
    auto c = contents(t.root);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c[50], std::make_pair(3, 1));
    EXPECT_TRUE(is_avl(t.root, 3));
    EXPECT_EQ(book_file_sorted(path.c_str()), 0);

    std::string sorted;
    put_book_record(&sorted, 10, 1, 1);
    put_book_record(&sorted, 30, 1, 1);
    write_file(path, sorted + "xy");
    EXPECT_EQ(book_file_sorted(path.c_str()), 1);
    write_file(path, "");
    EXPECT_EQ(book_file_sorted(path.c_str()), 1);
    EXPECT_EQ(book_file_sorted(dir.file("missing.bin").c_str()), -1);
}

TEST_F(BookTest, MissingBookFileIsReportedInOwnWords) {
    Tree t;
    t.root = tree_insert(nullptr, 1, 1, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(book_load(dir.file("missing.bin").c_str(), &t.root), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Can't open file " + dir.file("missing.bin") + ": there is no such file\n");
    EXPECT_NE(tree_find(t.root, 1), nullptr);   // the tree is untouched
}

// --- what a book file name stands for -------------------------------------

enum class Make { NOTHING, BYTES, DIRECTORY, PIPE, DEVICE };

constexpr int KEEP_MODE = -1;

// Puts a file of the given kind at `path`, with `mode` unless KEEP_MODE.
void make_file(const std::string& path, Make make, const std::string& bytes = "", int mode = KEEP_MODE) {
    switch (make) {
    case Make::NOTHING: break;
    case Make::BYTES: write_file(path, bytes); break;
    case Make::DIRECTORY: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
    case Make::PIPE: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Make::DEVICE: std::filesystem::create_symlink("/dev/null", path); break;
    }
    if (mode != KEEP_MODE) {
        ASSERT_EQ(chmod(path.c_str(), (mode_t)mode), 0);
    }
}

// The file at `path` as the test left it: its bytes, or what it is.
std::string file_state(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "<none>";
    if (S_ISDIR(st.st_mode)) return "<directory>";
    if (S_ISFIFO(st.st_mode)) return "<pipe>";
    if (S_ISLNK(st.st_mode)) return "<link>";
    return read_file(path) + "<mode " + std::to_string(st.st_mode & 07777) + ">";
}

const char NO_WHOLE_RECORDS[] = "it is no book of this engine (its size is no whole number of records)";
const char NOT_IN_KEY_ORDER[] = "it is no book of this engine (its records are not in key order)";

struct FileCase {
    const char* name;
    Make make;
    std::string bytes;
    int mode;
    int kind;
    bool writable;
    std::string why;
};

// Only a regular file of whole records in increasing key order is a book of
// this engine. Another program's book (16-byte records) gives itself away by
// its size, or, when the size happens to be a multiple of 48, by its keys
// read as ours; a directory, a pipe or a device is refused without waiting.
std::vector<FileCase> file_cases() {
    std::string sorted, unsorted, twice;
    put_book_record(&sorted, 10, 1, 1);
    put_book_record(&sorted, 30, 2, 1);
    put_book_record(&unsorted, 30, 2, 1);
    put_book_record(&unsorted, 10, 1, 1);
    put_book_record(&twice, 10, 1, 1);
    put_book_record(&twice, 10, 2, 1);
    // Root may write any file: a book without write permission is read-only
    // for root too, and a book without any permission readable only by root.
    const bool root = geteuid() == 0;
    return {
        // clang-format off
        {"missing", Make::NOTHING, "", KEEP_MODE, BOOK_FILE_NONE, false, ""},
        {"empty", Make::BYTES, "", KEEP_MODE, BOOK_FILE_OURS, true, ""},
        {"sorted", Make::BYTES, sorted, KEEP_MODE, BOOK_FILE_OURS, true, ""},
        {"read-only", Make::BYTES, sorted, 0444, BOOK_FILE_OURS, false, ""},
        {"owner may only read", Make::BYTES, sorted, 0400, BOOK_FILE_OURS, false, ""},
        // clang-format on
        {"no permission", Make::BYTES, sorted, 0000, root ? BOOK_FILE_OURS : BOOK_FILE_REFUSED, false,
         root ? "" : "access refused"},
        // clang-format off
        {"trailing bytes", Make::BYTES, sorted + "xy", KEEP_MODE, BOOK_FILE_REFUSED, false, NO_WHOLE_RECORDS},
        {"unsorted", Make::BYTES, unsorted, KEEP_MODE, BOOK_FILE_REFUSED, false, NOT_IN_KEY_ORDER},
        {"a key twice", Make::BYTES, twice, KEEP_MODE, BOOK_FILE_REFUSED, false, NOT_IN_KEY_ORDER},
        // clang-format on
        {"polyglot of 2 records", Make::BYTES, polyglot_book(2), KEEP_MODE, BOOK_FILE_REFUSED, false, NO_WHOLE_RECORDS},
        {"polyglot of 3 records", Make::BYTES, polyglot_book(3), KEEP_MODE, BOOK_FILE_REFUSED, false, NOT_IN_KEY_ORDER},
        {"polyglot of 3000 records", Make::BYTES, polyglot_book(3000), KEEP_MODE, BOOK_FILE_REFUSED, false,
         NOT_IN_KEY_ORDER},
        // clang-format off
        {"directory", Make::DIRECTORY, "", KEEP_MODE, BOOK_FILE_REFUSED, false, "it is a directory"},
        {"pipe", Make::PIPE, "", KEEP_MODE, BOOK_FILE_REFUSED, false, "it is not a regular file"},
        {"device", Make::DEVICE, "", KEEP_MODE, BOOK_FILE_REFUSED, false, "it is not a regular file"},
        // clang-format on
    };
}

TEST_F(BookTest, OnlyABookOfThisEngineIsUsed) {
    int n = 0;
    for (const FileCase& c : file_cases()) {
        const std::string path = dir.file("check" + std::to_string(n++) + ".bin");
        make_file(path, c.make, c.bytes, c.mode);
        const BookFileCheck check = book_file_check(path.c_str());
        EXPECT_EQ(check.kind, c.kind) << c.name;
        EXPECT_EQ(check.writable, c.writable) << c.name;
        EXPECT_EQ(check.why, c.why) << c.name;
    }
}

// The loader and the search on disk take only a regular file: a directory
// once aborted the engine, a pipe made it wait for ever.
TEST_F(BookTest, LoadAndDiskSearchRefuseWhatIsNoRegularFile) {
    static Board board;
    fen_to_board(&board, START_FEN);
    for (Make make : {Make::DIRECTORY, Make::PIPE, Make::DEVICE}) {
        const std::string path = dir.file("special" + std::to_string((int)make));
        make_file(path, make);
        const std::string why = make == Make::DIRECTORY ? "it is a directory" : "it is not a regular file";
        Tree t;
        t.root = tree_insert(nullptr, 1, 1, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(book_load(path.c_str(), &t.root), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open file " + path + ": " + why + "\n");
        EXPECT_NE(tree_find(t.root, 1), nullptr);   // the tree is untouched
        EXPECT_EQ(book_file_sorted(path.c_str()), -1);

        copy_string(settings.book_path, path.c_str(), TEXT_SIZE);
        settings.book_mode = BOOK_DISK;
        BookCandidates cand;
        testing::internal::CaptureStderr();
        EXPECT_EQ(book_candidates(&board, &cand, nullptr), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open file " + path + ": " + why + "\n");
        EXPECT_EQ(file_state(path), make == Make::DIRECTORY ? "<directory>" : make == Make::PIPE ? "<pipe>" : "<link>");
    }
}

// --- saving beside another engine ---------------------------------------

using Counts = std::map<uint64_t, std::pair<int, int>>;

std::string records(const Counts& counts) {
    std::string bytes;
    for (const auto& [key, gw] : counts) put_book_record(&bytes, key, (uint16_t)gw.first, (uint16_t)gw.second);
    return bytes;
}

Counts file_counts(const std::string& path) {
    Tree t;
    EXPECT_EQ(book_load(path.c_str(), &t.root), 0);
    return contents(t.root);
}

// Two engines load the same book and each learns from its own game; the
// one that saves second keeps what the first saved: it adds only its own
// changes since its load to the book as it finds it.
TEST_F(BookTest, SaveAddsThisRunsChangesToTheBookAsItIsNow) {
    const std::string path = dir.file("book.bin");
    const uint16_t SAT = BOOK_GAMES_SATURATED;
    write_file(path, records({{10, {5, 2}}, {20, {3, 3}}, {40, {1, 0}}, {50, {SAT, 7}}, {60, {SAT - 1, 9}}}));
    Tree t;
    ASSERT_EQ(book_load(path.c_str(), &t.root), 0);
    book_add(20, 2, &t.root);   // a win more
    book_add(30, 0, &t.root);   // a new position
    book_add(50, 2, &t.root);   // saturated: unchanged
    book_add(60, 2, &t.root);
    book_add(60, 2, &t.root);   // one game more saturates it, the second is not counted

    // Meanwhile the other engine saved its game: a game more at 20 and 60, a new position 25.
    write_file(path,
               records({{10, {5, 2}}, {20, {4, 3}}, {25, {1, 1}}, {40, {1, 0}}, {50, {SAT, 7}}, {60, {SAT - 1, 9}}}));
    ASSERT_EQ(book_save(path.c_str(), t.root), 0);
    EXPECT_EQ(book_dirty, 0);
    EXPECT_EQ(
        file_counts(path),
        (Counts{
            {10, {5, 2}}, {20, {5, 4}}, {25, {1, 1}}, {30, {1, 0}}, {40, {1, 0}}, {50, {SAT, 7}}, {60, {SAT, 10}}}));
    EXPECT_EQ(dir.regular_files(), 1);

    // A second save adds only what came after the first.
    book_add(30, 2, &t.root);
    ASSERT_EQ(book_save(path.c_str(), t.root), 0);
    EXPECT_EQ(
        file_counts(path),
        (Counts{
            {10, {5, 2}}, {20, {5, 4}}, {25, {1, 1}}, {30, {2, 1}}, {40, {1, 0}}, {50, {SAT, 7}}, {60, {SAT, 10}}}));

    // A book that is gone by then is written whole, from the tree.
    std::filesystem::remove(path);
    book_add(10, 0, &t.root);
    ASSERT_EQ(book_save(path.c_str(), t.root), 0);
    EXPECT_EQ(file_counts(path), contents(t.root));
}

// Saves of engines in one directory take turns: a save waits while another
// holds the directory's lock, and then merges into what that one wrote.
TEST_F(BookTest, SaveWaitsForAnotherEnginesSave) {
    const std::string path = dir.file("book.bin");
    write_file(path, records({{10, {1, 1}}}));
    Tree t;
    ASSERT_EQ(book_load(path.c_str(), &t.root), 0);
    book_add(30, 2, &t.root);

    const int lock = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(file_lock(lock, 0), 0);
    std::atomic<int> save_result{1};
    std::atomic<bool> done{false};
    std::thread saver([&] {
        save_result = book_save(path.c_str(), t.root);
        done = true;
    });
    // The save must not finish while the lock is held: it is given a while
    // to go wrong (well below the time a save waits for the lock).
    const auto start = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(done) << "saved while another engine held the lock";
    // The other engine writes its book while it holds the lock.
    write_file(path + ".other", records({{10, {1, 1}}, {20, {1, 0}}}));
    ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
    file_unlock(lock);
    saver.join();
    close(lock);
    EXPECT_EQ(save_result, 0);
    EXPECT_EQ(file_counts(path), (Counts{{10, {1, 1}}, {20, {1, 0}}, {30, {1, 1}}}));
}

// A book file that is read-only, another program's book, or no regular
// file is never written over; a read-only book says so once.
TEST_F(BookTest, SaveLeavesReadOnlyAndForeignFilesAlone) {
    int n = 0, regular = 0;
    for (const FileCase& c : file_cases()) {
        if (c.kind == BOOK_FILE_NONE || c.writable) continue;
        const std::string path = dir.file("keep" + std::to_string(n++) + ".bin");
        regular += c.make == Make::BYTES;
        make_file(path, c.make, c.bytes, c.mode);
        const std::string before = file_state(path);
        Tree t;
        book_add(30, 2, &t.root);
        for (int round = 0; round < 2; round++) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(book_save(path.c_str(), t.root), -1) << c.name;
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string read_only =
                "The book file " + path + " is read-only: changes to the book are not saved\n";
            const std::string said =
                c.kind == BOOK_FILE_OURS ? read_only : "Can't write to file " + path + ": " + c.why + "\n";
            // The read-only book is told once; each refused write is told.
            EXPECT_EQ(err, round == 1 && c.kind == BOOK_FILE_OURS ? "" : said) << c.name;
            EXPECT_EQ(file_state(path), before) << c.name;
            EXPECT_EQ(book_dirty, 1) << c.name;
        }
    }
    EXPECT_EQ(dir.regular_files(), regular);   // no temporary file is left
}

// Random bytes, in memory and on disk: every move offered is legal.
TEST_F(BookTest, RandomBytesNeverGiveAnIllegalMove) {
    std::mt19937 rng(7);
    static Board board;
    for (int round = 0; round < 20; round++) {
        std::string bytes;
        int n = 12 * (1 + (int)(rng() % 3000)) + (int)(rng() % 12);
        for (int i = 0; i < n; i++) bytes.push_back((char)rng());
        // Some records of real positions, so that moves are found at all.
        for (uint64_t k : keys_after({"e4", "e5", "Nf3"})) put_book_record(&bytes, k, (uint16_t)rng(), (uint16_t)rng());
        write_file(settings.book_path, bytes);
        Tree t;
        ASSERT_EQ(book_load(settings.book_path, &t.root), 0);
        for (int mode : {BOOK_MEM, BOOK_DISK}) {
            settings.book_mode = mode;
            fen_to_board(&board, START_FEN);
            for (int ply = 0; ply < 3; ply++) {
                Move m = book_move(&board, t.root);
                if (m == NULLMOVE) break;
                MoveList legal;
                gen_moves(&board, &legal);
                ASSERT_TRUE(std::find(legal.move, legal.move + legal.nmoves, m) != legal.move + legal.nmoves);
                make_move(&board, m);
            }
        }
    }
}

// --- book moves ----------------------------------------------------------

TEST_F(BookTest, OnlyTheFirstMoveInTheBook) {
    Tree t;
    const uint64_t after_e4 = keys_after({"e4"})[0];
    t.root = tree_insert(nullptr, after_e4, 3, 3);
    static Board board;
    fen_to_board(&board, START_FEN);
    BookCandidates cand;
    EXPECT_EQ(book_candidates(&board, &cand, t.root), 3);
    EXPECT_EQ(cand.moves.nmoves, 20);
    for (int i = 0; i < 20; i++) {
        char s[TEXT_SIZE];
        move_to_str(cand.moves.move[i], s);
        EXPECT_EQ(cand.score[i], std::string(s) == "e2e4" ? 3 : NOT_IN_BOOK) << s;
    }
    const Move e2e4 = str_to_move(&board, "e2e4");
    for (int r = 0; r < 3; r++) EXPECT_EQ(book_pick(&cand, r), e2e4);
    EXPECT_EQ(book_pick(&cand, 3), NULLMOVE);
    for (int i = 0; i < 10; i++) {
        char s[TEXT_SIZE];
        move_to_str(book_move(&board, t.root), s);
        EXPECT_STREQ(s, "e2e4");
    }
    const BookMoves moves = book_moves(&board, t.root);
    ASSERT_EQ(moves.status, BOOK_MOVES_FOUND);
    ASSERT_EQ(moves.count, 1);
    EXPECT_EQ(moves.move[0], e2e4);
    EXPECT_EQ(moves.weight[0], 3);
    EXPECT_EQ(moves.share[0], 100.0);
    EXPECT_EQ(book_line_text(&board, moves), "0 0 0 0 (e4 100%)\n");
    // The board is as it was.
    char fen[TEXT_SIZE];
    board_to_fen(&board, fen);
    EXPECT_STREQ(fen, START_FEN);

    EXPECT_EQ(book_listing_text(&board, moves), "Available book moves:\n  e4: 3\n1 book moves were found\n");
    // Black to move after 1.e4 has nothing.
    make_move(&board, book_move(&board, t.root));
    EXPECT_EQ(book_move(&board, t.root), NULLMOVE);
    const BookMoves none = book_moves(&board, t.root);
    EXPECT_EQ(none.status, BOOK_MOVES_NONE);
    EXPECT_EQ(book_line_text(&board, none), "");
    EXPECT_EQ(book_listing_text(&board, none), "There are no book moves for the current position\n");
}

TEST_F(BookTest, ScoresWeighTheChoice) {
    Tree t;
    // e4: 8 games 4 wins (score 2); d4: 6 games 6 wins (6); c4: never won
    // (0, listed but never played); Nf3: 0 games (foreign record, 0).
    t.root = tree_insert(t.root, keys_after({"e4"})[0], 8, 4);
    t.root = tree_insert(t.root, keys_after({"d4"})[0], 6, 6);
    t.root = tree_insert(t.root, keys_after({"c4"})[0], 5, 0);
    t.root = tree_insert(t.root, keys_after({"Nf3"})[0], 0, 3);
    static Board board;
    fen_to_board(&board, START_FEN);
    BookCandidates cand;
    ASSERT_EQ(book_candidates(&board, &cand, t.root), 8);
    std::map<std::string, int> picked;
    for (int r = 0; r < 8; r++) {
        char s[TEXT_SIZE];
        move_to_san(s, &board, book_pick(&cand, r));
        picked[s]++;
    }
    EXPECT_EQ(picked, (std::map<std::string, int>{{"d4", 6}, {"e4", 2}}));
    EXPECT_EQ(book_pick(&cand, 8), NULLMOVE);

    BookMoves moves = book_moves(&board, t.root);
    EXPECT_EQ(moves.total, 8);
    EXPECT_EQ(book_line_text(&board, moves), "0 0 0 0 (d4 75%, e4 25%)\n");
    EXPECT_EQ(book_listing_text(&board, moves),
              "Available book moves:\n  c4: 0\n  d4: 6\n  e4: 2\n  Nf3: 0\n4 book moves were found\n");
    // Shares below 1 % are left out, even all of them.
    for (int i = 0; i < moves.count; i++) moves.share[i] = 0.99;
    EXPECT_EQ(book_line_text(&board, moves), "0 0 0 0 ()\n");
}

// The book line shows each share of 1 % and more, rounded to whole percent
// (a half to the even number): a share of 0.5 % is left out, 1 % is shown.
TEST_F(BookTest, BookLineShowsSharesFromOnePercent) {
    struct Case {
        std::vector<std::pair<std::string, int>> scores;   // a first move and the score of its position
        std::string line;
    };
    const Case cases[] = {
        {{{"e4", 1}, {"d4", 99}, {"c4", 0}}, "0 0 0 0 (d4 99%, e4 1%)\n"},
        {{{"e4", 1}, {"d4", 199}}, "0 0 0 0 (d4 100%)\n"},
        {{{"e4", 3}, {"d4", 5}}, "0 0 0 0 (d4 62%, e4 38%)\n"},
        {{{"Nf3", 2}, {"Nc3", 1}}, "0 0 0 0 (Nc3 33%, Nf3 67%)\n"},   // in the order of the move generator
    };
    static Board board;
    for (const Case& c : cases) {
        Tree t;
        // wins == games gives the score; no wins a score of 0.
        for (const auto& [san, score] : c.scores) {
            const uint16_t games = score > 0 ? (uint16_t)score : 5;
            t.root = tree_insert(t.root, keys_after({san})[0], games, (uint16_t)score);
        }
        fen_to_board(&board, START_FEN);
        EXPECT_EQ(book_line_text(&board, book_moves(&board, t.root)), c.line);
    }
}

TEST_F(BookTest, RepetitionsAreNotBookMoves) {
    Tree t;
    const std::vector<uint64_t> keys = keys_after({"Nf3", "Nf6", "Ng1", "Ng8", "Nf3"});
    t.root = tree_insert(t.root, keys[0], 5, 5);   // after Nf3
    t.root = tree_insert(t.root, keys_after({"e4"})[0], 1, 1);
    static Board board;
    fen_to_board(&board, START_FEN);
    for (const char* san : {"Nf3", "Nf6", "Ng1", "Ng8"}) make_move(&board, san_to_move(&board, san));
    BookCandidates cand;
    // Nf3 would repeat the position after the first Nf3: only e4 is left.
    EXPECT_EQ(book_candidates(&board, &cand, t.root), 1);
    char s[TEXT_SIZE];
    move_to_san(s, &board, book_move(&board, t.root));
    EXPECT_STREQ(s, "e4");
}

TEST_F(BookTest, MemoryAndDiskChooseAlike) {
    Tree t;
    testing::internal::CaptureStdout();
    ASSERT_GT(pgn_to_book(TOVRIK_SOURCE_DIR "/data/pgn/games_fischer.pgn", &t.root), 1000);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(book_save(settings.book_path, t.root), 0);

    static Board board;
    fen_to_board(&board, START_FEN);
    // Along a book line, both modes give the same scores and the same move
    // for every draw.
    for (const char* san : {"e4", "c5", "Nf3", "d6", "d4", "cxd4", "Nxd4", "Nf6", "Nc3", "a6"}) {
        BookCandidates mem, disk;
        settings.book_mode = BOOK_MEM;
        int total = book_candidates(&board, &mem, t.root);
        settings.book_mode = BOOK_DISK;
        ASSERT_EQ(book_candidates(&board, &disk, nullptr), total) << san;
        ASSERT_GT(total, 0) << san;
        EXPECT_EQ(std::vector<int>(mem.score, mem.score + mem.moves.nmoves),
                  std::vector<int>(disk.score, disk.score + disk.moves.nmoves));
        for (int r = 0; r < total; r++) ASSERT_EQ(book_pick(&mem, r), book_pick(&disk, r)) << san << r;
        Move m = san_to_move(&board, san);
        ASSERT_NE(m, NULLMOVE);
        make_move(&board, m);
    }
}

TEST_F(BookTest, DiskModeWithoutUsableFile) {
    static Board board;
    fen_to_board(&board, START_FEN);
    settings.book_mode = BOOK_DISK;
    BookCandidates cand;
    testing::internal::CaptureStderr();
    EXPECT_EQ(book_candidates(&board, &cand, nullptr), -1);
    EXPECT_EQ(book_move(&board, nullptr), NULLMOVE);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Can't open file " + std::string(settings.book_path) + ": there is no such file\n"), 0u) << err;
    write_file(settings.book_path, "short");
    testing::internal::CaptureStderr();
    EXPECT_EQ(book_candidates(&board, &cand, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The opening book is empty\n");
    testing::internal::CaptureStderr();
    const BookMoves moves = book_moves(&board, nullptr);
    EXPECT_EQ(moves.status, BOOK_MOVES_UNREADABLE);
    EXPECT_EQ(book_listing_text(&board, moves), "");
    EXPECT_EQ(book_line_text(&board, moves), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The opening book is empty\n");
}

// --- learning ------------------------------------------------------------

TEST_F(BookTest, LearningAddsTheFirstPliesOfALostGame) {
    const std::vector<std::string> moves = long_game();
    const std::vector<uint64_t> keys = keys_after(std::vector<std::string>(moves.begin(), moves.begin() + 40));
    static Board board;
    fen_to_board(&board, START_FEN);
    for (int i = 0; i < 40; i++) make_move(&board, san_to_move(&board, moves[i].c_str()));

    Tree t;
    testing::internal::CaptureStdout();
    book_learn(&board, WHITE, &t.root);   // the engine lost as Black
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating a new opening book...\n");
    auto c = contents(t.root);
    EXPECT_EQ(c.size(), 26u);
    for (int ply = 1; ply <= 26; ply++) {
        // White's positions (odd plies) get a win each, Black's only a game.
        EXPECT_EQ(c[keys[ply - 1]], std::make_pair(1, ply % 2)) << ply;
    }
    EXPECT_EQ(c.count(keys[26]), 0u);
    book_learn(&board, BLACK, &t.root);
    EXPECT_EQ(contents(t.root)[keys[1]], std::make_pair(2, 1));

    settings.book_learning = 0;
    book_learn(&board, WHITE, &t.root);
    EXPECT_EQ(contents(t.root)[keys[1]], std::make_pair(2, 1));
}

// A game set up with its move number teaches the positions of the game's
// first 26 plies, counted from move 1 and not from the set-up: from move 6
// with White to move (game ply 10) those of plies 10 to 26, from move 14
// nothing.
TEST_F(BookTest, LearningCountsThePliesOfASetUpGameFromMoveOne) {
    const std::vector<std::string> moves = long_game();
    const std::vector<uint64_t> keys = keys_after(std::vector<std::string>(moves.begin(), moves.begin() + 40));
    for (int setup : {10, 27}) {
        SCOPED_TRACE(setup);
        static Board board;
        fen_to_board(&board, START_FEN);
        for (int i = 0; i < setup; i++) make_move(&board, san_to_move(&board, moves[i].c_str()));
        char fen[TEXT_SIZE];
        board_to_fen(&board, fen);
        ASSERT_EQ(fen_to_board(&board, fen), 0);
        for (int i = setup; i < 40; i++) make_move(&board, san_to_move(&board, moves[i].c_str()));

        Tree t;
        testing::internal::CaptureStdout();
        book_learn(&board, WHITE, &t.root);
        testing::internal::GetCapturedStdout();
        auto c = contents(t.root);
        const int learnt = setup <= 26 ? 26 - setup + 1 : 0;
        EXPECT_EQ(c.size(), static_cast<size_t>(learnt));
        for (int ply = setup; ply <= 26; ply++) {
            EXPECT_EQ(c[keys[ply - 1]], std::make_pair(1, ply % 2)) << ply;
        }
    }
}

TEST_F(BookTest, ShortGamesTeachNothing) {
    static Board board;
    fen_to_board(&board, START_FEN);
    Tree t;
    testing::internal::CaptureStdout();
    book_learn(&board, WHITE, &t.root);
    make_move(&board, san_to_move(&board, "e4"));
    book_learn(&board, BLACK, &t.root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(t.root, nullptr);
    // Two plies teach the position after the first.
    make_move(&board, san_to_move(&board, "e5"));
    testing::internal::CaptureStdout();
    book_learn(&board, BLACK, &t.root);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(contents(t.root), (std::map<uint64_t, std::pair<int, int>>{{keys_after({"e4"})[0], {1, 0}}}));
}

// --- PGN import ----------------------------------------------------------

TEST_F(BookTest, ImportCountsEachPosition) {
    Tree t;
    const std::string one = game("1-0", "1. e4 e5 2. Nf3");
    const std::vector<uint64_t> keys = keys_after({"e4", "e5", "Nf3"});
    EXPECT_EQ(import_text(dir, one, &t.root), 3);
    using C = std::map<uint64_t, std::pair<int, int>>;
    EXPECT_EQ(contents(t.root), (C{{keys[0], {1, 1}}, {keys[1], {1, 0}}, {keys[2], {1, 1}}}));
    EXPECT_EQ(book_dirty, 1);
    // Twice: nothing new, every counter doubled.
    EXPECT_EQ(import_text(dir, one, &t.root), 0);
    EXPECT_EQ(contents(t.root), (C{{keys[0], {2, 2}}, {keys[1], {2, 0}}, {keys[2], {2, 2}}}));
    // A win for Black credits Black's moves.
    EXPECT_EQ(import_text(dir, game("0-1", "1. e4 e5 2. Nf3"), &t.root), 0);
    EXPECT_EQ(contents(t.root), (C{{keys[0], {3, 2}}, {keys[1], {3, 1}}, {keys[2], {3, 2}}}));
}

TEST_F(BookTest, ImportSkipsDrawsAndUnfinishedGames) {
    Tree t;
    const std::string text = game("1/2-1/2", "1. d4 d5") + game("*", "1. c4 c5") + game("1-0", "1. e4") +
                             game("0-1", "1. Nf3") + game("1/2-1/2", "1. g3");
    EXPECT_EQ(import_text(dir, text, &t.root), 2);
    auto c = contents(t.root);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c[keys_after({"e4"})[0]], std::make_pair(1, 1));
    EXPECT_EQ(c[keys_after({"Nf3"})[0]], std::make_pair(1, 0));
}

TEST_F(BookTest, ImportStopsAtTwentySixPlies) {
    Tree t;
    const std::vector<std::string> moves = long_game();
    const std::vector<uint64_t> keys = keys_after(std::vector<std::string>(moves.begin(), moves.begin() + 40));
    EXPECT_EQ(
        import_text(dir, game("1-0", move_text(std::vector<std::string>(moves.begin(), moves.begin() + 40))), &t.root),
        26);
    auto c = contents(t.root);
    for (int i = 0; i < 26; i++) EXPECT_EQ(c.count(keys[i]), 1u) << i;
    EXPECT_EQ(c.count(keys[26]), 0u);
}

TEST_F(BookTest, ImportSkipsCommentsVariationsGlyphsAndTags) {
    Tree t;
    const std::string text =
        "[Event \"Annotated\"]\n[Result \"1-0\"]\n[WhiteElo \"2700\"]\n[Opening \"(Open) {Game}\"]\n\n"
        "{An opening comment} 1. e4 $1 {with (parentheses)} 1... e5 (1... c5 {a comment} 2. Nf3 (2. c3))\n"
        "2.Nf3 {a { in a comment is text}\n"
        "2... Nc6 $14 3. Bb5 ! +- 1-0\n";
    // Glyphs and marks that stand apart from their move are passed over.
    EXPECT_EQ(import_text(dir, text, &t.root), 5);
    auto c = contents(t.root);
    for (uint64_t k : keys_after({"e4", "e5", "Nf3", "Nc6", "Bb5"})) EXPECT_EQ(c.count(k), 1u);
    EXPECT_EQ(c.size(), 5u);
    EXPECT_EQ(c.count(keys_after({"e4", "c5"})[1]), 0u);
}

TEST_F(BookTest, AnnotatedMoveEndsTheGame) {
    Tree t;
    set_logging(true);
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    const std::string text = game("1-0", "1. e4 e5\n2. Nf3! Nc6") + game("0-1", "1. d4 Nf6");
    int n = import_text(dir, text, &t.root);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(contents(t.root).count(keys_after({"e4", "e5", "Nf3"})[2]), 0u);
    EXPECT_EQ(read_file(dir.file("errlog.txt")), "Illegal move in " + dir.file("games.pgn") + ": Nf3!, line: 7\n");
}

TEST_F(BookTest, ImportReadsLongLinesAndCarriageReturns) {
    Tree t;
    // A whole game on one line of over 2000 characters, with clock comments.
    const std::vector<std::string> moves = long_game();
    std::string line;
    for (size_t i = 0; i < moves.size(); i++) {
        if (i % 2 == 0) line += std::to_string(i / 2 + 1) + ". ";
        else line += std::to_string(i / 2 + 1) + "... ";
        line += moves[i] + " {[%clk 0:24:55.5]} ";
    }
    ASSERT_GT(line.size(), 2000u);
    std::string text = game("1-0", line) + game("0-1", "1. d4 d5 2. c4") + game("1-0", line);
    std::string crlf;
    for (char ch : game("0-1", "1. c4 e5")) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    EXPECT_EQ(import_text(dir, text + crlf, &t.root), 26 + 3 + 2);
    EXPECT_EQ(contents(t.root)[keys_after({moves[0]})[0]], std::make_pair(2, 2));
    EXPECT_EQ(contents(t.root)[keys_after({"c4", "e5"})[1]], std::make_pair(1, 1));
}

TEST_F(BookTest, GamesWithOnlyAResultTag) {
    Tree t;
    const std::string text =
        "[Result \"1-0\"]\n1. e4 1-0\n[Result \"0-1\"]\n1. d4 0-1\n[Result \"1-0\"]\n\n"
        "[Result \"1-0\"]\n1. c4 1-0\n";
    // The third game has no moves: the fourth's tag is not swallowed by it.
    EXPECT_EQ(import_text(dir, text, &t.root), 3);
    EXPECT_EQ(contents(t.root)[keys_after({"c4"})[0]], std::make_pair(1, 1));
}

// A line of a game as the book should hold it: the moves from a position
// and the side that won.
struct BookLine {
    std::string fen;
    std::vector<std::string> moves;
    int winner;
};

// What importing the lines gives: every position after one of their moves,
// with its games and the wins of the side that moved into it.
std::map<uint64_t, std::pair<int, int>> book_of(const std::vector<BookLine>& lines) {
    std::map<uint64_t, std::pair<int, int>> out;
    for (const BookLine& l : lines) {
        int mover = l.fen.find(" b ") != std::string::npos ? BLACK : WHITE;
        for (uint64_t key : keys_from(l.fen, l.moves)) {
            out[key].first++;
            out[key].second += mover == l.winner;
            mover ^= 1;
        }
    }
    return out;
}

// A game with a FEN tag is replayed from that position (its first move is
// illegal from the start position), wherever the tag stands in its tag
// section, and its plies are numbered from the FEN's move number: the book
// keeps the positions up to ply 26 of a game, however it began.
TEST_F(BookTest, ImportStartsFromTheFenTag) {
    const std::string opening_moves = "6. Bg2 e5 7. O-O Nc6 8. d3 Re8";
    const std::vector<std::string> opening_line = {"Bg2", "e5", "O-O", "Nc6", "d3", "Re8"};
    const std::string late_fen = "rnbq1rk1/ppp1ppbp/3p1np1/8/2P5/1P3NP1/PB1PPP1P/RN1QKB1R w KQ - 0 12";
    const std::string ending_at_move_one = "8/8/8/6K1/B2k4/4n3/6P1/8 b - - 0 1";
    const std::string ending_moves = "60... Nxg2 61. Bb5 Ke4";
    auto crlf = [](const std::string& text) {
        std::string out;
        for (char ch : text) {
            if (ch == '\n') out += '\r';
            out += ch;
        }
        return out;
    };
    const struct Case {
        const char* name;
        std::string text;
        std::vector<BookLine> stored;
    } cases[] = {
        {"after the result tag",
         tagged_game("", "1-0", fen_tags(OPENING_FEN), opening_moves),
         {{OPENING_FEN, opening_line, WHITE}}},
        {"before the result tag",
         tagged_game(fen_tags(OPENING_FEN), "0-1", "", opening_moves),
         {{OPENING_FEN, opening_line, BLACK}}},
        {"without SetUp",
         tagged_game("", "1-0", "[FEN \"" + std::string(OPENING_FEN) + "\"]\n", opening_moves),
         {{OPENING_FEN, opening_line, WHITE}}},
        {"lines ended by carriage returns",
         crlf(tagged_game(fen_tags(OPENING_FEN), "1-0", "[ECO \"A05\"]\n", opening_moves)),
         {{OPENING_FEN, opening_line, WHITE}}},
        {"plies counted from the move number",
         tagged_game("", "1-0", fen_tags(late_fen), opening_moves),
         {{late_fen, {"Bg2", "e5", "O-O", "Nc6"}, WHITE}}},
        {"an ending past ply 26 adds nothing", tagged_game("", "1-0", fen_tags(ENDING_FEN), ending_moves), {}},
        {"an ending numbered from move 1",
         tagged_game("", "0-1", fen_tags(ending_at_move_one), "1... Nxg2 2. Bb5 Ke4"),
         {{ending_at_move_one, {"Nxg2", "Bb5", "Ke4"}, BLACK}}},
        // The FEN of one game never starts the next one.
        {"the FEN of a draw before",
         tagged_game("", "1/2-1/2", fen_tags(ENDING_FEN), ending_moves) + game("1-0", "1. e4"),
         {{START_FEN, {"e4"}, WHITE}}},
        {"the FEN of a game without moves before",
         tagged_game("", "1-0", fen_tags(OPENING_FEN), "") + game("0-1", "1. d4 d5"),
         {{START_FEN, {"d4", "d5"}, BLACK}}},
        {"a FEN before the result of the game before",
         "[Event \"?\"]\n" + fen_tags(OPENING_FEN) + "[Result \"1-0\"]\n[Result \"0-1\"]\n\n1. d4 0-1\n\n",
         {{START_FEN, {"d4"}, BLACK}}},
        {"a FEN tag after the moves is the next game's",
         game("1-0", "1. e4") + "[FEN \"" + OPENING_FEN + "\"]\n[Result \"1-0\"]\n\n" + opening_moves + " 1-0\n",
         {{START_FEN, {"e4"}, WHITE}, {OPENING_FEN, opening_line, WHITE}}},
        {"a Chess960 game adds nothing",
         tagged_game("[Variant \"Chess960\"]\n", "1-0", fen_tags("rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1"),
                     "1. O-O O-O-O 2. Rfe1") +
             game("0-1", "1. c4"),
         {{START_FEN, {"c4"}, BLACK}}},
        {"an unreadable FEN skips its game",
         tagged_game("", "1-0", fen_tags("8/8/8/8 w - - 0 1"), "1. e4 e5") + game("0-1", "1. c4"),
         {{START_FEN, {"c4"}, BLACK}}},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::map<uint64_t, std::pair<int, int>> want = book_of(c.stored);
        EXPECT_EQ(import_text(dir, c.text, &t.root), (int)want.size()) << c.name;
        EXPECT_EQ(contents(t.root), want) << c.name;
    }
}

// An unreadable FEN is logged with the line of its tag, as an illegal move is.
TEST_F(BookTest, UnreadableFenIsLogged) {
    Tree t;
    set_logging(true);
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    const int n =
        import_text(dir, game("1-0", "1. e4") + tagged_game("", "1-0", fen_tags("8/8 w - -"), "1. d4"), &t.root);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(read_file(dir.file("errlog.txt")), "Invalid FEN in " + dir.file("games.pgn") + ": 8/8 w - -, line: 11\n");
}

// Comments do not nest and hide everything up to the first "}", brackets
// included; variations nest, and a comment inside one hides its ")".
TEST_F(BookTest, CommentsHideBracketsAndDoNotNest) {
    const struct Case {
        const char* name;
        std::string text;
        std::vector<BookLine> stored;
    } cases[] = {
        // "c}" after the comment is no move: the game ends there.
        {"the first brace ends a comment",
         game("1-0", "1. e4 {a { b} c} e5") + game("0-1", "1. c4"),
         {{START_FEN, {"e4"}, WHITE}, {START_FEN, {"c4"}, BLACK}}},
        {"an open brace in a comment is text",
         game("0-1", "1. d4 {see {x} d5 2. c4") + game("1-0", "1. c4"),
         {{START_FEN, {"d4", "d5", "c4"}, BLACK}, {START_FEN, {"c4"}, WHITE}}},
        {"a ) in a comment in a variation",
         game("1-0", "1. e4 (1. d4 {the ) is text} d5 2. c4) e5 2. Nf3"),
         {{START_FEN, {"e4", "e5", "Nf3"}, WHITE}}},
        {"a ) in a rest-of-line comment in a variation",
         game("0-1", "1. e4 e5 (1... d5 ; a ) here\n2. exd5) 2. Nf3 ; Nc3 (or\nNc6"),
         {{START_FEN, {"e4", "e5", "Nf3", "Nc6"}, BLACK}}},
        {"nested variations with comments",
         game("1-0", "1. e4 (1. d4 (1. c4 {(} e5) d5 {)} 2. c4) e5 2. Nf3"),
         {{START_FEN, {"e4", "e5", "Nf3"}, WHITE}}},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::map<uint64_t, std::pair<int, int>> want = book_of(c.stored);
        EXPECT_EQ(import_text(dir, c.text, &t.root), (int)want.size()) << c.name;
        EXPECT_EQ(contents(t.root), want) << c.name;
    }
}

TEST_F(BookTest, ImportOutputAndFailures) {
    Tree t;
    const std::string path = dir.file("one.pgn");
    write_file(path, game("1-0", "1. e4"));
    settings.book_mode = BOOK_DISK;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pgn_to_book(path.c_str(), &t.root), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings.book_mode, BOOK_MEM);
    EXPECT_EQ(out.rfind("Changed book mode to \"book in memory\"\nCreating a new opening book...\nReading PGN file " +
                            path + "...\n\r  0% [>",
                        0),
              0u)
        << out;
    EXPECT_EQ(out.substr(out.size() - 59), "\r100% [" + std::string(50, '=') + "]\n") << out;

    // With an empty tree an existing book is loaded first.
    ASSERT_EQ(book_save(settings.book_path, t.root), 0);
    tree_free(t.root);
    t.root = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pgn_to_book(path.c_str(), &t.root), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Loading opening book to memory...\nReading PGN file ", 0), 0u) << out;
    EXPECT_EQ(contents(t.root)[keys_after({"e4"})[0]], std::make_pair(2, 2));

    // Missing files, directories and devices, in the engine's words.
    for (const std::string& bad : {dir.file("missing.pgn"), dir.path, std::string("/dev/zero")}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(pgn_to_book(bad.c_str(), &t.root), -1) << bad;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err == "Can't open PGN file " + bad + ": there is no such file\n" ||
                    err == "Can't read PGN file " + bad + ": it is a directory\n" ||
                    err == "Can't read PGN file " + bad + ": it is not a regular file\n")
            << err;
    }
}

TEST_F(BookTest, ImportStopsWhenAsked) {
    Tree t;
    std::string text;
    for (int i = 0; i < 5; i++) text += game("1-0", "1. e4 e5") + game("1-0", "1. d4 d5");
    write_file(dir.file("many.pgn"), text);
    struct Counter {
        int polls = 0;
    } counter;
    PgnStop stop{[](void* ctx) { return ++static_cast<Counter*>(ctx)->polls == 3; }, &counter, 0};
    testing::internal::CaptureStdout();
    int n = pgn_to_book(dir.file("many.pgn").c_str(), &t.root, &stop);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop.stopped, 1);
    EXPECT_EQ(counter.polls, 3);
    EXPECT_EQ(n, 4);   // three games were read, the third adding nothing new
    EXPECT_EQ(out.substr(out.size() - 30), "\nPGN import cancelled by user\n") << out;
    EXPECT_EQ(contents(t.root)[keys_after({"e4"})[0]], std::make_pair(2, 2));
}

TEST(PgnReader, Tokens) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;   // "" for a kind-0 token
    } cases[] = {
        {"e4 e5", {"e4", "e5"}},
        {"1.e4 1... e5", {"", "", "e4", "", "", "", "", "e5"}},
        {"{a (b} c) Nf3", {"", "c)", "Nf3"}},   // a "(" inside a comment is text
        {"{a {b} c} Nf3", {"", "c}", "Nf3"}},   // comments do not nest: the first "}" ends one
        {"(a {b) c} d) Nf3", {"", "Nf3"}},      // a ")" in a comment does not end the variation
        {"(a (b) {c)} d) Nf3", {"", "Nf3"}},    // variations nest
        {"(a } b) Nf3", {"", "Nf3"}},           // a "}" outside a comment is no bracket
        {"; a (comment {\nNf3", {"", "Nf3"}},   // ";" hides the rest of the line
        {"(a ; b)\nc) Nf3", {"", "Nf3"}},
        {"[Event \"x\"] e4\nd4", {"", "d4"}},
        {"$12 Nf3!? O-O-O+ 1-0", {"", "", "", "Nf3!?", "O-O-O+", "", "", ""}},
        {"{unclosed e4", {""}},
        {"  \t\r\n", {}},
    };
    TempDir dir{"book"};
    for (const Case& c : cases) {
        write_file(dir.file("t.pgn"), c.text);
        FILE* fp = std::fopen(dir.file("t.pgn").c_str(), "r");
        ASSERT_NE(fp, nullptr);
        std::vector<std::string> got;
        char buf[TEXT_SIZE];
        int kind;
        while ((kind = pgn_read_token(buf, fp)) >= 0) {
            got.push_back(kind == 0 ? "" : buf);
            if (kind > 0) {
                EXPECT_EQ(kind, (int)std::strlen(buf));
            }
        }
        EXPECT_EQ(got, c.tokens) << c.text;
        std::fclose(fp);
    }
    // A token holds at most 255 characters; the rest is the next one.
    write_file(dir.file("t.pgn"), std::string(300, 'a'));
    FILE* fp = std::fopen(dir.file("t.pgn").c_str(), "r");
    char buf[TEXT_SIZE];
    EXPECT_EQ(pgn_read_token(buf, fp), 255);
    EXPECT_EQ(pgn_read_token(buf, fp), 45);
    EXPECT_EQ(pgn_read_token(buf, fp), -1);
    std::fclose(fp);
}

TEST(PgnReader, ResultsAndLineNumbers) {
    TempDir dir{"book"};
    write_file(dir.file("r.pgn"), "[Event \"x\"]\n[Result \"1-0\"]\n" + std::string(400, 'x') +
                                      "\n[Result \"0-1\"]\n[Result \"1/2-1/2\"]\n[Result \"*\"]\n[Results \"1-0\"]\n");
    FILE* fp = std::fopen(dir.file("r.pgn").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(pgn_line_number(fp), 1);
    EXPECT_EQ(pgn_read_result(fp), RESULT_WHITE_WINS);
    EXPECT_EQ(pgn_line_number(fp), 3);
    EXPECT_EQ(pgn_read_result(fp), RESULT_BLACK_WINS);   // past a line of 400 characters
    EXPECT_EQ(pgn_line_number(fp), 5);
    EXPECT_EQ(pgn_read_result(fp), RESULT_DRAW);
    EXPECT_EQ(pgn_read_result(fp), RESULT_OTHER);
    EXPECT_EQ(pgn_line_number(fp), 7);
    EXPECT_EQ(pgn_read_result(fp), RESULT_ERROR);   // "[Results " is not the tag
    EXPECT_EQ(pgn_read_result(fp), RESULT_ERROR);
    std::fclose(fp);
}

TEST(PgnReader, ProgressBar) {
    testing::internal::CaptureStdout();
    print_progress(50, 0);
    print_progress(50, 25);
    print_progress(50, 50);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r  0% [>" + std::string(49, ' ') + "]" + "\r 50% [" +
                                                          std::string(25, '=') + ">" + std::string(24, ' ') + "]" +
                                                          "\r100% [" + std::string(50, '=') + "]");
}

}   // namespace
