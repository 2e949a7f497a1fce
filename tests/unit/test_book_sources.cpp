// Where the book comes from and what it is, in-process: a book file name
// looked for in the working directory, beside the binary and in the data
// directory; the program's own directory; what the found file is taken
// for; a Polyglot book as the book in use ("bk", book moves, the book line,
// the likeliest reply, no repetition, neither learning nor import); a book
// found outside the working directory is never written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/settings.h"
#include "board/makemove.h"
#include "book/book.h"
#include "book/book_file.h"
#include "book/book_find.h"
#include "book/pgn.h"
#include "book/polyglot.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/book_files.h"
#include "support/book_text.h"
#include "support/helpers.h"
#include "support/polyglot_oracle.h"
#include "support/test_tables.h"

using namespace polyglot_oracle;
namespace fs = std::filesystem;

namespace {

// The settings and the working directory of a test, restored at its end.
class BookSources : public testing::Test {
protected:
    Settings saved = settings;
    TempDir dir{"booksources"};
    std::string cwd = fs::current_path().string();
    void SetUp() override {
        init_test_tables();
        book_dirty = 0;
        settings.book_mode = BOOK_MEM;
        settings.book_learning = 1;
        set_logging(false);
        settings.book_format = BOOK_OWN;
        settings.book_shared = 0;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        settings = saved;
        set_logging(false);
    }
    // The Polyglot book at `path` as the book in use.
    void use_polyglot(const std::string& path, const std::vector<PolyglotEntry>& entries) {
        write_file(path, polyglot_book_bytes(entries));
        copy_string(settings.book_path, path.c_str(), TEXT_SIZE);
        settings.book_format = BOOK_POLYGLOT;
    }
};

// The board after coordinate moves from the start position.
BoardPtr after(const std::vector<std::string>& moves) {
    auto board = new_board(START_FEN);
    play(board, moves);
    return board;
}

std::string captured_list(Board* board, BookNode* tree) {
    return book_listing_text(board, book_moves(board, tree));
}

}   // namespace

// --- where the book is looked for ------------------------------------------

// A relative name in the working directory, then beside the binary, then in
// the data directory, the first place where it exists winning, whatever
// stands there; an absolute name only as it is.
TEST_F(BookSources, NameIsLookedForInTheWorkingDirectoryBesideTheBinaryThenInTheDataDirectory) {
    const std::string root = dir.path;
    enum What { REGULAR, DIRECTORY };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, What>> present;   // under the test's directory
        std::string name;                                    // "@" stands for the test's directory
        int place;
        std::string path;
    };
    const Case cases[] = {
        {"only in the working directory", {{"work/book.bin", REGULAR}}, "book.bin", BOOK_PLACE_GIVEN, "book.bin"},
        {"in all three: the working directory's",
         {{"work/book.bin", REGULAR}, {"bin/book.bin", REGULAR}, {"data/book.bin", REGULAR}},
         "book.bin",
         BOOK_PLACE_GIVEN,
         "book.bin"},
        {"beside the binary and in the data directory: beside the binary",
         {{"bin/book.bin", REGULAR}, {"data/book.bin", REGULAR}},
         "book.bin",
         BOOK_PLACE_BINARY,
         "@/bin/book.bin"},
        {"only in the data directory",
         {{"data/book.bin", REGULAR}},
         "book.bin",
         BOOK_PLACE_DATA_DIR,
         "@/data/book.bin"},
        {"nowhere: the name as given", {{"data/other.bin", REGULAR}}, "book.bin", BOOK_PLACE_NONE, "book.bin"},
        {"a directory in the working directory is not passed over",
         {{"work/book.bin", DIRECTORY}, {"bin/book.bin", REGULAR}},
         "book.bin",
         BOOK_PLACE_GIVEN,
         "book.bin"},
        {"a name with a directory part",
         {{"data/books/gm.bin", REGULAR}},
         "books/gm.bin",
         BOOK_PLACE_DATA_DIR,
         "@/data/books/gm.bin"},
        {"an absolute name that exists",
         {{"elsewhere/gm.bin", REGULAR}, {"bin/gm.bin", REGULAR}},
         "@/elsewhere/gm.bin",
         BOOK_PLACE_GIVEN,
         "@/elsewhere/gm.bin"},
        {"an absolute name that does not exist is looked for nowhere else",
         {{"bin/gm.bin", REGULAR}},
         "@/elsewhere/gm.bin",
         BOOK_PLACE_NONE,
         "@/elsewhere/gm.bin"},
    };
    auto expand = [&](std::string s) {
        if (!s.empty() && s[0] == '@') s = root + s.substr(1);
        return s;
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const char* sub : {"work", "bin", "data", "elsewhere"}) {
            fs::remove_all(root + "/" + sub);
            fs::create_directories(root + "/" + sub);
        }
        for (const auto& [rel, what] : c.present) {
            const std::string path = root + "/" + rel;
            fs::create_directories(fs::path(path).parent_path());
            if (what == DIRECTORY) fs::create_directory(path);
            else write_file(path, "x");
        }
        ASSERT_EQ(chdir((root + "/work").c_str()), 0);
        char path[TEXT_SIZE];
        // The directories once with a "/" at the end, once without.
        const std::string slash = n++ % 2 ? "/" : "";
        const int place = book_locate(expand(c.name).c_str(), (root + "/bin" + slash).c_str(),
                                      (root + "/data" + slash).c_str(), path, TEXT_SIZE);
        EXPECT_EQ(place, c.place) << c.what;
        EXPECT_EQ(path, expand(c.path)) << c.what;
    }
    // A directory that is not known is not looked in.
    write_file(root + "/data/book.bin", "x");
    char path[TEXT_SIZE];
    EXPECT_EQ(book_locate("book.bin", nullptr, "", path, TEXT_SIZE), BOOK_PLACE_NONE);
    EXPECT_EQ(book_locate("book.bin", "", (root + "/data").c_str(), path, TEXT_SIZE), BOOK_PLACE_DATA_DIR);
}

