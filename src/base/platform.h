// The few operating-system services the engine needs, in one place.
#pragma once

// Flush denormal results to zero and treat denormal operands as zero.
void set_fp_mode();
// True when standard input has data (or has reached its end) without
// blocking. The caller first checks its own buffer for a complete line.
bool stdin_readable();
// The bytes standard input holds ready to be read now (a pipe's, a
// terminal's or a socket's queue), or -1 when the system cannot tell.
long long stdin_bytes_waiting();
// True when standard input is a regular file: all of it is there from the
// start, nothing arrives later.
bool stdin_is_file();
// Runs fn on a thread with a stack of `bytes` (the search recurses deeply)
// and returns its result.
int run_on_large_stack(int (*fn)(), unsigned long bytes);
// A thread running fn(arg) on a stack of `bytes`; false when it cannot be
// started. thread_join waits for its end.
struct ThreadHandle {
    unsigned long id;
};
bool thread_start(ThreadHandle* thread, void (*fn)(void*), void* arg, unsigned long bytes);
void thread_join(ThreadHandle* thread);
// Zero-filled memory for a large table, on huge pages where the system
// offers them (fewer page faults and TLB misses); null when it fails.
// Release it with large_free and the same size. The system only reserves
// the addresses: each page is committed, at the cost of a page fault, when
// it is first written, and a size the system cannot hold may be granted all
// the same. A caller that must not pay for the faults later (or learn only
// then that the memory is not there) writes the pages first.
void* large_alloc(unsigned long bytes);
void large_free(void* p, unsigned long bytes);
// An advisory lock that every process of the engine takes before it
// replaces a shared file: exclusive, waited for up to timeout_ms. 0 once
// held; EWOULDBLOCK when another process held it for the whole wait; another
// error number when the file system keeps no such locks. file_unlock
// releases it (closing the descriptor does too).
int file_lock(int fd, int timeout_ms);
void file_unlock(int fd);
// The directory that holds the running program's binary (symbolic links
// resolved, no "/" at the end unless it is the root), where files installed
// beside the binary are found. False when the system cannot tell or the
// name does not fit `size`.
bool program_directory(char* dir, int size);
