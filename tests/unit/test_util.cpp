// Text utilities, line reading, the diagnostics (messages, error log,
// assertions) and the platform's file lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/helpers.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/util.h"

static const char MODULE[] = "util";

// True when `text` has the shape of the time stamp "%H:%M:%S %m/%d/%Y".
static bool is_time_stamp(const std::string& text) {
    const std::string shape = "99:99:99 99/99/9999";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); i++) {
        if (shape[i] == '9' ? !std::isdigit((unsigned char)text[i]) : text[i] != shape[i]) return false;
    }
    return true;
}

// The last line of a log text (without its line feed), which must end it.
static std::string last_line(const std::string& text) {
    if (text.empty() || text.back() != '\n') return "<no line feed at the end>";
    std::string body = text.substr(0, text.size() - 1);
    size_t nl = body.rfind('\n');
    return nl == std::string::npos ? body : body.substr(nl + 1);
}

// --- next_token ------------------------------------------------------------

static std::vector<std::string> tokens(const char* text, const char* delims) {
    char buf[TEXT_SIZE];
    copy_string(buf, text, TEXT_SIZE);
    std::vector<std::string> words;
    char* cursor = nullptr;
    for (char* w = next_token(buf, delims, &cursor); w != nullptr; w = next_token(nullptr, delims, &cursor)) {
        words.push_back(w);
    }
    return words;
}

