// The configuration file reader: syntax, keys, values and their messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/helpers.h"
#include "base/config.h"
#include "base/settings.h"
#include "search/hash.h"

namespace {

// The settings before every case: the defaults.
Settings baseline() {
    // The eleven fields set below are the ones expect_same compares. Whatever else Settings holds
    // is copied from the current global, and since the tests call baseline() again after reading,
    // a change the reader made there would pass into the expected side unnoticed. A new setting
    // therefore needs a line here and one in expect_same.
    Settings s = settings;
    s.hash_mb = DEFAULT_HASH_MB;
    s.egbb_max_men = 4;
    s.egbb_load_type = EGBB_OFF;
    // In bytes, 4 << 20, while the egbb_cache key counts in units of 1 << 20: a line with 16 is
    // expected to store 16777216.
    s.egbb_cache_bytes = 4194304;
    copy_string(s.book_file, DEFAULT_BOOK_FILE, TEXT_SIZE);
    s.book_path[0] = '\0';
    s.egbb_dir[0] = '\0';
    // No threads line can store -1, as zero and negative counts are refused, so an accepted count
    // always differs from the default.
    s.perft_threads = -1;
    s.search_threads = 1;
    s.book_mode = BOOK_MEM;
    s.book_learning = 1;
    return s;
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs; the name tells which
// table row or line was being read. The three texts are compared with STREQ by content, as
// EXPECT_EQ on char arrays would compare addresses.
void expect_same(const Settings& got, const Settings& want, const std::string& name) {
    EXPECT_EQ(got.hash_mb, want.hash_mb) << name;
    EXPECT_EQ(got.egbb_max_men, want.egbb_max_men) << name;
    EXPECT_EQ(got.egbb_load_type, want.egbb_load_type) << name;
    EXPECT_EQ(got.egbb_cache_bytes, want.egbb_cache_bytes) << name;
    EXPECT_STREQ(got.book_file, want.book_file) << name;
    EXPECT_STREQ(got.book_path, want.book_path) << name;
    EXPECT_STREQ(got.egbb_dir, want.egbb_dir) << name;
    EXPECT_EQ(got.perft_threads, want.perft_threads) << name;
    EXPECT_EQ(got.search_threads, want.search_threads) << name;
    EXPECT_EQ(got.book_mode, want.book_mode) << name;
    EXPECT_EQ(got.book_learning, want.book_learning) << name;
}

// One text to read and its complete outcome: err must match exactly, so an extra message fails the
// case just as a missing one does.
struct ConfigCase {
    const char* name;
    std::string text;
    std::string err;                         // everything on standard error
    // Applied to a fresh baseline, not to the settings just read, so a field the case does not
    // mention is checked to have kept its default.
    std::function<void(Settings*)> change;   // the expected change to the baseline
};

auto no_change = [](Settings*) {};

// Must stay above the table: objects in one source file are initialised in order of definition,
// and the rows build their texts from this string.
const std::string k255(255, 'k');

// Messages are cut to 255 characters.
std::string message(const std::string& text) {
    // The line feed is not counted in the 255. "config: invalid option: " takes 24 characters, so
    // of a 255-character key only the first 231 are expected in the message.
    return text.substr(0, 255) + "\n";
}

// The longest value taken whole. One more character gives 256, which is reported, cut back to this
// string and applied; two more give 257, which end the reading before the setting is stored.
const std::string p255(255, 'p');

// Each row starts again from the baseline, so rows do not depend on their order. Where the value
// under test equals the default, the text first sets another one: "bookmode = off" then "bookmode
// = mem" expects no change, which holds only if the second line took effect. Likewise "last line
// without line feed" expects disk to remain, because the unfinished "bookmode = off" is not
// applied.
const ConfigCase cases[] = {
    // clang-format off
    {"empty file", "", "", no_change},
    {"comments only", "# a comment\n   # another = x\n#\n", "", no_change},
    // clang-format on
    {"threads", "threads = 8\n", "", [](Settings* s) { s->perft_threads = 8; }},
    {"threads without blanks", "threads=3\n", "", [](Settings* s) { s->perft_threads = 3; }},
    // clang-format off
    {"threads digits then text", "threads = 4x\n", "config: invalid thread count: 4x\n", no_change},
    {"threads zero", "threads = 0\n", "config: invalid thread count: 0\n", no_change},
    {"threads negative", "threads = -2\n", "config: invalid thread count: -2\n", no_change},
    {"threads text", "threads = many\n", "config: invalid thread count: many\n", no_change},
    // clang-format on
    // more threads than a perft run starts are capped, however many
    {"threads above the cap", "threads = 100000\n", "config: thread count capped at 256: 100000\n",
     [](Settings* s) { s->perft_threads = MAX_PERFT_THREADS; }},
    {"threads at the cap", "threads = 256\n", "", [](Settings* s) { s->perft_threads = MAX_PERFT_THREADS; }},
    {"threads huge", "threads = 99999999999999999999\n", "config: thread count capped at 256: 99999999999999999999\n",
     [](Settings* s) { s->perft_threads = MAX_PERFT_THREADS; }},
    {"hash size", "hash = 64\n", "", [](Settings* s) { s->hash_mb = 64; }},
    {"hash largest", "hash = 1048576\n", "", [](Settings* s) { s->hash_mb = MAX_HASH_MB; }},
    // clang-format off
    {"hash zero", "hash = 0\n", "config: invalid hash size: 0\n", no_change},
    {"hash negative", "hash = -64\n", "config: invalid hash size: -64\n", no_change},
    {"hash text", "hash = big\n", "config: invalid hash size: big\n", no_change},
    {"hash beyond the largest", "hash = 1048577\n", "config: invalid hash size: 1048577\n", no_change},
    // A key without a value is named, whatever the key; nothing changes.
    {"empty hash", "hash =\n", "config: no value for hash\n", no_change},
    {"empty book_file", "book_file =\n", "config: no value for book_file\n", no_change},
    {"empty book_file, quoted", "book_file = \"\"\n", "config: no value for book_file\n", no_change},
    {"book_file of quoted blanks", "book_file = \" \t \"\n", "config: no value for book_file\n", no_change},
    {"empty egbb_path", "egbb_path = # none yet\n", "config: no value for egbb_path\n", no_change},
    {"empty bookmode", "bookmode=\n", "config: no value for bookmode\n", no_change},
    {"empty learn after a second =", "learn=off=\n", "config: no value for learn\n", no_change},
    {"empty value, unknown key", "colour =\n", "config: invalid option: colour\n", no_change},
    {"empty values between good lines", "threads = 2\nlogfile =\nlearn = off\n", "config: no value for logfile\n",
     [](Settings* s) {
         // The lines on both sides of the empty one count: a missing value costs its own line only
         // and does not stop the reading, unlike a missing key.
         s->perft_threads = 2;
         s->book_learning = 0;
     }},
    {"logfile off", "logfile = off\n", "", no_change},
    {"logfile bad", "logfile = yes\n", "config: invalid logfile mode: yes\n", no_change},
    // clang-format on
    {"learn off", "learn = off\n", "", [](Settings* s) { s->book_learning = 0; }},
    {"learn bad", "learn = On\n", "config: invalid learning mode: On\n", no_change},
    {"bookmode disk", "bookmode = disk\n", "", [](Settings* s) { s->book_mode = BOOK_DISK; }},
    {"bookmode off", "bookmode = off\n", "", [](Settings* s) { s->book_mode = BOOK_OFF; }},
    // clang-format off
    {"bookmode mem", "bookmode = off\nbookmode = mem\n", "", no_change},
    {"bookmode bad", "bookmode = tree\n", "config: invalid book mode: tree\n", no_change},
    // clang-format on
    {"book_file", "book_file = openings.bin\n", "", [](Settings* s) { strcpy(s->book_file, "openings.bin"); }},
    {"book_file quoted", "book_file = \"/my books/gm.bin\"\n", "",
     [](Settings* s) { strcpy(s->book_file, "/my books/gm.bin"); }},
    {"last line without line feed", "bookmode = disk\nbookmode = off", "",
     [](Settings* s) { s->book_mode = BOOK_DISK; }},
    {"egbb_path gets a slash", "egbb_path = C:/egbb\n", "", [](Settings* s) { strcpy(s->egbb_dir, "C:/egbb/"); }},
    {"egbb_path quoted", "egbb_path = \"C:/egbb\"\n", "", [](Settings* s) { strcpy(s->egbb_dir, "C:/egbb/"); }},
    {"egbb_path keeps one slash", "egbb_path = /egbb/\n", "", [](Settings* s) { strcpy(s->egbb_dir, "/egbb/"); }},
    {"unquoted blank dropped", "egbb_path = C:/my egbb\n", "", [](Settings* s) { strcpy(s->egbb_dir, "C:/myegbb/"); }},
    {"quoted blank kept", "egbb_path = \"C:/my egbb\"\n", "", [](Settings* s) { strcpy(s->egbb_dir, "C:/my egbb/"); }},
    {"quotes protect # and =", "egbb_path = \"/a#b=c\"\n", "", [](Settings* s) { strcpy(s->egbb_dir, "/a#b=c/"); }},
    {"line feed ends a quote", "egbb_path = \"/open\nthreads = 2\n", "",
     [](Settings* s) {
         // The unclosed quote ends at the line feed, so the value is "/open", which then gets its
         // slash, and the next line is read as a setting of its own.
         strcpy(s->egbb_dir, "/open/");
         s->perft_threads = 2;
     }},
    {"egbb_load_type values", "egbb_load_type = none\n", "", [](Settings* s) { s->egbb_load_type = EGBB_NONE; }},
    {"egbb_load_type 4men", "egbb_load_type = 4men\n", "", [](Settings* s) { s->egbb_load_type = EGBB_4MEN; }},
    {"egbb_load_type smart", "egbb_load_type = smart\n", "", [](Settings* s) { s->egbb_load_type = EGBB_SMART; }},
    {"egbb_load_type 5men", "egbb_load_type = 5men\n", "", [](Settings* s) { s->egbb_load_type = EGBB_5MEN; }},
    // clang-format off
    {"egbb_load_type off", "egbb_load_type = 5men\negbb_load_type = off\n", "", no_change},
    {"egbb_load_type bad", "egbb_load_type = 6men\n", "config: invalid egbb load type: 6men\n", no_change},
    // clang-format on
    {"egbb_5men on", "egbb_5men = on\n", "", [](Settings* s) { s->egbb_max_men = 5; }},
    // clang-format off
    {"egbb_5men off", "egbb_5men = on\negbb_5men = off\n", "", no_change},
    {"egbb_5men bad", "egbb_5men = 5\n", "config: invalid egbb_5men type: 5\n", no_change},
    // clang-format on
    {"egbb_cache", "egbb_cache = 16\n", "", [](Settings* s) { s->egbb_cache_bytes = 16LL << 20; }},
    {"egbb_cache largest", "egbb_cache = 2047\n", "", [](Settings* s) { s->egbb_cache_bytes = 2047LL << 20; }},
    // clang-format off
    {"egbb_cache too big", "egbb_cache = 2048\n", "config: invalid egbb size: 2048\n", no_change},
    {"egbb_cache zero", "egbb_cache = 0\n", "config: invalid egbb size: 0\n", no_change},
    {"keys are case-sensitive", "Logfile = on\n", "config: invalid option: Logfile\n", no_change},
    {"key without value", "threads 3\n", "config: invalid option: threads3\n", no_change},
    // clang-format on
    {"second = restarts the value", "learn=on=off\n", "", [](Settings* s) { s->book_learning = 0; }},
    {"= without key stops reading", "threads = 2\n= 5\nlearn = off\n", "Error in config file\n",
     [](Settings* s) { s->perft_threads = 2; }},
    {"== stops reading", "learn == off\nthreads = 2\n", "Error in config file\n", no_change},
    {"trailing comment ends the setting", "threads = 3 # three threads\nlearn = off\n", "",
     [](Settings* s) {
         // The comment is dropped together with the blank before it, leaving "3", and it reaches
         // only to the line feed, so the learn line still counts.
         s->perft_threads = 3;
         s->book_learning = 0;
     }},
    {"carriage returns ignored", "threads = 3\r\nlearn = off\r\n", "",
     [](Settings* s) {
         s->perft_threads = 3;
         s->book_learning = 0;
     }},
    {"255-character key", k255 + " = 1\n", message("config: invalid option: " + k255), no_change},
    {"256-character value is cut and applied", "egbb_path = " + p255 + "q\nthreads = 2\n", "Config string too long\n",
     [](Settings* s) {
         strcpy(s->egbb_dir, p255.c_str());   // no room left for the slash
         // Shows that reading goes on after a value one character too long.
         s->perft_threads = 2;
     }},
    {"257-character value stops reading", "threads = 5\negbb_path = " + p255 + "qq\nthreads = 2\n",
     "Config string too long\n", [](Settings* s) { s->perft_threads = 5; }},
    {"over-long number is cut, then capped", "threads = " + std::string(256, '1') + "\n",
     "Config string too long\n" + message("config: thread count capped at 256: " + std::string(255, '1')),
     [](Settings* s) { s->perft_threads = MAX_PERFT_THREADS; }},
    {"last applied line wins", "threads = 2\nthreads = 6\n", "", [](Settings* s) { s->perft_threads = 6; }},
};

// The reader writes to the global settings and can switch logging on, both of which outlive a
// test. The fixture saves and restores the settings and gives each test a directory for its files.
class Config : public testing::Test {
protected:
    void SetUp() override {
        saved_ = settings;
        dir_ = make_temp_dir("config");
    }
    void TearDown() override {
        settings = saved_;
        // Logging is switched apart from the settings, so restoring those would not undo a
        // "logfile = on" line.
        set_logging(false);
    }

    // Reads `text` as a configuration file from the baseline settings;
    // returns what went to standard error.
    std::string read(const std::string& text, const std::string& file = "tovrik.conf") {
        std::string path = dir_ + "/" + file;
        write_file(path, text);
        // Resets both settings and logging on each call, since the table tests call this many
        // times within one test and one text must not affect the next.
        settings = baseline();
        set_logging(false);
        // Starts only after the file is written, so just the reader's output is caught. Every
        // capture must be ended by GetCapturedStderr before another can start.
        testing::internal::CaptureStderr();
        read_config(path.c_str());
        return testing::internal::GetCapturedStderr();
    }

    Settings saved_;
    std::string dir_;
};

// The reader never touches the table itself: it only records the size
// asked for, and start-up allocates it.
TEST_F(Config, KeysValuesAndMessages) {
    // Taken once before the loop, so rows such as "hash = 1048576" would show up if reading them
    // resized the table.
    const uint64_t entries = hash_entries();
    for (const ConfigCase& c : cases) {
        std::string err = read(c.text);
        EXPECT_EQ(err, c.err) << c.name;
        // Built after the read, which is harmless for the compared fields because baseline()
        // overwrites them all.
        Settings want = baseline();
        c.change(&want);
        expect_same(settings, want, c.name);
        // No case switches the logs on.
        EXPECT_FALSE(logging_on()) << c.name;
        EXPECT_EQ(hash_entries(), entries) << c.name;
    }
}

// Every key that takes a number reads it with the same reader: a whole
// decimal number, blanks around it allowed (they survive only in quotes).
// Anything else gets the key's "invalid" message, never a number read from
// the front of the text; a number too large saturates and is then capped
// or refused as the key's largest value would be.
TEST_F(Config, EveryIntegerKeyReadsWholeNumbersOnly) {
    const struct Key {
        const char* name;
        const char* what;   // in its messages
        long long max;
        bool capped;   // above max: capped with a report, else invalid
        // A plain function pointer is enough, as the lambdas capture nothing. Each one converts
        // the number to the unit of its field: 12 becomes 12582912 for egbb_cache and stays 12 for
        // the others.
        void (*set)(Settings*, long long);
    } keys[] = {
        {"hash", "hash size", MAX_HASH_MB, false, [](Settings* s, long long n) { s->hash_mb = (int)n; }},
        {"threads", "thread count", MAX_PERFT_THREADS, true,
         [](Settings* s, long long n) { s->perft_threads = (int)n; }},
        {"search_threads", "search thread count", MAX_SEARCH_THREADS, true,
         [](Settings* s, long long n) { s->search_threads = (int)n; }},
        {"egbb_cache", "egbb size", 2047, false, [](Settings* s, long long n) { s->egbb_cache_bytes = n << 20; }},
    };
    // Markers rather than numbers to store. They cannot clash with an accepted value, since zero
    // and negative numbers are refused for each of these keys.
    const long long INVALID = 0, HUGE = -1;
    const struct Value {
        const char* written;   // as in the file
        // Differs from the written form only where quotes are removed; the blanks inside them stay
        // and must appear in the message.
        const char* read;      // the value text the reader takes
        long long number;      // INVALID, HUGE (beyond every limit) or the number
    } values[] = {
        // clang-format off
        {"12", "12", 12},
        {"\" 12 \"", " 12 ", 12},
        {"+12", "+12", 12},
        {"1e3", "1e3", INVALID},
        {"3.7", "3.7", INVALID},
        {"0x10", "0x10", INVALID},
        {"12abc", "12abc", INVALID},
        {"\"1 2\"", "1 2", INVALID},
        {"-5", "-5", INVALID},
        {"0", "0", INVALID},
        {"99999999999999999999", "99999999999999999999", HUGE},
        {"\" \"", " ", INVALID},
        // clang-format on
    };
    for (const Key& k : keys) {
        for (const Value& v : values) {
            const std::string line = std::string(k.name) + " = " + v.written + "\n";
            const std::string err = read(line);
            Settings want = baseline();
            // For threads, the 20-digit number must be reported as written, after "capped at 256:
            // ", and 256 stored.
            if (v.number == HUGE && k.capped) {
                EXPECT_EQ(err, std::string("config: ") + k.what + " capped at " + std::to_string(k.max) + ": " +
                                   v.read + "\n")
                    << line;
                k.set(&want, k.max);
            } else if (v.number == INVALID || v.number == HUGE) {
                // Also covers a huge number for hash and egbb_cache, which are refused instead of
                // capped. For the quoted blank the message ends in two blanks, the separator's and
                // the value's own.
                EXPECT_EQ(err, std::string("config: invalid ") + k.what + ": " + v.read + "\n") << line;
            } else {
                EXPECT_EQ(err, "") << line;
                // Expects every plain number in the table to be within the key's limit. A new
                // value above some key's max would need to be handled in the branches above.
                k.set(&want, v.number);
            }
            expect_same(settings, want, line);
        }
    }
}

TEST_F(Config, MissingFileIsSilent) {
    settings = baseline();
    // Calls read_config directly, because read() would create the file first.
    std::string path = dir_ + "/absent.conf";
    testing::internal::CaptureStderr();
    read_config(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_same(settings, baseline(), "missing file");
}

TEST_F(Config, UnreadableFileIsReported) {
    settings = baseline();
    // A directory opens but cannot be read.
    testing::internal::CaptureStderr();
    read_config(dir_.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // Matches only the start of the message and leaves the text after the colon open.
    EXPECT_NE(err.find("Can't read file " + dir_ + ": "), std::string::npos) << err;
    expect_same(settings, baseline(), "directory");
}

TEST_F(Config, EarlierLogfileLineLogsLaterErrors) {
    char cwd[4096];
    // Asserted before the directory changes, since without the old path there would be no way back
    // for the tests that follow.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The log is created in the working directory, so moving here keeps errlog.txt among the
    // test's own files. The path in dir_ must be absolute, as it is used again after the move.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::string err = read("bogus = 1\nlogfile = on\nthreads = 0\n");
    // Goes back before the checks on the result, so that a failed one cannot leave the process in
    // the temporary directory.
    ASSERT_EQ(chdir(cwd), 0);
    // Both messages are expected here: logging adds a copy in the file and does not take the
    // message away from standard error.
    EXPECT_EQ(err, "config: invalid option: bogus\nconfig: invalid thread count: 0\n");
    // Only the message after logging was switched on reaches the log.
    EXPECT_TRUE(logging_on());
    EXPECT_EQ(read_file(dir_ + "/errlog.txt"), "config: invalid thread count: 0\n");
}

}   // namespace
