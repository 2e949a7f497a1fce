// Diagnostics (errors, fatal errors, assertions, the logs) and the
// small text utilities every module uses; with them the clock (host.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/host.h"   // now_ms(), which every module uses with these

constexpr int TEXT_SIZE = 256;   // every line, name, path and message buffer

void error_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error_msg_errno(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A fatal error (fatal_msg, a failed assertion, a failed close) ends the
// process at once with exit code 1, whatever threads run or wait: standard
// output and standard error are flushed and the process ends through
// std::quick_exit, so that no static object is destroyed under a thread that
// still uses it. Functions registered with std::at_quick_exit run first.
[[noreturn]] void fatal_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_msg_errno(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text of a system error number appended by the *_errno reports: the
// system's own text, or with own terms switched on (while a chess interface
// drives the engine) words of the engine's, since interfaces end the game on
// phrases of the system's texts.
const char* system_error_text(int error);
// The reason of a failed file operation in the engine's own words, always
// (the book and its files report with it; an interface takes the system's
// texts for a broken engine).
const char* file_error_text(int err);
void use_own_error_terms(bool on);
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_with_date(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes a file; a failed close ends the program with exit code 1. (The logs
// close through log_file_close, which never ends the program.)
void close_file_or_exit(FILE* fp, const char* filename);
[[noreturn]] void assertion_failed(const char* cond, const char* module, unsigned line);

// Whether the logs below are written: off until the configuration's
// "logfile" (or a test) switches them on.
void set_logging(bool on);
bool logging_on();

// A log the engine appends to while logging is on (the error log, the game
// log, the game records): opened for every entry and closed at once. A log
// that cannot be written (a full disk) is reported once, as warn_user
// reports, and switched off for the rest of the run; the engine, its game
// and its book go on without it; the entry it could not write is taken off
// the file again, so that the file holds whole entries only. A log that
// cannot be opened loses that entry only (reported each time).
struct LogFile {
    const char* name;
    bool off;                // switched off after a failed write
    long long size_before;   // the file's size before the entry being written, -1 unknown
};
// Opens the log for appending one entry: null when logging is off, when the
// log was switched off, or when it cannot be opened.
FILE* log_file_open(LogFile* log);
// Closes the log after an entry; a write or close that failed switches it off.
void log_file_close(LogFile* log, FILE* fp);

// A problem the user must hear of also under a chess interface: reported as
// error_msg does, and shown by the warning printer of the protocol in use
// (an "info string", a "telluser"). Given while no printer is set (at
// start-up, before the interface has chosen its protocol), it is shown
// when one is set.
void warn_user(const char* format, ...) __attribute__((format(printf, 1, 2)));
typedef void (*WarningPrinter)(const char* text);
// The front end sets the printer of its protocol; null at the console, where
// standard error is the user's terminal.
void set_warning_printer(WarningPrinter printer);

// Every source file names its module for the assertion messages:
//   static const char MODULE[] = "search";
#define ASSERT(cond) ((cond) ? (void)0 : assertion_failed(#cond, MODULE, __LINE__))

// Time stamp "%H:%M:%S %m/%d/%Y" in local time, "<no date>" without a clock.
void time_stamp(char* buf, int size);

// Reads one line of at most size - 2 characters: returns its length, or -1 at
// the end of the file or when the line was too long (it is then discarded).
int fgetline(char* line, int size, FILE* fp);
void discard_line(FILE* fp);
// Reads the next line of a text file whose lines are counted in *line_no:
// a line too long for fgetline is skipped with a message that names the file
// and the line, and a carriage return and line feed pair ends one line.
// Returns the length of the line read, or -1 at the end of the file.
int read_numbered_line(FILE* fp, char* line, int size, const char* filename, int* line_no);
// Re-entrant word splitter: a non-null text starts over, a null one goes on
// from *cursor. Returns the next word or null.
char* next_token(char* text, const char* delims, char** cursor);
// Numbers as the configuration file and the protocols read them: blanks,
// an optional sign and decimal digits, nothing else (no exponent, fraction
// or base prefix). A value beyond the range saturates, so that a huge
// number stays a valid large one for the caller to cap or refuse.
//
// The integer at the start of the text into *value: the first character
// after its digits, or null (with *value 0) when no digits come first.
const char* scan_integer(const char* text, long long* value);
// The whole text is one integer, blanks around it allowed: true with
// *value, false (with *value unchanged) when it is malformed.
bool parse_integer(const char* text, long long* value);
// Seconds with an optional fraction ("5", "0.1", ".25", "-1.5") at the start
// of the text into *ms, in milliseconds rounded to the nearest: the first
// character after the number, or null (with *ms 0) when it has no digits.
const char* scan_seconds_ms(const char* text, long long* ms);
// True for a text of blanks and tabs alone, the empty one included: no
// name and no value.
bool is_blank(const char* text);
// The whole text is such a number of seconds, blanks around it allowed:
// true with *ms, false (with *ms unchanged) when it is malformed.
bool parse_seconds_ms(const char* text, long long* ms);
// A number held within the int range: what a protocol's saturated number
// becomes where an int holds it.
inline int clamp_to_int(long long v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}
// Bounded copy and append; always terminated; return the untruncated length.
int copy_string(char* dst, const char* src, int size);
int append_string(char* dst, const char* src, int size);