TEST(UtilToken, SplitsOnDelimitersOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"sd  5", {"sd", "5"}},    {"  level 40 5 0  ", {"level", "40", "5", "0"}}, {"", {}}, {"     ", {}},
        {"a\tb c", {"a\tb", "c"}},   // tabs are ordinary characters
        {"word", {"word"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text, " "), c.words) << "text: '" << c.text << "'";
    EXPECT_EQ(tokens("a, b,,c", ", "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UtilToken, CursorPointsAtArgumentText) {
    char buf[] = "readpgn  games.pgn";
    char* cursor = nullptr;
    EXPECT_STREQ(next_token(buf, " ", &cursor), "readpgn");
    // The argument text begins right after the single blank ending the word.
    EXPECT_STREQ(cursor, " games.pgn");

    char last[] = "quit";
    EXPECT_STREQ(next_token(last, " ", &cursor), "quit");
    EXPECT_STREQ(cursor, "");
    char* before = cursor;
    EXPECT_EQ(next_token(nullptr, " ", &cursor), nullptr);
    EXPECT_EQ(cursor, before);   // unchanged at the end
}

// --- copy_string / append_string -------------------------------------------

TEST(UtilString, BoundedCopyAndAppend) {
    char buf[8];
    EXPECT_EQ(copy_string(buf, "abc", sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(copy_string(buf, "abcdefghij", sizeof buf), 10);   // untruncated length
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(copy_string(buf, "", sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    copy_string(buf, "abc", sizeof buf);
    EXPECT_EQ(append_string(buf, "de", sizeof buf), 5);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(append_string(buf, "xyz", sizeof buf), 8);
    EXPECT_STREQ(buf, "abcdexy");
    EXPECT_EQ(append_string(buf, "q", sizeof buf), 8);
    EXPECT_STREQ(buf, "abcdexy");

    char big[TEXT_SIZE];
    std::string long_text(300, 'x');
    EXPECT_EQ(copy_string(big, long_text.c_str(), TEXT_SIZE), 300);
    EXPECT_EQ(std::strlen(big), 255u);
}

// --- numbers -------------------------------------------------------------------

// One reader for every number the configuration and the protocols take:
// decimal digits with a sign, saturating, and a clear line between a
// number with text after it (the prefix readers stop there) and a
// malformed one (the whole-text reader refuses it).
TEST(UtilNumber, IntegersSaturateAndMalformedOnesAreRefused) {
    const long long NONE = -424242;   // no number: the scan gives null and 0, the parse refuses
    struct Case {
        const char* text;
        long long prefix;   // the scanned value, NONE without digits
        const char* rest;   // what follows it
        long long whole;    // the parsed value, NONE when the text is malformed
    } cases[] = {
        // clang-format off
        {"12", 12, "", 12},
        {" 12 ", 12, " ", 12},
        {"\t+7", 7, "", 7},
        {"-5", -5, "", -5},
        {"007", 7, "", 7},
        {"12abc", 12, "abc", NONE},
        {"1e3", 1, "e3", NONE},
        {"3.7", 3, ".7", NONE},
        {"0x10", 0, "x10", NONE},
        {"4 5", 4, " 5", NONE},
        {"9223372036854775807", LLONG_MAX, "", LLONG_MAX},
        {"9223372036854775808", LLONG_MAX, "", LLONG_MAX},
        {"99999999999999999999", LLONG_MAX, "", LLONG_MAX},
        {"-99999999999999999999", -LLONG_MAX, "", -LLONG_MAX},
        {"", NONE, nullptr, NONE},
        {"   ", NONE, nullptr, NONE},
        {"-", NONE, nullptr, NONE},
        {"+ 5", NONE, nullptr, NONE},
        {"abc", NONE, nullptr, NONE},
        {".5", NONE, nullptr, NONE},
        // clang-format on
    };
    for (const Case& c : cases) {
        long long v = NONE;
        const char* end = scan_integer(c.text, &v);
        if (c.prefix == NONE) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_EQ(v, 0) << c.text;
        } else {
            ASSERT_NE(end, nullptr) << c.text;
            EXPECT_EQ(v, c.prefix) << c.text;
            EXPECT_STREQ(end, c.rest) << c.text;
        }
        v = NONE;
        EXPECT_EQ(parse_integer(c.text, &v), c.whole != NONE) << c.text;
        EXPECT_EQ(v, c.whole) << c.text;   // unchanged when refused
    }
}

TEST(UtilNumber, SecondsToMilliseconds) {
    const long long NONE = -424242;
    struct Case {
        const char* text;
        long long ms;   // NONE without digits
        const char* rest;
    } cases[] = {
        // clang-format off
        {"5", 5000, ""},
        {"0.1", 100, ""},
        {"0.05", 50, ""},
        {".25", 250, ""},
        {"5.", 5000, ""},
        {" 2.5 ", 2500, " "},
        {"-1.5", -1500, ""},
        {"+0.001", 1, ""},
        {"0.0004", 0, ""},         // rounded to the nearest millisecond
        {"0.0005", 1, ""},
        {"1.23456789", 1235, ""},
        {"1e3", 1000, "e3"},       // no exponents: the number ends at the "e"
        {"0x10", 0, "x10"},
        {"3:30", 3000, ":30"},
        {"99999999999999999999", LLONG_MAX, ""},
        {"-99999999999999999999.9", -LLONG_MAX, ""},
        {"9223372036854774.807", 9223372036854774807LL, ""},   // still exact below the limit
        {"", NONE, nullptr},
        {".", NONE, nullptr},
        {"-.", NONE, nullptr},
        {"inf", NONE, nullptr},
        {"nan", NONE, nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        long long ms = NONE;
        const char* end = scan_seconds_ms(c.text, &ms);
        if (c.ms == NONE) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_EQ(ms, 0) << c.text;
        } else {
            ASSERT_NE(end, nullptr) << c.text;
            EXPECT_EQ(ms, c.ms) << c.text;
            EXPECT_STREQ(end, c.rest) << c.text;
        }
        // The whole text is seconds only when nothing but blanks follows
        // the number; otherwise it is refused and the value left alone.
        const bool whole = c.ms != NONE && std::string(c.rest).find_first_not_of(' ') == std::string::npos;
        ms = NONE;
        EXPECT_EQ(parse_seconds_ms(c.text, &ms), whole) << c.text;
        EXPECT_EQ(ms, whole ? c.ms : NONE) << c.text;
    }
}

// --- fgetline ----------------------------------------------------------------

struct LineResult {
    int n;
    std::string text;
};

// Reads every line of `content` with fgetline; also returns what went to
// standard error.
static std::vector<LineResult> read_lines(const std::string& content, std::string* err) {
    FILE* fp = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), fp);
    std::rewind(fp);
    std::vector<LineResult> out;
    char line[TEXT_SIZE];
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; i++) {
        int n = fgetline(line, TEXT_SIZE, fp);
        out.push_back({n, line});
        if (n == -1 && std::feof(fp)) break;
    }
    *err = testing::internal::GetCapturedStderr();
    std::fclose(fp);
    return out;
}

TEST(UtilLine, LineEndsAndEndOfFile) {
    std::string err;
    auto r = read_lines("first\nsecond\r\n\nlast", &err);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].n, 5);
    EXPECT_EQ(r[0].text, "first");
    EXPECT_EQ(r[1].n, 6);
    EXPECT_EQ(r[2].n, 0);   // the line feed after the carriage return
    EXPECT_EQ(r[3].n, 0);   // the empty line
    // A last line without a line end is not delivered.
    EXPECT_EQ(r[4].n, -1);
    EXPECT_EQ(r[4].text, "last");
    EXPECT_EQ(err, "");
}

