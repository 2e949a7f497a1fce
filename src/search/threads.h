// A pool of worker threads that knows nothing of the work it does: it
// starts its threads on large stacks, hands every thread the job of each
// round, and waits until all of them have finished it. Between rounds the
// threads sleep. Only one thread (the one that owns the pool) calls these
// functions. The pool itself is never destroyed, so that a process may end
// with threads in it (a fatal error) without waiting for them; its threads
// end by pool_resize(0), which an orderly end of the program calls.
#pragma once

// The most threads a pool holds.
constexpr int MAX_POOL_THREADS = 256;

// The job of one round, run once on each thread of the pool: `index` is
// the thread's place in the pool (0 to the pool's size - 1), `arg` the
// round's argument.
typedef void (*PoolJob)(int index, void* arg);
// Run on each thread as it starts and as it ends: the thread's own set-up
// and clean-up.
typedef void (*PoolThreadHook)();

// Makes the pool hold `count` threads: when the count or a hook changes,
// the threads there end and `count` new ones start, each
// running `on_start` first and `on_end` last (either may be null). A
// thread the system refuses leaves the pool smaller. Returns the number of
// threads; 0 ends them all. Not during a round.
int pool_resize(int count, PoolThreadHook on_start, PoolThreadHook on_end);
int pool_size();
// Starts a round: every thread runs job(index, arg) once.
void pool_start_round(PoolJob job, void* arg);
// Waits until every thread has finished the round begun last.
void pool_wait_round();
