// Where the book comes from and what it is, in-process: a book file name
// looked for in the working directory, beside the binary and in the data
// directory; the program's own directory; what the found file is taken
// for; a book found outside the working directory is never written.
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
#include "game/game.h"
#include "notation/notation.h"
#include "support/book_files.h"
#include "support/helpers.h"
#include "support/test_tables.h"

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
        settings.log_enabled = 0;
        settings.book_shared = 0;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        settings = saved;
    }
};

}  // namespace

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
        std::string name;                                   // "@" stands for the test's directory
        int place;
        std::string path;
    };
    const Case cases[] = {
        {"only in the working directory", {{"work/book.bin", REGULAR}}, "book.bin", BOOK_PLACE_GIVEN, "book.bin"},
        {"in all three: the working directory's",
         {{"work/book.bin", REGULAR}, {"bin/book.bin", REGULAR}, {"data/book.bin", REGULAR}}, "book.bin", BOOK_PLACE_GIVEN,
         "book.bin"},
        {"beside the binary and in the data directory: beside the binary",
         {{"bin/book.bin", REGULAR}, {"data/book.bin", REGULAR}}, "book.bin", BOOK_PLACE_BINARY, "@/bin/book.bin"},
        {"only in the data directory", {{"data/book.bin", REGULAR}}, "book.bin", BOOK_PLACE_DATA_DIR, "@/data/book.bin"},
        {"nowhere: the name as given", {{"data/other.bin", REGULAR}}, "book.bin", BOOK_PLACE_NONE, "book.bin"},
        {"a directory in the working directory is not passed over",
         {{"work/book.bin", DIRECTORY}, {"bin/book.bin", REGULAR}}, "book.bin", BOOK_PLACE_GIVEN, "book.bin"},
        {"a name with a directory part", {{"data/books/gm.bin", REGULAR}}, "books/gm.bin", BOOK_PLACE_DATA_DIR,
         "@/data/books/gm.bin"},
        {"an absolute name that exists", {{"elsewhere/gm.bin", REGULAR}, {"bin/gm.bin", REGULAR}}, "@/elsewhere/gm.bin",
         BOOK_PLACE_GIVEN, "@/elsewhere/gm.bin"},
        {"an absolute name that does not exist is looked for nowhere else", {{"bin/gm.bin", REGULAR}},
         "@/elsewhere/gm.bin", BOOK_PLACE_NONE, "@/elsewhere/gm.bin"},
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
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;   // none when empty
        mode_t mode;
        int kind;
        bool read_only;
        int place;
    };
    const Case cases[] = {
        {"a book of ours", "ours.bin", book_bytes({{5, 1, 1}}), 0644, BOOK_FOUND_OURS, false, BOOK_PLACE_GIVEN},
        {"a read-only book of ours", "ours-ro.bin", book_bytes({{5, 1, 1}}), 0444, BOOK_FOUND_OURS, true,
         BOOK_PLACE_GIVEN},
        {"random 16-byte records", "random.bin", polyglot_book(1000), 0644, BOOK_FOUND_REFUSED, false,
         BOOK_PLACE_GIVEN},
        {"nothing", "missing.bin", "", 0644, BOOK_FOUND_NONE, false, BOOK_PLACE_NONE},
        {"the default name", "", "", 0644, BOOK_FOUND_OURS, false, BOOK_PLACE_BINARY},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) {
            write_file(dir.file(c.name), c.bytes);
            ASSERT_EQ(chmod(dir.file(c.name).c_str(), c.mode), 0);
        }
        copy_string(settings.book_file, c.name.c_str(), TEXT_SIZE);
        const BookFound found = book_find();
        EXPECT_EQ(found.kind, c.kind) << c.what;
        EXPECT_EQ(found.place, c.place) << c.what;
        EXPECT_EQ(found.read_only, c.read_only) << c.what;
        EXPECT_EQ(settings.book_shared, c.place == BOOK_PLACE_BINARY ? 1 : 0) << c.what;
        if (c.place == BOOK_PLACE_BINARY) {
            EXPECT_TRUE(fs::equivalent(settings.book_path, TOVRIK_DEFAULT_BOOK)) << settings.book_path;
        } else {
            EXPECT_EQ(settings.book_path, c.name) << c.what;
        }
    }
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
                  shared ? "The book file " + path + " is not in the working directory: changes to the book are not "
                                                     "saved\n"
                         : "")
            << shared;
        EXPECT_EQ(tree, nullptr);
        EXPECT_EQ(book_dirty, 0);
        EXPECT_EQ(read_file(path), shared ? old : old + book_bytes({{9, 1, 1}})) << shared;
    }
}
