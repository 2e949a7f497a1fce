// Diagnostics and the small text and time utilities.
//
// Recoverable errors go to standard error and, when logging is on, to the
// error log; fatal errors add "Aborted." and end the process with exit code 1.
// The logs are opened for every entry and closed at once, so each entry is
// on disk when the call returns; a log that cannot be written is switched
// off, never the engine.
#include "base/util.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

static const char MODULE[] = "util";
static const char ERRLOG_NAME[] = "errlog.txt";

// Set while the error log is being written, so that an error reported
// meanwhile (its own failure to open) never recurses into the log.
static thread_local bool writing_log = false;

// Formats the variadic arguments of the enclosing function, which end with
// `format`, into the TEXT_SIZE buffer `buf` (cut to 255 characters).
#define FORMAT_ARGS(buf, format)                       \
    do {                                               \
        va_list args_;                                 \
        va_start(args_, format);                       \
        std::vsnprintf(buf, TEXT_SIZE, format, args_); \
        va_end(args_);                                 \
    } while (0)

// Whether the system's error texts are replaced by the engine's own words.
// A chess interface ends the game on some of the system's phrases ("No such
// file", "Permission denied", ...) wherever the engine prints them.
static bool own_error_terms = false;

void use_own_error_terms(bool on) {
    own_error_terms = on;
}

const char* file_error_text(int err) {
    switch (err) {
    case 0: return "the file ended early";
    case ENOENT: return "there is no such file";
    case ENOTDIR: return "a part of the path is no directory";
    case EACCES:
    case EPERM: return "access refused";
    case EISDIR: return "it is a directory";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file would grow too large";
    case EROFS: return "the file system is read-only";
    case EIO: return "input/output error";
    case ENOMEM: return "out of memory";
    case EMFILE:
    case ENFILE: return "too many open files";
    case ENAMETOOLONG: return "the name is too long";
    case ELOOP: return "too many symbolic links";
    case EBUSY: return "the file is busy";
    default: return "the system refused it";
    }
}

const char* system_error_text(int error) {
    if (!own_error_terms) return std::strerror(error);
    switch (error) {
    case ENOENT: return "the file is missing";
    case EACCES:
    case EPERM: return "access refused";
    case EROFS: return "the disk is read-only";
    case ENOSPC: return "the disk is full";
    case ENOMEM: return "out of memory";
    case EISDIR: return "it is a directory";
    case ENOTDIR: return "a part of the path is no directory";
    case EMFILE:
    case ENFILE: return "too many open files";
    case ENAMETOOLONG: return "the name is too long";
    default: return "the system refused it";
    }
}

// --- ending the process -----------------------------------------------------------

