// Finding the book in use: where a book file name is looked for (the
// working directory, beside the binary, the installed data directory), what
// the file found is taken for, a new book file from an option, closing the
// book (saved when it changed) and readying it for an import.
#pragma once

#include "book/tree.h"

// Where a book file name was found.
enum {
    BOOK_PLACE_NONE = 0,       // nowhere: a new book would be made under the name as given
    BOOK_PLACE_GIVEN = 1,      // under the name as given: in the working directory, or an absolute name
    BOOK_PLACE_BINARY = 2,     // in the directory of the engine's binary
    BOOK_PLACE_DATA_DIR = 3,   // in the installed data directory
};
// Looks for a book file name. An absolute name is taken as it is; a
// relative one is looked for in the working directory, then in binary_dir,
// then in data_dir (a null or empty directory is passed over). The first
// place where the name exists gives *path (whatever stands there: a
// directory or another program's file is refused when it is opened, not
// passed over); where it exists nowhere, *path is the name as given. The
// place, BOOK_PLACE_*.
int book_locate(const char* name, const char* binary_dir, const char* data_dir, char* path, int size);

// What the book file named by settings.book_file is, once found.
enum {
    BOOK_FOUND_NONE = 0,       // no such file: an empty book, which learning or an import may start
    BOOK_FOUND_OURS = 1,       // a book of this engine
    BOOK_FOUND_REFUSED = 2,    // anything else: never used and never written
    BOOK_FOUND_POLYGLOT = 3,   // a Polyglot book: only read, searched in the file in either mode
};
struct BookFound {
    int kind;
    int place;         // BOOK_PLACE_*
    bool read_only;    // a book of ours whose file may not be replaced
    const char* why;   // the reason of a refusal, in the engine's own words
};
// Looks for the book file settings.book_file names (the default name when
// it is empty) in the working directory, beside the binary and in the
// installed data directory, and makes what it finds the book in use:
// settings.book_path, book_format and book_shared. Loads nothing and reports
// nothing.
BookFound book_find();
// Saves a book in memory that changed to its file (unless it is shared:
// said once instead) and frees the tree.
void book_close(BookNode** tree);
// Makes the book ready to take the games of an import, before any game is
// read: loaded into memory (memory mode from then on), and saved at exit to
// a book file that can be written. A book found outside the working
// directory stays as it is: the games go into a book of the same name in
// the working directory, which starts as a copy of it. 0 when ready; -1
// when the import is refused (said why): a Polyglot book, a file that is no
// book or cannot be loaded, a read-only book file or a directory that takes
// no new file.
int book_import_begin(BookNode** tree);
// Whether book_import_begin would refuse (said why): 0 or -1. Changes
// nothing.
int book_import_check(BookNode* const* tree);
// What a new book file came to: nothing to tell (a book of ours in the
// working directory), news (an empty book, a book found elsewhere, a
// Polyglot book), or a file that is not used.
enum { BOOK_CHANGE_QUIET = 0, BOOK_CHANGE_NEWS = 1, BOOK_CHANGE_REFUSED = 2 };
// A new book file name in settings.book_file, from an option: the book in
// use is closed, the new one found and, in memory mode, loaded. A file that
// is no book is refused (no book until another name is given); with the
// book off before, the book is on again, in memory. BOOK_CHANGE_*, with the
// line to tell in `text` (TEXT_SIZE; "" when quiet).
int book_change_file(BookNode** tree, char* text);
