// The follow-up actions of the options, shared by UCI's "setoption" and
// xboard's "option" and "cores".
#include "front/option_actions.h"

#include <cstdarg>
#include <cstdio>

#include "base/settings.h"
#include "book/book_find.h"
#include "egbb/egbb.h"
#include "game/chess.h"
#include "search/hash.h"

static const char MODULE[] = "option_actions";

static void set_note(OptionNote* note, int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
static void set_note(OptionNote* note, int kind, const char* format, ...) {
    note->kind = kind;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(note->text, sizeof note->text, format, ap);
    va_end(ap);
}

// The size asked for at start-up stays the configured one (UCI's handshake
// shows it as the default): only the table changes.
static void set_hash(long long mb, OptionNote* note) {
    if (!hash_init_begin(static_cast<int>(mb))) {
        set_note(note, OPTION_NOTE_WARNING, "Not enough memory for a hash table of %lld MB, using %d MB", mb,
                 hash_size_mb());
    }
}

// Another book file: a book changed in this run is saved to its own file
// first, then the new one is found as at start-up and loaded (an empty book
// when it is absent). A file that is no book is not used: no book until
// another file is given.
static void set_book_file(Chess* chess, const OptionRow* row, const OptionValue* value, OptionNote* note) {
    // Blanks alone name no file (xboard sends what follows the "=").
    if (is_blank(value->text)) {
        set_note(note, OPTION_NOTE_REFUSED, "A book file name is needed");
        return;
    }
    option_store(row, value);
    const int change = book_change_file(&chess->book_root, note->text);
    note->kind = change == BOOK_CHANGE_REFUSED ? OPTION_NOTE_WARNING
                 : change == BOOK_CHANGE_NEWS  ? OPTION_NOTE_INFO
                                               : OPTION_NOTE_NONE;
}

// An empty directory leaves the bitbases as they are.
static void set_egbb_dir(const char* dir, OptionNote* note) {
    if (dir[0] == '\0') return;
    set_egbb_path(dir);
    if (egbb_loaded) {
        set_note(note, OPTION_NOTE_INFO, "Bitbases loaded from %s", settings.egbb_dir);
    } else {
        set_note(note, OPTION_NOTE_WARNING, "Bitbases could not be loaded from %s", settings.egbb_dir);
    }
}

void set_egbb_path(const char* path) {
    ASSERT(path != NULL);
    if (settings.egbb_load_type == EGBB_OFF) settings.egbb_load_type = EGBB_4MEN;
    option_set(&option_rows[OPTION_EGBB_PATH], path, FROM_XBOARD);
    // Another directory replaces the library loaded before (no search runs:
    // the command has ended it); when the new one fails to load, the engine
    // plays on without bitbases.
    if (egbb_loaded) unload_egbb();
    load_egbb();
}

void option_apply(Chess* chess, const OptionRow* row, const OptionValue* value, OptionNote* note) {
    ASSERT(chess != NULL);
    ASSERT(row != NULL);
    ASSERT(value != NULL);
    ASSERT(note != NULL);
    note->kind = OPTION_NOTE_NONE;
    note->text[0] = '\0';
    switch (row->id) {
    case OPTION_HASH: set_hash(value->number, note); break;
    case OPTION_CLEAR_HASH: hash_clear_begin(); break;
    case OPTION_BOOK_FILE: set_book_file(chess, row, value, note); break;
    case OPTION_BOOK_LEARNING:
        if (value->number != 0 && settings.book_mode != BOOK_MEM) {
            set_note(note, OPTION_NOTE_REFUSED, "Book learning needs the book in memory");
        } else {
            option_store(row, value);
        }
        break;
    case OPTION_EGBB_PATH: set_egbb_dir(value->text, note); break;
    default:
        // Threads: the search threads of the next search (the helpers
        // start with it); MultiPV: the lines of the next search, which the
        // protocol's limits take from the setting. Ponder only tells the
        // interface that the engine can ponder.
        option_store(row, value);
        break;
    }
}
