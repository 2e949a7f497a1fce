// The book file: 12-byte little-endian records (key, games, wins) in
// increasing key order. Telling a book of this engine from anything else,
// loading it into the tree, saving the tree (merged with the file as it is
// then, one engine at a time), the bisection of the disk mode, and what is
// told once of a book file that is not written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "book/tree.h"

constexpr int BOOK_RECORD_BYTES = 12;   // key 8, games 2, wins 2, little-endian

extern int book_swap_bytes;   // byte-reverse the numbers of the book file
extern int book_dirty;        // the tree changed since it was loaded or saved

// Counts one game for a position of the book in memory (tree_add_game) and
// marks the book to be saved. Returns 1 when a node was created, 0
// otherwise.
int book_add(uint64_t key, int points, BookNode** tree);

// What a book file name stands for.
enum {
    BOOK_FILE_NONE = 0,      // nothing of that name: a new book may be made there
    BOOK_FILE_OURS = 1,      // a book of this engine (whole records in increasing key order, or empty)
    BOOK_FILE_REFUSED = 2,   // anything else: never used as a book and never written over
};
struct BookFileCheck {
    int kind;
    bool writable;     // a book of ours that may be replaced (not read-only)
    const char* why;   // the reason of a refusal, in the engine's own words
};
// Only a regular file is a book: a directory, a pipe or a device is
// refused, and so is a file in another format (another program's book,
// whose record size or key order gives it away) or one that cannot be read.
// Never waits on a pipe.
BookFileCheck book_file_check(const char* filename);
// What stands under the name of a book already in memory, as far as a save
// is concerned, without reading the file again: nothing, or a file that may
// be replaced or not (what it holds is checked again when it is saved).
BookFileCheck book_file_check_name(const char* filename);
// Why a save could not put a new book file under `filename`, into `why`
// (TEXT_SIZE bytes): the directory must take a new file. False when it can.
bool book_directory_refuses(const char* filename, char* why);

// Reports once for each file that a read-only book is not saved.
void book_tell_read_only(const char* filename);
// Reports once for each file that the book in use, which lies outside the
// working directory, is not saved.
void book_tell_shared(const char* filename);
// Reports once for each file that games are not added to a Polyglot book.
void book_tell_polyglot(const char* filename);

// Loads the records of a regular file into an empty tree: 0, or -1 when it
// cannot be opened or read (the records read so far stay in the tree).
int book_load(const char* filename, BookNode** tree);
// Writes the tree when it changed, through a temporary file in the same
// directory that replaces the old book only once it is complete. Engines
// sharing the directory save one at a time (an advisory lock on it), each
// adding its own changes since its load to the book as it finds it. A book
// file that is read-only or refused is left alone. 0 when written or
// nothing needed writing, -1 when not written (the old file stays).
int book_save(const char* filename, BookNode* root);
int64_t book_count_positions(FILE* fp);
// Bisection over the sorted records of an open book file: the score of the
// position, or NOT_IN_BOOK.
int book_disk_score(FILE* fp, uint64_t key, int64_t npos);
// Whether the records of a book file are strictly increasing, as the disk
// mode's bisection needs: 1 yes, 0 no, -1 when it cannot be read.
int book_file_sorted(const char* filename);

// A book file open for the disk mode's lookups of one book decision.
struct BookDisk {
    FILE* fp;
    int64_t npos;
    const char* name;
    bool failed;   // a read failed (reported): the file is not asked again
};
// Opens a book file of ours for lookups: 0, or -1 when it cannot be opened
// or holds no record (reported).
int book_disk_open(const char* filename, BookDisk* disk);
// The score of a position, or NOT_IN_BOOK.
int book_disk_find(BookDisk* disk, uint64_t key);
void book_disk_close(BookDisk* disk);
