// The operating-system services the engine needs: the floating-point mode,
// the processor count, non-blocking looks at standard input, threads
// with large stacks, large tables, advisory file locks and the program's
// own directory.
#include "base/platform.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "base/util.h"

static const char MODULE[] = "platform";

void set_fp_mode() {
    // 0x8000 flush-to-zero, 0x0040 denormals-are-zero.
    _mm_setcsr(_mm_getcsr() | 0x8040);
}

bool stdin_readable() {
    pollfd p;
    p.fd = 0;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, 0) <= 0) return false;
    // A hang-up or a broken descriptor counts as readable too, so that the
    // reader meets the end of input instead of waiting for it.
    return (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

long long stdin_bytes_waiting() {
    int n = 0;
    if (ioctl(0, FIONREAD, &n) != 0 || n < 0) return -1;
    return n;
}

bool stdin_is_file() {
    struct stat st;
    return fstat(0, &st) == 0 && S_ISREG(st.st_mode);
}

struct StackJob {
    int (*fn)();
    int result;
};

static void* run_job(void* arg) {
    StackJob* job = static_cast<StackJob*>(arg);
    set_fp_mode();
    job->result = job->fn();
    return nullptr;
}

int run_on_large_stack(int (*fn)(), unsigned long bytes) {
    ASSERT(fn != NULL);
    StackJob job = {fn, 0};
    pthread_attr_t attr;
    pthread_t thread;
    // The stack is virtual memory committed page by page as it is used.
    if (pthread_attr_init(&attr) != 0) return fn();
    bool started = pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&thread, &attr, run_job, &job) == 0;
    pthread_attr_destroy(&attr);
    // Without the thread the program still runs, on the ordinary stack.
    if (!started) return fn();
    pthread_join(thread, nullptr);
    return job.result;
}

struct ThreadJob {
    void (*fn)(void*);
    void* arg;
};

static void* run_thread_job(void* arg) {
    ThreadJob job = *static_cast<ThreadJob*>(arg);
    delete static_cast<ThreadJob*>(arg);
    set_fp_mode();
    job.fn(job.arg);
    return nullptr;
}

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "a thread handle holds a pthread_t");

bool thread_start(ThreadHandle* thread, void (*fn)(void*), void* arg, unsigned long bytes) {
    ASSERT(thread != NULL && fn != NULL);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    ThreadJob* job = new (std::nothrow) ThreadJob{fn, arg};
    if (job == nullptr) {
        pthread_attr_destroy(&attr);
        return false;
    }
    pthread_t id;
    const bool started =
        pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&id, &attr, run_thread_job, job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        delete job;
        return false;
    }
    thread->id = static_cast<unsigned long>(id);
    return true;
}

void thread_join(ThreadHandle* thread) {
    ASSERT(thread != NULL);
    pthread_join(static_cast<pthread_t>(thread->id), nullptr);
}

static const unsigned long HUGE_PAGE = 2UL << 20;

void* large_alloc(unsigned long bytes) {
    // Map one huge page more than asked and keep an aligned window of it.
    const unsigned long span = bytes + HUGE_PAGE;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + span, used_end = aligned + bytes;
    if (end > used_end) munmap(reinterpret_cast<void*>(used_end), end - used_end);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void large_free(void* p, unsigned long bytes) {
    if (p != nullptr) munmap(p, bytes);
}

// How often a lock held by another process is asked for again.
static const long LOCK_RETRY_NS = 10L * 1000 * 1000;

int file_lock(int fd, int timeout_ms) {
    // Asked for without blocking and again after a short pause, so that a
    // holder that never lets go costs a bounded wait, not a hang.
    for (long waited_ns = 0;; waited_ns += LOCK_RETRY_NS) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) return err;
        if (waited_ns >= (long)timeout_ms * 1000 * 1000) return EWOULDBLOCK;
        timespec pause = {0, LOCK_RETRY_NS};
        nanosleep(&pause, nullptr);
    }
}

void file_unlock(int fd) {
    flock(fd, LOCK_UN);
}

bool program_directory(char* dir, int size) {
    ASSERT(dir != NULL && size > 0);
    // Linux names the binary of a process, links resolved, in /proc.
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    // The root keeps its "/".
    slash[slash == path ? 1 : 0] = '\0';
    if ((int)std::strlen(path) >= size) return false;
    std::memcpy(dir, path, std::strlen(path) + 1);
    return true;
}
