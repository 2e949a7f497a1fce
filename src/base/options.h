// The option table: every setting a user can change, by tovrik.conf or by a
// protocol, in one row that names it, gives its type, range and default and
// says which setting it sets. The configuration reader, UCI's option list
// and "setoption", xboard's option features and "option", "cores" and
// "egtpath" all go through it, reading values from text with one reader per
// type. Announcing the options to a protocol is a loop over the rows shown
// there.
//
// The table knows only the settings: what a change must do beyond setting
// its value (resizing the transposition table, loading a book or the
// bitbases) is up to the front that made the change.
#pragma once

#include "base/settings.h"

// Rows, in the order UCI lists its options; the rows tovrik.conf alone
// knows follow.
enum OptionId {
    OPTION_HASH,
    OPTION_THREADS,
    OPTION_CLEAR_HASH,
    OPTION_PONDER,
    OPTION_MULTIPV,
    OPTION_OWN_BOOK,
    OPTION_BOOK_FILE,
    OPTION_BOOK_LEARNING,
    OPTION_EGBB_PATH,
    OPTION_MOVE_OVERHEAD,
    OPTION_UCI_CHESS960,
    OPTION_LIMIT_STRENGTH,
    OPTION_LEVEL_ELO,
    OPTION_SHOW_WDL,
    OPTION_PERFT_THREADS,
    OPTION_LOGFILE,
    OPTION_BOOK_MODE,
    OPTION_EGBB_LOAD_TYPE,
    OPTION_EGBB_5MEN,
    OPTION_EGBB_CACHE,
    OPTION_COUNT
};

// A number (spin), on or off (check), one of a few words (combo, its value
// the word's index), a text (string), or an action without a value (button).
enum OptionType { OPTION_SPIN, OPTION_CHECK, OPTION_COMBO, OPTION_STRING, OPTION_BUTTON };

// Where a row is shown, under its protocol name: flags. A row with a
// tovrik.conf key is read from the file whether shown or not. xboard sets
// the table size and the search threads by commands of its own ("memory",
// "cores") and pondering by "hard" and "easy", and "OwnBook" and "Move
// Overhead" act on UCI's "go" alone: those rows are not shown there.
enum : unsigned { OPTION_IN_UCI = 1u, OPTION_IN_XBOARD = 2u };

// What the text of a string names: xboard offers a file or a directory
// chooser beside the field for the last two.
enum OptionTextKind { OPTION_TEXT_PLAIN, OPTION_TEXT_FILE, OPTION_TEXT_DIRECTORY };

// Where a value's text comes from. tovrik.conf writes a check as on/off and
// its words as they are spelt, and refuses a number out of range (or caps
// one above it, for the rows that say so). The protocols write their words
// in any case and have a number held at the nearer bound; a check is
// true/false in UCI, 1/0 in xboard.
enum OptionSource { FROM_CONFIG, FROM_UCI, FROM_XBOARD };

// What reading a value's text came to.
enum OptionRead {
    OPTION_READ_OK,         // a value to store
    OPTION_READ_CAPPED,     // a value to store: the row's largest, the text asked for more
    OPTION_READ_INVALID,    // nothing to store
    OPTION_READ_TOO_LONG,   // nothing to store: a string longer than the setting holds
};

// A value read from text: a number for spin, check (0 or 1) and combo, the
// text itself for string (pointing into the text read, never null).
struct OptionValue {
    long long number;
    const char* text;
};

// A row lists only what it has: every other field keeps its empty default.
struct OptionRow {
    int id = 0;                         // its OptionId, the row's index
    const char* name = nullptr;         // the name the protocols show; null for none
    const char* config_key = nullptr;   // its key in tovrik.conf; null for none
    unsigned shown = 0;                 // OPTION_IN_* flags
    int type = OPTION_BUTTON;
    long long min = 0, max = 0;   // spin: the range; check: 0 and 1; combo: 0 and the last word's index
    // The built-in default, the setting's value at start-up (the settings
    // start as the table gives them: set_option_defaults): spin, check and
    // combo a number (a spin's may lie outside its range when it stands for
    // something to work out at start-up), string a text.
    long long default_number = 0;
    const char* default_text = "";
    int text_kind = OPTION_TEXT_PLAIN;    // string: what its text names
    const char* const* words = nullptr;   // combo: its words in value order, null-terminated
    const char* config_noun = nullptr;    // what tovrik.conf's messages call the value
    bool config_capped = false;           // tovrik.conf: a number above max is capped, not refused
    // The setting it sets: an int, a text buffer of TEXT_SIZE, or (for a
    // setting kept in other units) a setter and a getter.
    int* number = nullptr;
    char* text = nullptr;
    void (*set)(const OptionValue* value) = nullptr;
    long long (*get)() = nullptr;
};

extern const OptionRow option_rows[OPTION_COUNT];

// Every setting at its start-up value: each row's setting at its built-in
// default, the rest of the settings record (the book file found, its
// format) cleared. The entry function calls it first, before the
// configuration is read; the settings hold nothing before.
void set_option_defaults();

// The row of a tovrik.conf key (case matters), or null.
const OptionRow* option_by_key(const char* key);
// The row shown (OPTION_IN_* flags) under a protocol name, compared without
// regard to case, or null.
const OptionRow* option_by_name(const char* name, unsigned shown);

// Reads the value's text for the row, as the source writes it; a null text
// reads as an empty one. Sets *value unless the result is OPTION_READ_INVALID
// or OPTION_READ_TOO_LONG.
OptionRead option_read(const OptionRow* row, const char* text, OptionSource source, OptionValue* value);
// Reads the text and stores the value unless there is none to store: what
// option_read gave.
OptionRead option_set(const OptionRow* row, const char* text, OptionSource source);
// Sets the row's setting to a value that option_read gave (which holds a
// string whole); a button sets nothing.
void option_store(const OptionRow* row, const OptionValue* value);

// The row's setting as it is now: the number of a spin, check or combo,
// the text of a string ("" for others).
long long option_number(const OptionRow* row);
const char* option_text(const OptionRow* row);
// The setting as the source writes it (a number, a check's word, a combo's
// word, the string itself; "" for a button), which option_read reads back.
void option_value_text(const OptionRow* row, OptionSource source, char* buf, int size);
