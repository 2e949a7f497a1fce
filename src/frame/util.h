// Diagnostics (errors, fatal errors, assertions, the error log) and the
// small text and time utilities every module uses.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int TEXT_SIZE = 256;   // every line, name, path and message buffer

void error_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error_msg_errno(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_msg_errno(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_with_date(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes a file; a failed close ends the program with exit code 1.
void close_file_or_exit(FILE* fp, const char* filename);
[[noreturn]] void assertion_failed(const char* cond, const char* module, unsigned line);

// Every source file names its module for the assertion messages:
//   static const char MODULE[] = "search";
#define ASSERT(cond) ((cond) ? (void)0 : assertion_failed(#cond, MODULE, __LINE__))

// Time stamp "%H:%M:%S %m/%d/%Y" in local time, "<no date>" without a clock.
void time_stamp(char* buf, int size);

// Wall-clock milliseconds: seconds since the epoch times 1000 plus the
// milliseconds of the current second.
int64_t now_ms();

// Reads one line of at most size - 2 characters: returns its length, or -1 at
// the end of the file or when the line was too long (it is then discarded).
int fgetline(char* line, int size, FILE* fp);
void discard_line(FILE* fp);
// Re-entrant word splitter: a non-null text starts over, a null one goes on
// from *cursor. Returns the next word or null.
char* next_token(char* text, const char* delims, char** cursor);
// Bounded copy and append; always terminated; return the untruncated length.
int copy_string(char* dst, const char* src, int size);
int append_string(char* dst, const char* src, int size);