// The program's directory is that of the running binary, here the tests'.
TEST(ProgramDirectory, IsTheDirectoryOfTheRunningBinary) {
    char dir[TEXT_SIZE];
    ASSERT_TRUE(program_directory(dir, TEXT_SIZE));
    EXPECT_TRUE(fs::equivalent(dir, TOVRIK_BUILD_DIR)) << dir;
    EXPECT_NE(dir[std::strlen(dir) - 1], '/');
    char tiny[4];
    EXPECT_FALSE(program_directory(tiny, sizeof tiny));
}

// What the file under the book file name is taken for, and the book in use
// it makes. The default name, absent from the working directory, finds the
// build's book beside the binary (here the tests' binary, which the build
// puts beside it): a shared book.
TEST_F(BookSources, FoundFileIsTakenForWhatItIs) {
    const uint64_t k = POLYGLOT_START_KEY;
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;   // none when empty
        mode_t mode;
        int kind;
        int format;
        bool read_only;
        int place;
    };
    const Case cases[] = {
        {"a Polyglot book", "poly.bin", polyglot_book_bytes({{k, stored("e2e4"), 2, 0}}), 0644, BOOK_FOUND_POLYGLOT,
         BOOK_POLYGLOT, false, BOOK_PLACE_GIVEN},
        {"a read-only Polyglot book", "poly-ro.bin", polyglot_book_bytes({{k, stored("e2e4"), 2, 0}}), 0444,
         BOOK_FOUND_POLYGLOT, BOOK_POLYGLOT, false, BOOK_PLACE_GIVEN},
        {"a book of ours", "ours.bin", book_bytes({{5, 1, 1}}), 0644, BOOK_FOUND_OURS, BOOK_OWN, false,
         BOOK_PLACE_GIVEN},
        {"a read-only book of ours", "ours-ro.bin", book_bytes({{5, 1, 1}}), 0444, BOOK_FOUND_OURS, BOOK_OWN, true,
         BOOK_PLACE_GIVEN},
        {"random 16-byte records", "random.bin", polyglot_book(1000), 0644, BOOK_FOUND_REFUSED, BOOK_OWN, false,
         BOOK_PLACE_GIVEN},
        // clang-format off
        {"nothing", "missing.bin", "", 0644, BOOK_FOUND_NONE, BOOK_OWN, false, BOOK_PLACE_NONE},
        {"the default name", "", "", 0644, BOOK_FOUND_OURS, BOOK_OWN, false, BOOK_PLACE_BINARY},
        // clang-format on
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) {
            write_file(dir.file(c.name), c.bytes);
            ASSERT_EQ(chmod(dir.file(c.name).c_str(), c.mode), 0);
        }
        copy_string(settings.book_file, c.name.c_str(), TEXT_SIZE);
        settings.book_format = BOOK_POLYGLOT + BOOK_OWN - c.format;   // the other one
        const BookFound found = book_find();
        EXPECT_EQ(found.kind, c.kind) << c.what;
        EXPECT_EQ(found.place, c.place) << c.what;
        EXPECT_EQ(settings.book_format, c.format) << c.what;
        EXPECT_EQ(found.read_only, c.read_only) << c.what;
        EXPECT_EQ(settings.book_shared, c.place == BOOK_PLACE_BINARY ? 1 : 0) << c.what;
        if (c.place == BOOK_PLACE_BINARY) {
            EXPECT_TRUE(fs::equivalent(settings.book_path, TOVRIK_DEFAULT_BOOK)) << settings.book_path;
        } else {
            EXPECT_EQ(settings.book_path, c.name) << c.what;
        }
    }
}