TEST(UtilLine, LongestLineIs254Characters) {
    std::string err;
    std::string ok(254, 'a'), too_long(255, 'b');
    auto r = read_lines(ok + "\n" + too_long + "\nnext\n", &err);
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0].n, 254);
    EXPECT_EQ(r[0].text, ok);
    EXPECT_EQ(r[1].n, -1);
    EXPECT_EQ(r[1].text, too_long);
    // The rest of the over-long line, its line end included, is dropped.
    EXPECT_EQ(r[2].n, 4);
    EXPECT_EQ(r[2].text, "next");
    EXPECT_EQ(err, "fgetline: Input too long (max 256 characters)\n");

    r = read_lines(std::string(600, 'c') + "\nafter\n", &err);
    EXPECT_EQ(r[0].n, -1);
    EXPECT_EQ(r[1].text, "after");
}

// The reader of numbered file lines (test suites, PGN lists): an over-long
// line is skipped with a message naming it, and reading goes on; a carriage
// return and line feed pair is one line end.
TEST(UtilLine, NumberedLinesSkipOverlongOnes) {
    const std::string content = "first\r\n" + std::string(254, 'a') + "\n" + std::string(255, 'b') + "\n" +
                                std::string(600, 'c') + "\r\n\nafter\rlast";
    FILE* fp = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), fp);
    std::rewind(fp);
    struct Got {
        int n, line_no;
        std::string text;
    };
    std::vector<Got> got;
    char line[TEXT_SIZE];
    int line_no = 0, n;
    testing::internal::CaptureStderr();
    while ((n = read_numbered_line(fp, line, TEXT_SIZE, "suite.epd", &line_no)) >= 0) got.push_back({n, line_no, line});
    const std::string err = testing::internal::GetCapturedStderr();
    std::fclose(fp);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "first");
    EXPECT_EQ(got[0].line_no, 1);
    EXPECT_EQ(got[1].n, 254);
    EXPECT_EQ(got[1].line_no, 2);
    EXPECT_EQ(got[2].n, 0);   // the empty line 5
    EXPECT_EQ(got[2].line_no, 5);
    EXPECT_EQ(got[3].text, "after");
    EXPECT_EQ(got[3].line_no, 6);
    // The unfinished last line is not delivered.
    EXPECT_EQ(err,
              "suite.epd: line 3 is too long (max 254 characters), skipped\n"
              "suite.epd: line 4 is too long (max 254 characters), skipped\n");
}

// --- messages and the error log --------------------------------------------

// Runs each test in a scratch directory with logging set as asked, and puts
// the working directory and the settings back afterwards.
class UtilLog : public testing::Test {
protected:
    void SetUp() override {
        saved_ = settings;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir_ = cwd;
        dir_ = make_temp_dir("util");
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        settings = saved_;
        set_logging(false);
        ASSERT_EQ(chdir(old_dir_.c_str()), 0);
    }
    std::string log_text() { return read_file(dir_ + "/errlog.txt"); }
    bool log_exists() { return access((dir_ + "/errlog.txt").c_str(), F_OK) == 0; }

    Settings saved_;
    std::string old_dir_, dir_;
};

