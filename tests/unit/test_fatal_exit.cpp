// How the process ends with search threads alive: a fatal error (an
// assertion, a failed close) ends it at once, with exit code 1, whether the
// pool's threads wait or work and from whichever thread it comes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/util.h"
#include "search/root.h"
#include "search/threads.h"

namespace {

const char MODULE[] = "exit_test";

// --- fatal errors in the test process -------------------------------------------------

// A process that does not end within this time has hung: the alarm ends it
// with a signal, which the death test reports as a failure.
constexpr unsigned HANG_SECONDS = 20;

std::atomic<int> jobs_running{0};

// A job that runs until the process ends.
void endless_job(int, void*) {
    jobs_running++;
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The pool's second thread fails an assertion once every thread runs the
// round; the others run on.
void asserting_job(int index, void*) {
    if (index != 1) endless_job(index, nullptr);
    jobs_running++;
    while (jobs_running.load() < pool_size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT(index != 1);
}

// Starts `threads` pool threads, busy with endless jobs or idle between
// rounds.
void start_pool(int threads, bool busy) {
    alarm(HANG_SECONDS);
    if (pool_resize(threads, nullptr, nullptr) != threads) std::_Exit(3);
    if (!busy) return;
    pool_start_round(endless_job, nullptr);
    while (jobs_running.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void fatal_with_threads(int threads, bool busy) {
    start_pool(threads, busy);
    fatal_msg("Fatal error with %d threads", threads);
}

void failed_close_with_threads(int threads, bool busy) {
    start_pool(threads, busy);
    // /dev/full takes the text into the stream's buffer and refuses it on
    // the close.
    FILE* fp = std::fopen("/dev/full", "w");
    if (fp == nullptr) std::_Exit(3);
    std::fputs("data", fp);
    close_file_or_exit(fp, "/dev/full");
    std::_Exit(4);
}

void assertion_in_a_pool_thread(int threads) {
    alarm(HANG_SECONDS);
    if (pool_resize(threads, nullptr, nullptr) != threads) std::_Exit(3);
    pool_start_round(asserting_job, nullptr);
    // The owner waits for a round that never ends, as the main thread waits
    // for its helpers.
    pool_wait_round();
    std::_Exit(4);
}

}   // namespace

// Every fatal end with 2 and 4 threads, idle between rounds or busy in one:
// the process ends with exit code 1 and its report, and never waits for a
// thread. (Ending used to destroy the pool's condition variables under the
// threads that wait on them, and hung there.)
TEST(ParallelFatalExit, EndsAtOnceWhateverTheThreadsDo) {
    stop_search_threads();
    const std::string fatal = "^Fatal error with [24] threads\nAborted\\.\n$";
    const std::string close = "^Can't close file /dev/full: .+\n$";
    for (int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        EXPECT_EXIT(fatal_with_threads(threads, false), testing::ExitedWithCode(1), fatal) << "idle threads";
        EXPECT_EXIT(fatal_with_threads(threads, true), testing::ExitedWithCode(1), fatal) << "busy threads";
        EXPECT_EXIT(failed_close_with_threads(threads, false), testing::ExitedWithCode(1), close) << "idle threads";
        EXPECT_EXIT(failed_close_with_threads(threads, true), testing::ExitedWithCode(1), close) << "busy threads";
        EXPECT_EXIT(assertion_in_a_pool_thread(threads), testing::ExitedWithCode(1),
                    "^exit_test:[0-9]+: Assertion 'index != 1' failed\\.\nAborted\\.\n$")
            << "from a pool thread";
    }
}