// --- a Polyglot book in use --------------------------------------------------

// In either mode and without a tree, the Polyglot book gives its moves:
// "bk" by weight with their shares, the book line of "post", a book move
// of weight above 0, the heaviest as the likeliest; nothing for a position
// it does not hold, nothing with the book off.
TEST_F(BookSources, PolyglotBookGivesItsMovesInEitherMode) {
    const uint64_t k = POLYGLOT_START_KEY;
    use_polyglot(dir.file("book.bin"), {{k, stored("e2e4"), 10, 0},
                                        // clang-format off
                                        {k, stored("d2d4"), 30, 0},
                                        {k, stored("g1f3"), 0, 0},
                                        {k, stored("e2e5"), 90, 0},   // no legal move: passed over
                                        // clang-format on
                                        {k, stored("c2c4"), 5, 0}});
    const std::string listed =
        "Available book moves:\n"
        "  d4: 30 (67%)\n"
        "  e4: 10 (22%)\n"
        "  c4: 5 (11%)\n"
        "  Nf3: 0 (0%)\n"
        "4 book moves were found\n";
    for (int mode : {BOOK_MEM, BOOK_DISK}) {
        settings.book_mode = mode;
        auto board = new_board(START_FEN);
        EXPECT_EQ(captured_list(board.get(), nullptr), listed) << mode;
        EXPECT_EQ(san_of(board.get(), book_likeliest_move(board.get(), nullptr)), "d4") << mode;
        std::set<std::string> played;
        for (int i = 0; i < 200; i++) played.insert(san_of(board.get(), book_move(board.get(), nullptr)));
        EXPECT_TRUE(std::includes(std::set<std::string>{"c4", "d4", "e4"}.begin(),
                                  std::set<std::string>{"c4", "d4", "e4"}.end(), played.begin(), played.end()))
            << mode;
        EXPECT_EQ(book_line_text(board.get(), book_moves(board.get(), nullptr)), "0 0 0 0 (d4 67%, e4 22%, c4 11%)\n")
            << mode;

        auto elsewhere = after({"a2a3"});
        EXPECT_EQ(book_move(elsewhere.get(), nullptr), NULLMOVE) << mode;
        EXPECT_EQ(book_likeliest_move(elsewhere.get(), nullptr), NULLMOVE) << mode;
        EXPECT_EQ(captured_list(elsewhere.get(), nullptr), "There are no book moves for the current position\n");
    }
    settings.book_mode = BOOK_OFF;
    auto board = new_board(START_FEN);
    EXPECT_EQ(book_move(board.get(), nullptr), NULLMOVE);
    EXPECT_EQ(book_likeliest_move(board.get(), nullptr), NULLMOVE);
    EXPECT_EQ(captured_list(board.get(), nullptr), "Opening book is disabled\n");
}

