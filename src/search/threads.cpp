// The thread pool. Its round state (the round's number and job, the threads
// still busy in it, the end of the pool) is guarded by the pool's lock;
// a round's start and end under that lock order whatever the owner wrote
// before a round before the threads read it, and whatever the threads
// wrote during a round before the owner reads it after pool_wait_round.
#include "search/threads.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/platform.h"
#include "base/util.h"

static const char MODULE[] = "threads";

// Each thread may recurse as deeply as the main thread's search, on a stack
// of its own (committed page by page as it is used).
static constexpr unsigned long HELPER_STACK_BYTES = 64UL << 20;

struct PoolThread {
    ThreadHandle handle;
    int index;
    uint64_t first_round;   // the pool's round when the thread was started
};

struct Pool {
    std::mutex lock;
    std::condition_variable wake;   // a new round, or the end of the pool
    std::condition_variable idle;   // the last thread finished its round
    uint64_t round = 0;             // counts on across rebuilds of the pool
    PoolJob job = nullptr;          // the job and argument of the current round
    void* arg = nullptr;
    int busy = 0;   // threads still in the current round
    bool quit = false;
    int count = 0;   // threads in the pool
    // Set before the threads start, read by them only.
    PoolThreadHook on_start = nullptr;
    PoolThreadHook on_end = nullptr;
    PoolThread threads[MAX_POOL_THREADS];
};

// The pool is made once and never destroyed: the process may end (a fatal
// error, or the end of a program that holds the engine) while its threads
// wait on its condition variables, and destroying a condition variable that
// a thread waits on blocks for ever. Its threads end only by pool_resize(0),
// which the orderly shutdown calls.
static Pool& pool = *new Pool;

// A thread takes part in the rounds begun after it was started: the rounds
// before belong to the threads of an earlier pool, and `busy` never counted
// it in them.
static void pool_thread_main(void* arg) {
    PoolThread* t = static_cast<PoolThread*>(arg);
    if (pool.on_start != nullptr) pool.on_start();
    uint64_t seen = t->first_round;
    std::unique_lock<std::mutex> guard(pool.lock);
    for (;;) {
        pool.wake.wait(guard, [&] { return pool.quit || pool.round != seen; });
        if (pool.quit) break;
        seen = pool.round;
        const PoolJob job = pool.job;
        void* const job_arg = pool.arg;
        guard.unlock();
        job(t->index, job_arg);
        guard.lock();
        // A round the owner did not count this thread in would leave it
        // waiting for ever.
        ASSERT(pool.busy > 0);
        if (--pool.busy == 0) pool.idle.notify_all();
    }
    guard.unlock();
    if (pool.on_end != nullptr) pool.on_end();
}

// Ends every thread of the pool and waits for them.
static void end_threads() {
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.quit = true;
    }
    pool.wake.notify_all();
    for (int i = 0; i < pool.count; i++) thread_join(&pool.threads[i].handle);
    pool.count = 0;
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.quit = false;
}

int pool_resize(int count, PoolThreadHook on_start, PoolThreadHook on_end) {
    if (count > MAX_POOL_THREADS) count = MAX_POOL_THREADS;
    if (count < 0) count = 0;
    if (pool.count == count && pool.on_start == on_start && pool.on_end == on_end) return count;
    end_threads();
    pool.on_start = on_start;
    pool.on_end = on_end;
    for (int i = 0; i < count; i++) {
        PoolThread* t = &pool.threads[i];
        t->index = i;
        // Only this thread changes the round; the start of the thread
        // hands the value over.
        t->first_round = pool.round;
        if (!thread_start(&t->handle, pool_thread_main, t, HELPER_STACK_BYTES)) break;
        pool.count = i + 1;
    }
    return pool.count;
}

int pool_size() {
    return pool.count;
}

void pool_start_round(PoolJob job, void* arg) {
    ASSERT(job != nullptr);
    if (pool.count == 0) return;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.job = job;
        pool.arg = arg;
        pool.round++;
        pool.busy = pool.count;
    }
    pool.wake.notify_all();
}

void pool_wait_round() {
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.idle.wait(guard, [] { return pool.busy == 0; });
}