TEST_F(UtilLog, ErrorsGoToStandardErrorAndLog) {
    set_logging(true);
    testing::internal::CaptureStderr();
    error_msg("bad value %d", 7);
    ASSERT_EQ(std::fopen("missing.txt", "r"), nullptr);
    error_msg_errno("Can't open file %s", "missing.txt");
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected = "bad value 7\nCan't open file missing.txt: " + std::string(std::strerror(ENOENT)) + "\n";
    EXPECT_EQ(err, expected);
    EXPECT_EQ(log_text(), expected);

    log_line("Book file saved: %s\n", "book.bin");
    log_with_date("Tovrik started at ");
    std::string log = log_text();
    EXPECT_NE(log.find(expected + "Book file saved: book.bin\nTovrik started at "), std::string::npos);
    std::string last = last_line(log);
    EXPECT_EQ(last.substr(0, 18), "Tovrik started at ") << log;
    EXPECT_TRUE(is_time_stamp(last.substr(18))) << log;
}

TEST_F(UtilLog, NothingIsLoggedWhenLoggingIsOff) {
    set_logging(false);
    testing::internal::CaptureStderr();
    error_msg("quiet");
    log_line("x\n");
    log_with_date("y ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quiet\n");
    EXPECT_FALSE(log_exists());
}