// A Polyglot book never steers into a repetition either: a book move back
// to a position the game has had is passed over, however heavy.
TEST_F(BookSources, PolyglotBookNeverSteersIntoARepetition) {
    auto board = after({"g1f3", "g8f6", "f3g1"});
    const uint64_t key = polyglot_key(board.get());
    use_polyglot(dir.file("book.bin"), {{key, stored("f6g8"), 50, 0}, {key, stored("e7e5"), 1, 0}});
    for (int i = 0; i < 20; i++) EXPECT_EQ(san_of(board.get(), book_move(board.get(), nullptr)), "e5");
    EXPECT_EQ(san_of(board.get(), book_likeliest_move(board.get(), nullptr)), "e5");
    EXPECT_EQ(captured_list(board.get(), nullptr), "Available book moves:\n  e5: 1 (100%)\n1 book moves were found\n");

    // The same position set up afresh has no history: both moves count.
    char fen[TEXT_SIZE];
    board_to_fen(board.get(), fen);
    auto fresh = new_board(fen);
    EXPECT_EQ(san_of(fresh.get(), book_likeliest_move(fresh.get(), nullptr)), "Ng8");

    use_polyglot(dir.file("only.bin"), {{key, stored("f6g8"), 50, 0}});
    EXPECT_EQ(book_move(board.get(), nullptr), NULLMOVE);
    EXPECT_EQ(captured_list(board.get(), nullptr), "There are no book moves for the current position\n");
}

// Neither a lost game nor an import adds to a Polyglot book, which is never
// written; the engine says so once.
TEST_F(BookSources, PolyglotBookLearnsNothingAndTakesNoImport) {
    const std::string path = dir.file("book.bin");
    use_polyglot(path, {{POLYGLOT_START_KEY, stored("e2e4"), 1, 0}});
    const std::string before = read_file(path);
    auto game = after({"e2e4", "e7e5", "g1f3", "b8c6"});
    BookNode* tree = nullptr;
    testing::internal::CaptureStderr();
    book_learn(game.get(), WHITE, &tree);
    book_learn(game.get(), BLACK, &tree);
    write_file(dir.file("one.pgn"), "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(pgn_to_book(dir.file("one.pgn").c_str(), &tree), -1);
    testing::internal::GetCapturedStdout();
    book_close(&tree);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "The book file " + path + " is a Polyglot book, which this engine only reads: games are not added to it\n");
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(book_dirty, 0);
    EXPECT_EQ(read_file(path), before);
}

// --- a book found outside the working directory ---------------------------

// Closing the book saves a changed tree to its file, unless the book was
// found beside the binary or in the data directory: that one is never
// written, and the engine says so once.
TEST_F(BookSources, SharedBookIsNeverWritten) {
    for (int shared : {0, 1}) {
        const std::string path = dir.file("book" + std::to_string(shared) + ".bin");
        const std::string old = book_bytes({{5, 1, 1}});
        write_file(path, old);
        copy_string(settings.book_path, path.c_str(), TEXT_SIZE);
        settings.book_shared = shared;
        BookNode* tree = nullptr;
        ASSERT_EQ(book_load(path.c_str(), &tree), 0);
        book_add(9, 2, &tree);
        testing::internal::CaptureStderr();
        book_close(&tree);
        book_close(&tree);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  shared ? "The book file " + path +
                               " is not in the working directory: changes to the book are not "
                               "saved\n"
                         : "")
            << shared;
        EXPECT_EQ(tree, nullptr);
        EXPECT_EQ(book_dirty, 0);
        EXPECT_EQ(read_file(path), shared ? old : old + book_bytes({{9, 1, 1}})) << shared;
    }
}

// --- files of zeros --------------------------------------------------------

