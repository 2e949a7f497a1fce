// The configuration file: "key = value" lines that set the global settings.
//
// The file is read character by character by a small state machine with a
// key and a value buffer. Blanks, tabs and carriage returns are ignored
// outside double quotes, "#" starts a comment that runs to the end of the
// line, "=" ends the key, and a line is applied when its line feed arrives.
#include "base/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "base/util.h"

static const char MODULE[] = "config";

// The bitbase loader takes its cache size as a signed 32-bit byte count.
static const long long MAX_EGBB_CACHE_MB = 2047;

enum { KEY = 0, VALUE = 1 };

struct ConfigReader {
    char text[2][TEXT_SIZE];   // the key and the value
    int len[2];
    int current;               // KEY or VALUE
    bool too_long;             // the current string has already been cut
    bool stop;                 // reading ends at once
};

static void start_line(ConfigReader* r) {
    r->len[KEY] = 0;
    r->len[VALUE] = 0;
    r->current = KEY;
    r->too_long = false;
}

// What a number beyond its key's largest value does.
enum { REFUSE_ABOVE = 0, CAP_ABOVE = 1 };

// A positive whole number of at most `max`, the value of the key that
// counts `what`: a malformed value, or one below 1, is invalid; one above
// `max` is invalid too or capped to it with a report. True when *out was set.
static bool read_count(const char* value, long long max, int above, const char* what, long long* out) {
    long long n;
    if (!parse_integer(value, &n) || n < 1 || (n > max && above == REFUSE_ABOVE)) {
        error_msg("config: invalid %s: %s", what, value);
        return false;
    }
    if (n > max) {
        error_msg("config: %s capped at %lld: %s", what, max, value);
        n = max;
    }
    *out = n;
    return true;
}

static bool on_off(const char* value, int* flag) {
    if (std::strcmp(value, "on") == 0) *flag = 1;
    else if (std::strcmp(value, "off") == 0) *flag = 0;
    else return false;
    return true;
}

static void apply_setting(const char* key, const char* value) {
    long long n;
    if (std::strcmp(key, "hash") == 0) {
        if (read_count(value, MAX_HASH_MB, REFUSE_ABOVE, "hash size", &n)) settings.hash_mb = (int)n;
    } else if (std::strcmp(key, "threads") == 0) {
        if (read_count(value, MAX_PERFT_THREADS, CAP_ABOVE, "thread count", &n)) {
            settings.perft_threads = (int)n;
        }
    } else if (std::strcmp(key, "search_threads") == 0) {
        if (read_count(value, MAX_SEARCH_THREADS, CAP_ABOVE, "search thread count", &n)) {
            settings.search_threads = (int)n;
        }
    } else if (std::strcmp(key, "logfile") == 0) {
        if (!on_off(value, &settings.log_enabled)) error_msg("config: invalid logfile mode: %s", value);
    } else if (std::strcmp(key, "learn") == 0) {
        if (!on_off(value, &settings.book_learning)) error_msg("config: invalid learning mode: %s", value);
    } else if (std::strcmp(key, "bookmode") == 0) {
        if (std::strcmp(value, "mem") == 0) settings.book_mode = BOOK_MEM;
        else if (std::strcmp(value, "disk") == 0) settings.book_mode = BOOK_DISK;
        else if (std::strcmp(value, "off") == 0) settings.book_mode = BOOK_OFF;
        else error_msg("config: invalid book mode: %s", value);
    } else if (std::strcmp(key, "egbb_path") == 0) {
        copy_string(settings.egbb_dir, value, TEXT_SIZE);
        size_t n = std::strlen(settings.egbb_dir);
        if (n > 0 && settings.egbb_dir[n - 1] != '/') append_string(settings.egbb_dir, "/", TEXT_SIZE);
    } else if (std::strcmp(key, "egbb_load_type") == 0) {
        if (std::strcmp(value, "none") == 0) settings.egbb_load_type = EGBB_NONE;
        else if (std::strcmp(value, "4men") == 0) settings.egbb_load_type = EGBB_4MEN;
        else if (std::strcmp(value, "smart") == 0) settings.egbb_load_type = EGBB_SMART;
        else if (std::strcmp(value, "5men") == 0) settings.egbb_load_type = EGBB_5MEN;
        else if (std::strcmp(value, "off") == 0) settings.egbb_load_type = EGBB_OFF;
        else error_msg("config: invalid egbb load type: %s", value);
    } else if (std::strcmp(key, "egbb_5men") == 0) {
        if (std::strcmp(value, "on") == 0) settings.egbb_max_men = 5;
        else if (std::strcmp(value, "off") == 0) settings.egbb_max_men = 4;
        else error_msg("config: invalid egbb_5men type: %s", value);
    } else if (std::strcmp(key, "egbb_cache") == 0) {
        if (read_count(value, MAX_EGBB_CACHE_MB, REFUSE_ABOVE, "egbb size", &n)) {
            settings.egbb_cache_bytes = (int64_t)n << 20;
        }
    } else {
        error_msg("config: invalid option: %s", key);
    }
}

// A line feed: apply the line unless its current string is empty.
static void end_line(ConfigReader* r) {
    r->text[KEY][r->len[KEY]] = '\0';
    r->text[VALUE][r->len[VALUE]] = '\0';
    if (r->len[r->current] > 0) {
        // A key without "=" has no value to apply.
        if (r->current == VALUE) apply_setting(r->text[KEY], r->text[VALUE]);
        else error_msg("config: invalid option: %s", r->text[KEY]);
    }
    start_line(r);
}

// A string holds at most 255 characters: the 256th is dropped with a
// report, and one more ends the reading of the file.
static void store_char(ConfigReader* r, int c) {
    int* len = &r->len[r->current];
    if (*len < TEXT_SIZE - 1) {
        r->text[r->current][(*len)++] = (char)c;
    } else if (!r->too_long) {
        error_msg("Config string too long");
        r->too_long = true;
    } else {
        r->stop = true;
    }
}

static void equals_sign(ConfigReader* r) {
    if (r->len[r->current] == 0) {
        error_msg("Error in config file");
        r->stop = true;
        return;
    }
    // After the key the value begins; a further "=" starts the value again.
    r->current = VALUE;
    r->len[VALUE] = 0;
    r->too_long = false;
}

void read_config(const char* path) {
    ASSERT(path != NULL);
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) {
        // Running without a configuration file is the normal case.
        if (errno != ENOENT) error_msg_errno("Can't open file %s", path);
        return;
    }
    ConfigReader r;
    r.stop = false;
    start_line(&r);
    bool quoted = false;
    int c;
    while (!r.stop && (c = std::getc(fp)) != EOF) {
        if (c == '\n') {
            // A line feed also ends an unclosed quote.
            quoted = false;
            end_line(&r);
        } else if (quoted) {
            if (c == '"') quoted = false;
            else store_char(&r, c);
        } else if (c == ' ' || c == '\t' || c == '\r') {
            continue;
        } else if (c == '#') {
            // The comment runs to the end of the line; its line feed still
            // ends the line, so a setting may carry a comment after it.
            do {
                c = std::getc(fp);
            } while (c != EOF && c != '\n' && c != '\r');
            if (c == '\n') end_line(&r);
        } else if (c == '=') {
            equals_sign(&r);
        } else if (c == '"') {
            quoted = true;
        } else {
            store_char(&r, c);
        }
    }
    if (std::ferror(fp)) error_msg_errno("Can't read file %s", path);
    close_file_or_exit(fp, path);
}
