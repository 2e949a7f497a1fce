// The configuration file: "key = value" lines that set the global settings,
// each key a row of the option table (base/options.h), which reads its value.
//
// The file is read character by character by a small state machine with a
// key and a value buffer. Blanks, tabs and carriage returns are ignored
// outside double quotes, "#" starts a comment that runs to the end of the
// line, "=" ends the key, and a line is applied when its line feed arrives.
#include "base/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/options.h"
#include "base/util.h"

static const char MODULE[] = "config";

enum { KEY = 0, VALUE = 1 };

struct ConfigReader {
    char text[2][TEXT_SIZE];   // the key and the value
    int len[2];
    int current;     // KEY or VALUE
    bool too_long;   // the current string has already been cut
    bool stop;       // reading ends at once
};

static void start_line(ConfigReader* r) {
    r->len[KEY] = 0;
    r->len[VALUE] = 0;
    r->current = KEY;
    r->too_long = false;
}

// Sets the row's setting through the option table. A value the row cannot
// read leaves the setting as it was.
static void apply_setting(const OptionRow* row, const char* value) {
    const OptionRead result = option_set(row, value, FROM_CONFIG);
    if (result == OPTION_READ_INVALID) error_msg("config: invalid %s: %s", row->config_noun, value);
    if (result == OPTION_READ_CAPPED) error_msg("config: %s capped at %lld: %s", row->config_noun, row->max, value);
}

// Whether a value gives nothing to set: an empty one (`book_file =`), or
// for a name (a file, a directory) one of quoted blanks alone.
static bool no_value(const OptionRow* row, const char* value) {
    return value[0] == '\0' || (row->type == OPTION_STRING && is_blank(value));
}

// A line feed: apply the line. A line without a key (empty, or a comment
// alone) says nothing; a key without "=" or without a value is a bad line,
// named and not applied.
static void end_line(ConfigReader* r) {
    r->text[KEY][r->len[KEY]] = '\0';
    r->text[VALUE][r->len[VALUE]] = '\0';
    if (r->current == VALUE) {
        const OptionRow* row = option_by_key(r->text[KEY]);
        if (row == nullptr) error_msg("config: invalid option: %s", r->text[KEY]);
        else if (no_value(row, r->text[VALUE])) error_msg("config: no value for %s", r->text[KEY]);
        else apply_setting(row, r->text[VALUE]);
    } else if (r->len[KEY] > 0) {
        error_msg("config: invalid option: %s", r->text[KEY]);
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