// A file of zeros, however its size divides (a sparse one of 4 GB too), is
// a book of neither format: refused with its reason at start-up and by the
// interface's option, from its first bytes alone.
TEST_F(BookSources, FilesOfZerosAreNoBook) {
    const std::string why = "it holds no book (it begins with zeros)";
    const struct {
        const char* what;
        off_t size;
    } cases[] = {
        {"one record of ours", 12},
        {"one Polyglot entry", 16},
        {"whole records of both formats", 48},
        {"a hundred Polyglot entries", 1600},
        {"a sparse 4 GB, whole Polyglot entries", off_t{4} << 30},
        {"a sparse 4 GB and 8 bytes, whole records of ours", (off_t{4} << 30) + 8},
    };
    for (const auto& c : cases) {
        for (int mode : {BOOK_MEM, BOOK_DISK}) {
            const std::string name = "zeros.bin";
            write_file(dir.file(name), "");
            ASSERT_EQ(truncate(dir.file(name).c_str(), c.size), 0) << c.what;
            settings.book_mode = mode;
            copy_string(settings.book_file, name.c_str(), TEXT_SIZE);
            EXPECT_EQ(polyglot_recognise(name.c_str()), POLYGLOT_OTHER) << c.what;
            const BookFound found = book_find();
            EXPECT_EQ(found.kind, BOOK_FOUND_REFUSED) << c.what;
            EXPECT_EQ(std::string(found.why), why) << c.what;
            EXPECT_EQ(settings.book_format, BOOK_OWN) << c.what;
            BookNode* tree = nullptr;
            char text[TEXT_SIZE];
            EXPECT_EQ(book_change_file(&tree, text), BOOK_CHANGE_REFUSED) << c.what;
            EXPECT_EQ(std::string(text), "Can't use book file " + name + ": " + why + "; playing without a book")
                << c.what;
            EXPECT_EQ(tree, nullptr);
            EXPECT_EQ(settings.book_mode, BOOK_OFF);
        }
    }
}

// An empty file is a book without positions, as a missing one is: the
// interface's option says so, in either mode.
TEST_F(BookSources, EmptyBookFileIsNamedAsEmpty) {
    write_file(dir.file("empty.bin"), "");
    write_file(dir.file("one.bin"), book_bytes({{5, 1, 1}}));
    const struct {
        std::string name;
        int change;
        std::string text;
    } cases[] = {
        {"empty.bin", BOOK_CHANGE_NEWS, "No opening book in empty.bin: the book is empty"},
        {"missing.bin", BOOK_CHANGE_NEWS, "No opening book in missing.bin: the book is empty"},
        {"one.bin", BOOK_CHANGE_QUIET, ""},
    };
    for (int mode : {BOOK_MEM, BOOK_DISK}) {
        for (const auto& c : cases) {
            settings.book_mode = mode;
            copy_string(settings.book_file, c.name.c_str(), TEXT_SIZE);
            BookNode* tree = nullptr;
            char text[TEXT_SIZE];
            EXPECT_EQ(book_change_file(&tree, text), c.change) << c.name << " " << mode;
            EXPECT_EQ(std::string(text), c.text) << c.name << " " << mode;
            EXPECT_EQ(settings.book_mode, mode);
            book_close(&tree);
        }
    }
}

// --- an import ---------------------------------------------------------------

namespace {

using Counts = std::map<uint64_t, std::pair<int, int>>;

const char ONE_GAME[] = "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n";

uint64_t key_of(const std::vector<std::string>& moves) {
    return after(moves)->posp->key;
}

// What the game of ONE_GAME adds to a book.
Counts plus_game(Counts counts) {
    const std::pair<std::vector<std::string>, std::pair<int, int>> added[] = {
        {{"e2e4"}, {1, 1}}, {{"e2e4", "e7e5"}, {1, 0}}, {{"e2e4", "e7e5", "g1f3"}, {1, 1}}};
    for (const auto& [moves, n] : added) {
        auto& c = counts[key_of(moves)];
        c.first += n.first;
        c.second += n.second;
    }
    return counts;
}

// The files under a directory with their bytes (directories as "<dir>").
std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        out[rel] = entry.is_directory() ? "<dir>" : read_file(entry.path().string());
    }
    return out;
}

}   // namespace