// Ends the process with `status` after a fatal error or a failed close. No
// static object is destroyed: a helper thread may still be searching with
// them, or waiting on the thread pool's condition variables, and a
// condition variable destroyed while a thread waits on it never lets the
// destroying thread go. A second thread that ends the process meanwhile
// waits for the first to finish it; a fault inside the ending itself ends
// at once.
[[noreturn]] static void end_process(int status) {
    static std::atomic<bool> ending{false};
    static thread_local bool this_thread_ending = false;
    if (this_thread_ending) std::_Exit(status);
    this_thread_ending = true;
    if (ending.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(status);
}

// --- the logs ----------------------------------------------------------------------

static LogFile error_log = {ERRLOG_NAME, false, -1};

// Whether the logs are written at all (tovrik.conf's "logfile").
static bool logging = false;

void set_logging(bool on) {
    logging = on;
}

bool logging_on() {
    return logging;
}

// How a chess interface is shown a warning; null at the console.
static WarningPrinter warning_printer = nullptr;
// Warnings given while no printer was set, to be shown once one is: one for
// each log at most (a log is switched off once), and a few more.
static constexpr int WAITING_WARNINGS = 4;
static char waiting_warnings[WAITING_WARNINGS][TEXT_SIZE];
static int waiting_count = 0;

void set_warning_printer(WarningPrinter printer) {
    warning_printer = printer;
    if (printer == nullptr) return;
    for (int i = 0; i < waiting_count; i++) printer(waiting_warnings[i]);
    waiting_count = 0;
}

void warn_user(const char* format, ...) {
    ASSERT(format != NULL);
    char msg[TEXT_SIZE];
    FORMAT_ARGS(msg, format);
    error_msg("%s", msg);
    if (warning_printer != nullptr) {
        warning_printer(msg);
    } else if (waiting_count < WAITING_WARNINGS) {
        copy_string(waiting_warnings[waiting_count++], msg, TEXT_SIZE);
    }
}

FILE* log_file_open(LogFile* log) {
    ASSERT(log != NULL);
    if (!logging || log->off) return nullptr;
    // The error log is written while an error is reported: a failure to
    // open it goes to standard error only, never into the log again.
    const bool errors = log == &error_log;
    if (errors && writing_log) return nullptr;
    FILE* fp = std::fopen(log->name, "a");
    if (fp == nullptr) {
        if (errors) std::fprintf(stderr, "Can't open file %s: %s\n", log->name, system_error_text(errno));
        else error_msg_errno("Can't open file %s", log->name);
        return nullptr;
    }
    if (errors) writing_log = true;
    std::error_code ec;
    const std::filesystem::path path(log->name);
    log->size_before =
        std::filesystem::is_regular_file(path, ec) ? (long long)std::filesystem::file_size(path, ec) : -1;
    if (ec) log->size_before = -1;
    return fp;
}

void log_file_close(LogFile* log, FILE* fp) {
    ASSERT(log != NULL);
    ASSERT(fp != NULL);
    // An entry goes into the stream's buffer and is refused when the buffer
    // is written (a full disk): the flush fails, or an earlier write left
    // the stream's error flag, or the close fails.
    int err = std::fflush(fp) != 0 ? errno : 0;
    if (err == 0 && std::ferror(fp)) err = EIO;
    if (std::fclose(fp) != 0 && err == 0) err = errno;
    if (log == &error_log) writing_log = false;
    if (err == 0) return;
    // The part of the entry that was written goes: a record cut off by a
    // full disk would spoil the file for every reader.
    if (log->size_before >= 0) {
        std::error_code ec;
        std::filesystem::resize_file(log->name, (uintmax_t)log->size_before, ec);
    }
    // Switched off first: the report goes to the error log too, unless it
    // is the error log that failed.
    log->off = true;
    warn_user("Can't write to file %s: %s; logging to it is switched off", log->name, system_error_text(err));
}

void error_msg(const char* format, ...) {
    ASSERT(format != NULL);
    char msg[TEXT_SIZE];
    FORMAT_ARGS(msg, format);
    std::fprintf(stderr, "%s\n", msg);
    log_line("%s\n", msg);
}

void error_msg_errno(const char* format, ...) {
    int saved_errno = errno;
    ASSERT(format != NULL);
    char msg[TEXT_SIZE];
    FORMAT_ARGS(msg, format);
    error_msg("%s: %s", msg, system_error_text(saved_errno));
}

void fatal_msg(const char* format, ...) {
    ASSERT(format != NULL);
    char msg[TEXT_SIZE];
    FORMAT_ARGS(msg, format);
    error_msg("%s", msg);
    std::fputs("Aborted.\n", stderr);
    log_with_date("Aborted at ");
    end_process(EXIT_FAILURE);
}

void fatal_msg_errno(const char* format, ...) {
    int saved_errno = errno;
    ASSERT(format != NULL);
    char msg[TEXT_SIZE];
    FORMAT_ARGS(msg, format);
    fatal_msg("%s: %s", msg, system_error_text(saved_errno));
}

void log_line(const char* format, ...) {
    ASSERT(format != NULL);
    if (!logging || error_log.off) return;
    char msg[TEXT_SIZE];
    FORMAT_ARGS(msg, format);
    FILE* fp = log_file_open(&error_log);
    if (fp == nullptr) return;
    std::fputs(msg, fp);
    log_file_close(&error_log, fp);
}

void log_with_date(const char* format, ...) {
    ASSERT(format != NULL);
    if (!logging || error_log.off) return;
    char msg[TEXT_SIZE];
    FORMAT_ARGS(msg, format);
    char stamp[TEXT_SIZE];
    time_stamp(stamp, TEXT_SIZE);
    FILE* fp = log_file_open(&error_log);
    if (fp == nullptr) return;
    std::fputs(msg, fp);
    std::fprintf(fp, "%s\n", stamp);
    log_file_close(&error_log, fp);
}

void close_file_or_exit(FILE* fp, const char* filename) {
    ASSERT(fp != NULL);
    ASSERT(filename != NULL);
    if (std::fclose(fp) != 0) {
        error_msg_errno("Can't close file %s", filename);
        end_process(EXIT_FAILURE);
    }
}

void assertion_failed(const char* cond, const char* module, unsigned line) {
    fatal_msg("%s:%u: Assertion '%s' failed.", module, line, cond);
}

void time_stamp(char* buf, int size) {
    ASSERT(buf != NULL && size > 0);
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (now == (std::time_t)-1 || localtime_r(&now, &local) == nullptr ||
        std::strftime(buf, size, "%H:%M:%S %m/%d/%Y", &local) == 0) {
        copy_string(buf, "<no date>", size);
    }
}

static inline bool is_line_end(int c) {
    return c == '\n' || c == '\r';
}

int fgetline(char* line, int size, FILE* fp) {
    ASSERT(fp != NULL);
    ASSERT(line != NULL);
    ASSERT(size >= 2);
    int n = 0;
    for (;;) {
        int c = std::getc(fp);
        if (c == EOF) {
            line[n] = '\0';
            return -1;
        }
        if (is_line_end(c)) {
            line[n] = '\0';
            return n;
        }
        line[n++] = (char)c;
        if (n == size - 1) {
            // No room left for a line end: the line is too long.
            line[n] = '\0';
            std::fprintf(stderr, "fgetline: Input too long (max %d characters)\n", size);
            discard_line(fp);
            return -1;
        }
    }
}

int read_numbered_line(FILE* fp, char* line, int size, const char* filename, int* line_no) {
    ASSERT(fp != NULL);
    ASSERT(line != NULL);
    ASSERT(filename != NULL);
    ASSERT(line_no != NULL);
    ASSERT(size >= 2);
    for (;;) {
        int n = 0, c;
        bool too_long = false;
        while ((c = std::getc(fp)) != EOF && !is_line_end(c)) {
            // As fgetline: size - 2 characters at most, so that a line of
            // size - 1 is already too long.
            if (n < size - 2) line[n++] = (char)c;
            else too_long = true;
        }
        line[n] = '\0';
        // An unfinished last line is not delivered.
        if (c == EOF) return -1;
        // A carriage return and line feed pair ends one line, not two.
        if (c == '\r') {
            const int next = std::getc(fp);
            if (next != '\n' && next != EOF) std::ungetc(next, fp);
        }
        ++*line_no;
        if (!too_long) return n;
        error_msg("%s: line %d is too long (max %d characters), skipped", filename, *line_no, size - 2);
    }
}

void discard_line(FILE* fp) {
    ASSERT(fp != NULL);
    int c;
    do {
        c = std::getc(fp);
    } while (c != EOF && !is_line_end(c));
}

char* next_token(char* text, const char* delims, char** cursor) {
    ASSERT(delims != NULL);
    ASSERT(cursor != NULL);
    char* s = text != nullptr ? text : *cursor;
    if (s == nullptr) return nullptr;
    s += std::strspn(s, delims);
    if (*s == '\0') return nullptr;
    char* word = s;
    s += std::strcspn(s, delims);
    if (*s != '\0') {
        *s = '\0';
        *cursor = s + 1;
    } else {
        *cursor = s;
    }
    return word;
}

static inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
static inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

static const char* skip_blanks(const char* s) {
    while (is_blank(*s)) s++;
    return s;
}

// Reads a sign; true for a minus.
static bool read_sign(const char** s) {
    if (**s != '+' && **s != '-') return false;
    return *(*s)++ == '-';
}

// Adds one decimal digit to a magnitude that stops at LLONG_MAX.
static long long add_digit(long long v, char digit) {
    const int d = digit - '0';
    return v > (LLONG_MAX - d) / 10 ? LLONG_MAX : v * 10 + d;
}

const char* scan_integer(const char* text, long long* value) {
    ASSERT(text != NULL);
    ASSERT(value != NULL);
    *value = 0;
    const char* s = skip_blanks(text);
    const bool negative = read_sign(&s);
    if (!is_digit(*s)) return nullptr;
    long long v = 0;
    for (; is_digit(*s); s++) v = add_digit(v, *s);
    *value = negative ? -v : v;
    return s;
}

bool parse_integer(const char* text, long long* value) {
    ASSERT(value != NULL);
    long long v;
    const char* end = scan_integer(text, &v);
    if (end == nullptr || *skip_blanks(end) != '\0') return false;
    *value = v;
    return true;
}

const char* scan_seconds_ms(const char* text, long long* ms) {
    ASSERT(text != NULL);
    ASSERT(ms != NULL);
    constexpr long long MS_PER_SECOND = 1000;
    constexpr int MS_DIGITS = 3;   // the fraction's digits that are whole milliseconds
    *ms = 0;
    const char* s = skip_blanks(text);
    const bool negative = read_sign(&s);
    bool digits = false;
    long long seconds = 0;
    for (; is_digit(*s); s++, digits = true) seconds = add_digit(seconds, *s);
    long long fraction = 0;   // milliseconds
    bool round_up = false;
    if (*s == '.') {
        int place = 0;
        for (s++; is_digit(*s); s++, place++, digits = true) {
            if (place < MS_DIGITS) fraction = fraction * 10 + (*s - '0');
            else if (place == MS_DIGITS) round_up = *s >= '5';
        }
        for (; place < MS_DIGITS; place++) fraction *= 10;
    }
    if (!digits) return nullptr;
    const long long whole = seconds > (LLONG_MAX - MS_PER_SECOND) / MS_PER_SECOND
                                ? LLONG_MAX
                                : seconds * MS_PER_SECOND + fraction + (round_up ? 1 : 0);
    *ms = negative ? -whole : whole;
    return s;
}

bool parse_seconds_ms(const char* text, long long* ms) {
    ASSERT(ms != NULL);
    long long v;
    const char* end = scan_seconds_ms(text, &v);
    if (end == nullptr || *skip_blanks(end) != '\0') return false;
    *ms = v;
    return true;
}

int copy_string(char* dst, const char* src, int size) {
    ASSERT(dst != NULL);
    ASSERT(src != NULL);
    int len = (int)std::strlen(src);
    if (size <= 0) return len;
    int n = len < size - 1 ? len : size - 1;
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return len;
}

bool is_blank(const char* text) {
    ASSERT(text != NULL);
    while (*text == ' ' || *text == '\t') text++;
    return *text == '\0';
}

int append_string(char* dst, const char* src, int size) {
    ASSERT(dst != NULL);
    ASSERT(src != NULL);
    int used = 0;
    while (used < size && dst[used] != '\0') used++;
    if (used == size) return size + (int)std::strlen(src);   // dst was not terminated within size
    return used + copy_string(dst + used, src, size - used);
}