TEST_F(UtilLog, LongMessagesAreCut) {
    set_logging(false);
    std::string long_text(400, 'm');
    testing::internal::CaptureStderr();
    error_msg("%s", long_text.c_str());
    // The errno text is added to an already cut message and cut again.
    error_msg_errno("%s", long_text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    std::string cut = std::string(255, 'm') + "\n";
    EXPECT_EQ(err, cut + cut);
}

TEST_F(UtilLog, AssertionFailureIsFatal) {
    set_logging(true);
    EXPECT_EXIT(ASSERT(1 + 1 == 3), testing::ExitedWithCode(1),
                "^util:[0-9]+: Assertion '1 \\+ 1 == 3' failed\\.\nAborted\\.\n$");
    std::string log = log_text();
    std::string last = last_line(log);
    EXPECT_NE(log.find("Assertion '1 + 1 == 3' failed.\nAborted at "), std::string::npos) << log;
    EXPECT_EQ(last.substr(0, 11), "Aborted at ") << log;
    EXPECT_TRUE(is_time_stamp(last.substr(11))) << log;
}

TEST_F(UtilLog, FailedCloseEndsTheProgram) {
    set_logging(false);
    // Writing to /dev/full succeeds into the buffer and fails on close.
    EXPECT_EXIT(
        {
            FILE* fp = std::fopen("/dev/full", "w");
            if (fp == nullptr) std::exit(3);
            std::fputs("data", fp);
            close_file_or_exit(fp, "/dev/full");
        },
        testing::ExitedWithCode(1), "^Can't close file /dev/full: .+\n$");
}

// A log whose writes fail is reported once and switched off for the rest of
// the run; one that cannot be opened loses that entry only and is tried
// again. Two entries each: the second must say nothing when the log is off.
TEST_F(UtilLog, ALogThatCannotBeWrittenIsSwitchedOffOnce) {
    set_logging(true);
    use_own_error_terms(false);
    const struct {
        const char* what;
        bool full_disk;   // the log is a link to /dev/full, else a directory of its name
        std::string reports;
        bool off;
    } cases[] = {
        {"a full disk", true,
         "Can't write to file records.txt: " + std::string(std::strerror(ENOSPC)) + "; logging to it is switched off\n",
         true},
        {"no file to open", false,
         "Can't open file records.txt: " + std::string(std::strerror(EISDIR)) +
             "\nCan't open file records.txt: " + std::strerror(EISDIR) + "\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("records.txt");
        if (c.full_disk) ASSERT_EQ(symlink("/dev/full", "records.txt"), 0);
        else ASSERT_EQ(mkdir("records.txt", 0700), 0);
        LogFile log = {"records.txt", false, -1};
        testing::internal::CaptureStderr();
        for (const char* entry : {"first\n", "second\n"}) {
            FILE* fp = log_file_open(&log);
            if (fp == nullptr) continue;
            std::fputs(entry, fp);
            log_file_close(&log, fp);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.reports);
        EXPECT_EQ(log.off, c.off);
        // What standard error got, the error log got too.
        EXPECT_EQ(log_text(), c.reports);
        std::remove("errlog.txt");
        std::remove("records.txt");
        // A log switched off stays off when it could be written again.
        FILE* fp = log_file_open(&log);
        EXPECT_EQ(fp == nullptr, c.off);
        if (fp != nullptr) {
            std::fputs("third\n", fp);
            log_file_close(&log, fp);
            EXPECT_EQ(read_file(dir_ + "/records.txt"), "third\n");
        }
    }
}

// An entry that a full disk cuts off after part of it was written is taken
// off the file again: the file keeps whole entries (a record cut in two
// would spoil the next one appended after it). The file-size limit of the
// process stands in for the full disk: a write beyond it fails, EFBIG.
TEST_F(UtilLog, AnEntryCutOffByAFullDiskIsTakenBack) {
    set_logging(true);
    use_own_error_terms(false);
    const std::string before(60000, 'x');
    write_file(dir_ + "/records.txt", before + "\n");
    LogFile log = {"records.txt", false, -1};
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = 64 * 1024;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    FILE* fp = log_file_open(&log);
    if (fp != nullptr) {
        std::fputs(std::string(8000, 'y').c_str(), fp);
        log_file_close(&log, fp);
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(err, "Can't write to file records.txt: " + std::string(std::strerror(EFBIG)) +
                       "; logging to it is switched off\n");
    EXPECT_TRUE(log.off);
    EXPECT_EQ(read_file(dir_ + "/records.txt"), before + "\n");
}

// A warning for the user of an interface goes to standard error at once and
// to the interface's printer once there is one: given before (at start-up),
// it waits for the printer and is shown once.
static std::vector<std::string> warnings_shown;
static void collect_warning(const char* text) {
    warnings_shown.push_back(text);
}

TEST_F(UtilLog, WarningsWaitForTheInterfacesPrinter) {
    set_logging(false);
    // Whatever an earlier test left waiting is shown and gone.
    set_warning_printer(collect_warning);
    set_warning_printer(nullptr);
    warnings_shown.clear();
    testing::internal::CaptureStderr();
    warn_user("before %d", 1);
    warn_user("before %d", 2);
    EXPECT_TRUE(warnings_shown.empty());
    set_warning_printer(collect_warning);
    EXPECT_EQ(warnings_shown, (std::vector<std::string>{"before 1", "before 2"}));
    warn_user("during");
    set_warning_printer(nullptr);
    warn_user("after");
    set_warning_printer(collect_warning);
    set_warning_printer(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "before 1\nbefore 2\nduring\nafter\n");
    EXPECT_EQ(warnings_shown, (std::vector<std::string>{"before 1", "before 2", "during", "after"}));
}

TEST(UtilTime, StampAndClock) {
    char stamp[TEXT_SIZE];
    time_stamp(stamp, TEXT_SIZE);
    EXPECT_TRUE(is_time_stamp(stamp)) << stamp;
    int64_t t = now_ms();
    int64_t wall = (int64_t)std::time(nullptr) * 1000;
    EXPECT_LE(std::llabs(t - wall), 2000);
}

// The advisory lock engines take before replacing a shared file: a second
// holder (another open of the file, as another process has) waits a bounded
// time and is told the lock is taken; once it is released it gets it.
TEST(PlatformLock, SecondHolderWaitsBoundedThenGetsTheReleasedLock) {
    const std::string dir = make_temp_dir("lock");
    const int first = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    const int second = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(file_lock(first, 0), 0);
    EXPECT_EQ(file_lock(second, 0), EWOULDBLOCK);
    EXPECT_EQ(file_lock(second, 30), EWOULDBLOCK);
    file_unlock(first);
    EXPECT_EQ(file_lock(second, 0), 0);
    EXPECT_EQ(file_lock(first, 0), EWOULDBLOCK);
    // Closing the descriptor lets go of the lock too.
    close(second);
    EXPECT_EQ(file_lock(first, 0), 0);
    close(first);
    remove_temp_dir(dir);
}