// Where an import goes: into the book in use when the working directory
// holds it (or into a new one there when there is none), into the file the
// book file name gives elsewhere, and, when the book in use was found
// outside the working directory, into a book of the same name in the
// working directory that starts as a copy of it, the shared book staying as
// it is. Closing the book saves it there, as "quit" does.
TEST_F(BookSources, ImportIsSavedWhereTheBookIsTheWorkingDirectorysOwn) {
    const std::string shared_dir = dir.file("shared"), work = dir.file("work"), other = dir.file("other");
    const Counts shared_counts = {{key_of({"e2e4"}), {3, 3}}, {key_of({"d2d4"}), {2, 1}}};
    const std::string shared_book = book_bytes({{key_of({"e2e4"}), 3, 3}, {key_of({"d2d4"}), 2, 1}});
    const Counts own_counts = {{key_of({"c2c4"}), {4, 2}}};
    const std::string own_book = book_bytes({{key_of({"c2c4"}), 4, 2}});
    struct Case {
        const char* what;
        std::string name;          // the book file name asked for
        bool shared;               // the book in use is the shared one, else the name in the working directory
        int mode;                  // memory mode loads the book as start-up does
        std::string here_before;   // a book of ours in the working directory at start-up
        std::string here_since;    // one another engine saved there after start-up
        std::string saved_to;      // where the games go ("@" the scratch directory)
        Counts saved;
        std::string said;   // on standard output before the games are read
    };
    const std::string copy_of =
        "Importing into a new opening book book.bin in the working directory, which starts "
        "as a copy of " +
        shared_dir + "/book.bin\n";
    const Case cases[] = {
        {"no book anywhere", "book.bin", false, BOOK_MEM, "", "", "book.bin", plus_game({}),
         "Creating a new opening book...\n"},
        {"no book anywhere, disk mode", "book.bin", false, BOOK_DISK, "", "", "book.bin", plus_game({}),
         "Changed book mode to \"book in memory\"\nCreating a new opening book...\n"},
        {"the working directory's book", "book.bin", false, BOOK_MEM, own_book, "", "book.bin", plus_game(own_counts),
         ""},
        {"the working directory's book, disk mode", "book.bin", false, BOOK_DISK, own_book, "", "book.bin",
         plus_game(own_counts), "Changed book mode to \"book in memory\"\nLoading opening book to memory...\n"},
        {"the shared book", "book.bin", true, BOOK_MEM, "", "", "book.bin", plus_game(shared_counts), copy_of},
        {"the shared book, disk mode", "book.bin", true, BOOK_DISK, "", "", "book.bin", plus_game(shared_counts),
         "Changed book mode to \"book in memory\"\nLoading opening book to memory: " + shared_dir + "/book.bin\n" +
             copy_of},
        {"the shared book, and one another engine saved here since", "book.bin", true, BOOK_MEM, "", own_book,
         "book.bin", plus_game(own_counts), "Importing into the opening book book.bin in the working directory\n"},
        {"the shared book under a name with a directory", "books/gm.bin", true, BOOK_MEM, "", "", "books/gm.bin",
         plus_game(shared_counts),
         "Importing into a new opening book books/gm.bin in the working directory, which starts as a copy of " +
             shared_dir + "/books/gm.bin\n"},
        {"an absolute name elsewhere", "@/other/mine.bin", false, BOOK_MEM, "", "", "@/other/mine.bin", plus_game({}),
         "Creating a new opening book...\n"},
    };
    auto expand = [&](std::string s) { return !s.empty() && s[0] == '@' ? dir.path + s.substr(1) : s; };
    for (const Case& c : cases) {
        for (const std::string& d : {shared_dir, work, other}) {
            fs::remove_all(d);
            fs::create_directories(d + "/books");
        }
        ASSERT_EQ(chdir(work.c_str()), 0);
        const std::string name = expand(c.name);
        copy_string(settings.book_file, name.c_str(), TEXT_SIZE);
        const std::string shared_path = c.shared ? shared_dir + "/" + c.name : "";
        if (c.shared) {
            write_file(shared_path, shared_book);
            // The shared book may well be read-only: it is never written.
            ASSERT_EQ(chmod(shared_path.c_str(), 0444), 0);
        }
        if (!c.here_before.empty()) write_file(name, c.here_before);
        write_file("one.pgn", ONE_GAME);
        copy_string(settings.book_path, c.shared ? shared_path.c_str() : name.c_str(), TEXT_SIZE);
        settings.book_shared = c.shared;
        settings.book_mode = c.mode;
        book_dirty = 0;
        BookNode* tree = nullptr;
        if (c.mode == BOOK_MEM && (c.shared || !c.here_before.empty())) {
            ASSERT_EQ(book_load(settings.book_path, &tree), 0) << c.what;
        }
        if (!c.here_since.empty()) write_file(name, c.here_since);
        const FileState shared_before = file_state(shared_path);

        // Checking changes nothing.
        EXPECT_EQ(book_import_check(&tree), 0) << c.what;
        EXPECT_EQ(settings.book_path, std::string(c.shared ? shared_path : name)) << c.what;
        EXPECT_EQ(settings.book_mode, c.mode) << c.what;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The shared book holds 1.e4 already.
        EXPECT_EQ(pgn_to_book("one.pgn", &tree), c.shared ? 2 : 3) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        book_close(&tree);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(out.substr(0, out.find("Reading PGN file")), c.said) << c.what;
        EXPECT_EQ(settings.book_shared, 0) << c.what;
        EXPECT_EQ(settings.book_mode, BOOK_MEM) << c.what;
        EXPECT_EQ(book_counts(read_file(expand(c.saved_to))), c.saved) << c.what;
        EXPECT_EQ(file_state(shared_path), shared_before) << c.what;
        // Nothing else is written: no temporary file, no book elsewhere.
        const std::string saved_path = fs::absolute(expand(c.saved_to)).lexically_normal().string();
        for (const std::string& d : {shared_dir, work, other}) {
            for (const auto& [rel, bytes] : tree_of(d)) {
                const std::string path = d + "/" + rel;
                if (bytes == "<dir>" || path == saved_path || path == shared_path || rel == "one.pgn") continue;
                ADD_FAILURE() << c.what << ": " << path << " was written";
            }
        }
    }
}

