// The verdict of the memcheck run (scripts/memcheck-verdict.sh) on small
// log directories made here: a failed test, a memory error, a leak or an
// engine killed before its leak check each fail the run; only all tests
// passed with every engine checked clean passes it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/helpers.h"

namespace {

const std::string VERDICT = std::string(TOVRIK_SOURCE_DIR) + "/scripts/memcheck-verdict.sh";

// The end of the log of an engine that ended by itself.
const char CLEAN_END[] =
    "==101== HEAP SUMMARY:\n"
    "==101==     in use at exit: 0 bytes in 0 blocks\n"
    "==101== All heap blocks were freed -- no leaks are possible\n"
    "==101== ERROR SUMMARY: 0 errors from 0 contexts (suppressed: 0 from 0)\n";
const char ERROR_END[] =
    "==102== Invalid read of size 8\n"
    "==102==    at 0x10A2B3: probe (hash.cpp:120)\n"
    "==102== ERROR SUMMARY: 1 errors from 1 contexts (suppressed: 0 from 0)\n";
const char LEAK_END[] =
    "==103== 4,096 bytes in 1 blocks are definitely lost in loss record 1 of 1\n"
    "==103== ERROR SUMMARY: 1 errors from 1 contexts (suppressed: 0 from 0)\n";
// A process killed by its test (SIGKILL) gets no summary at all.
const char KILLED_END[] =
    "==104== Memcheck, a memory error detector\n"
    "==104== Command: tovrik\n";

// Runs the verdict on `dir` with the tests' exit status; its own exit
// status (-1 when it did not end normally), its output in *out.
int verdict(const std::string& dir, int tests_rc, std::string* out) {
    return run_shell("bash '" + VERDICT + "' '" + dir + "' " + std::to_string(tests_rc), out);
}

}   // namespace

TEST(MemcheckVerdict, FailsOnAFailedTestAnErrorOrAnUncheckedEngine) {
    struct Case {
        const char* what;
        int tests_rc;
        std::vector<const char*> logs;   // the ends of the engines' logs
        int expected_rc;
        const char* printed;   // a line of the verdict's report
    };
    const Case cases[] = {
        // clang-format off
        {"all passed, all clean", 0, {CLEAN_END, CLEAN_END}, 0, "memcheck: passed"},
        // A test failed under memcheck while every engine it ran was clean:
        // the failure is never passed over.
        {"a test failed", 8, {CLEAN_END, CLEAN_END}, 1, "FAILED: tests failed under memcheck"},
        {"a test failed, an engine killed", 8, {CLEAN_END, KILLED_END}, 1, "FAILED: tests failed under memcheck"},
        {"an invalid read", 0, {CLEAN_END, ERROR_END}, 1, "Invalid read of size 8"},
        {"a leak", 0, {LEAK_END}, 1, "definitely lost"},
        {"an engine killed before its leak check", 0, {CLEAN_END, KILLED_END}, 1, "killed before their end"},
        {"no engine checked", 0, {}, 1, "no engine process was checked"},
        {"only killed engines", 0, {KILLED_END}, 1, "no engine process was checked"},
        // clang-format on
    };
    for (const Case& c : cases) {
        TempDir logs("memcheck-verdict");
        for (size_t i = 0; i < c.logs.size(); i++) {
            write_file(logs.file("memcheck.Suite.Test." + std::to_string(100 + i) + ".log"),
                       std::string("==100== Memcheck, a memory error detector\n") + c.logs[i]);
        }
        std::string out;
        EXPECT_EQ(verdict(logs.path, c.tests_rc, &out), c.expected_rc) << c.what << "\n" << out;
        EXPECT_TRUE(contains(out, c.printed)) << c.what << "\n" << out;
    }
}
