// What a change of option does beyond setting its value, written once for
// both protocols: the transposition table resized or cleared, the book saved
// and another one loaded, the bitbases loaded from another directory. A
// protocol finds the row by its name, reads the value through the option
// table, calls option_apply and words the note it gets back its own way.
#pragma once

#include "base/options.h"
#include "base/util.h"

struct Chess;

// How a change went.
enum OptionNoteKind {
    OPTION_NOTE_NONE,      // done, nothing to say
    OPTION_NOTE_INFO,      // done; the note says how it went
    OPTION_NOTE_WARNING,   // done, but it does not work as asked; the note says why
    OPTION_NOTE_REFUSED,   // not done, nothing changed; the note says why
};

struct OptionNote {
    int kind;               // OPTION_NOTE_*
    char text[TEXT_SIZE];   // "" for OPTION_NOTE_NONE
};

// Sets the row's setting to a value that option_read gave and does what
// the change must do beyond that; *note says how it went. No search may run
// meanwhile: the helper threads read the table, the book and the bitbases.
void option_apply(Chess* chess, const OptionRow* row, const OptionValue* value, OptionNote* note);

// The bitbase directory (a "/" is appended when missing) and loading the
// library from it in place of one loaded before; the load type "off"
// becomes 4-men. xboard's "egtpath scorpio" and the option "EgbbPath" of
// both protocols go through it.
void set_egbb_path(const char* path);