// An import that could not be saved is refused before a game is read, with
// the reason: nothing is printed on standard output, the book in memory,
// the book mode and the book file in use stay as they were, and no file
// changes, neither now nor when the book is closed.
TEST_F(BookSources, ImportThatCouldNotBeSavedIsRefusedBeforeTheWork) {
    const std::string shared_dir = dir.file("shared"), work = dir.file("work");
    const std::string own_book = book_bytes({{key_of({"c2c4"}), 4, 2}});
    enum Here { NOTHING, OURS, OURS_READ_ONLY, POLYGLOT_BOOK, NOT_A_BOOK, DIRECTORY };
    struct Case {
        const char* what;
        std::string name;   // the book file name asked for
        bool shared;        // the book in use is the shared one
        int mode;
        Here here;             // what stands under the name in the working directory
        bool here_since;       // put there after start-up, the shared book being in use
        bool read_only_work;   // the working directory is read-only
        std::string err;
    };
    const std::string ro_work = "Can't import into book file book.bin: the working directory is read-only\n";
    const Case cases[] = {
        {"a Polyglot book", "book.bin", false, BOOK_MEM, POLYGLOT_BOOK, false, false,
         "The book file book.bin is a Polyglot book, which this engine only reads: games are not added to it\n"},
        {"a read-only book", "book.bin", false, BOOK_MEM, OURS_READ_ONLY, false, false,
         "Can't import into book file book.bin: it is read-only\n"},
        {"a read-only book, disk mode", "book.bin", false, BOOK_DISK, OURS_READ_ONLY, false, false,
         "Can't import into book file book.bin: it is read-only\n"},
        {"a file that is no book", "book.bin", false, BOOK_OFF, NOT_A_BOOK, false, false,
         "Can't import into book file book.bin: it is no book of this engine (its size is no whole number of "
         "records)\n"},
        {"a read-only working directory without a book", "book.bin", false, BOOK_MEM, NOTHING, false, true, ro_work},
        {"a read-only working directory with a book", "book.bin", false, BOOK_MEM, OURS, false, true, ro_work},
        {"a read-only working directory, the shared book", "book.bin", true, BOOK_MEM, NOTHING, false, true, ro_work},
        {"a read-only working directory, the shared book, disk mode", "book.bin", true, BOOK_DISK, NOTHING, false, true,
         ro_work},
        {"a directory that does not exist", "sub/book.bin", false, BOOK_MEM, NOTHING, false, false,
         "Can't import into book file sub/book.bin: its directory sub does not exist\n"},
        {"the shared book under a name whose directory is not here", "sub/book.bin", true, BOOK_MEM, NOTHING, false,
         false, "Can't import into book file sub/book.bin: its directory sub does not exist\n"},
        {"the shared book, a read-only book put here since", "book.bin", true, BOOK_MEM, OURS_READ_ONLY, true, false,
         "Can't import into book file book.bin: it is read-only\n"},
        {"the shared book, a directory put here since", "book.bin", true, BOOK_MEM, DIRECTORY, true, false,
         "Can't import into book file book.bin: it is a directory\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(shared_dir);
        if (fs::exists(work)) fs::permissions(work, fs::perms::owner_all);
        fs::remove_all(work);
        fs::create_directories(shared_dir + "/sub");
        fs::create_directories(work);
        ASSERT_EQ(chdir(work.c_str()), 0);
        copy_string(settings.book_file, c.name.c_str(), TEXT_SIZE);
        const std::string shared_path = shared_dir + "/" + c.name;
        write_file(shared_path, book_bytes({{key_of({"e2e4"}), 3, 3}}));
        write_file("one.pgn", ONE_GAME);
        auto put_here = [&] {
            switch (c.here) {
            case NOTHING: break;
            case OURS: write_file(c.name, own_book); break;
            case OURS_READ_ONLY:
                write_file(c.name, own_book);
                fs::permissions(c.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                break;
            case POLYGLOT_BOOK:
                write_file(c.name, polyglot_book_bytes({{POLYGLOT_START_KEY, stored("e2e4"), 1, 0}}));
                break;
            case NOT_A_BOOK: write_file(c.name, "x"); break;
            case DIRECTORY: fs::create_directory(c.name); break;
            }
        };
        if (!c.here_since) put_here();
        // The book in use as start-up leaves it.
        copy_string(settings.book_path, c.shared ? shared_path.c_str() : c.name.c_str(), TEXT_SIZE);
        settings.book_shared = c.shared;
        settings.book_mode = c.mode;
        settings.book_format = c.here == POLYGLOT_BOOK ? BOOK_POLYGLOT : BOOK_OWN;
        book_dirty = 0;
        BookNode* tree = nullptr;
        if (c.mode == BOOK_MEM && (c.shared || c.here == OURS || c.here == OURS_READ_ONLY)) {
            ASSERT_EQ(book_load(settings.book_path, &tree), 0) << c.what;
        }
        if (c.here_since) put_here();
        if (c.read_only_work) fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec);
        const BookNode* loaded = tree;
        const auto files_before = tree_of(dir.path);

        for (int attempt = 0; attempt < 2; attempt++) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int result = attempt == 0 ? book_import_check(&tree) : pgn_to_book("one.pgn", &tree);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, -1) << c.what;
            // A Polyglot book is named once for each file.
            if (attempt == 0 || c.here != POLYGLOT_BOOK) {
                EXPECT_EQ(err, c.err) << c.what;
            }
            EXPECT_EQ(tree, loaded) << c.what;
            EXPECT_EQ(settings.book_mode, c.mode) << c.what;
            EXPECT_EQ(settings.book_path, c.shared ? shared_path : c.name) << c.what;
            EXPECT_EQ(settings.book_shared, c.shared) << c.what;
            EXPECT_EQ(book_dirty, 0) << c.what;
        }
        testing::internal::CaptureStderr();
        book_close(&tree);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(tree_of(dir.path), files_before) << c.what;
        fs::permissions(work, fs::perms::owner_all);
    }
}
