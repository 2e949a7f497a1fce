// The opening book: position keys with game and win counts, held in memory
// as a height-balanced tree or searched in the sorted book file, weighted
// book moves, learning from lost games and PGN import.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/board.h"

constexpr int NOT_IN_BOOK = -32767;

// One position of the book. `wins` counts the games won by the side that
// made the move into the position. `saved_games` and `saved_wins` are the
// part of the counts the book file already holds from this process (as
// loaded or as last saved; 0 for a position this run created): a save adds
// only the rest to what the file holds then, so that it keeps what another
// engine saved meanwhile.
struct BookNode {
    uint64_t key;
    uint16_t games;
    uint16_t wins;
    uint16_t saved_games;
    uint16_t saved_wins;
    BookNode* left;
    BookNode* right;
    int32_t height;   // 0 for a leaf; an empty subtree counts -1
};

constexpr uint16_t BOOK_GAMES_SATURATED = 65535;   // such a node takes no more games
constexpr int BOOK_RECORD_BYTES = 12;              // key 8, games 2, wins 2, little-endian
constexpr int BOOK_PLIES = 26;                     // plies of a game that enter the book

extern int book_swap_bytes;   // byte-reverse the numbers of the book file
extern int book_dirty;        // the tree changed since it was loaded or saved

// --- the tree ------------------------------------------------------------

// Counts one game for a position; points 2 when the side that moved into it
// won, else 0. Returns 1 when a node was created, 0 otherwise.
int book_add(uint64_t key, int points, BookNode** tree);
// AVL insertion; returns the new subtree root. An existing key is kept as
// it is.
BookNode* tree_insert(BookNode* node, uint64_t key, uint16_t games, uint16_t wins);
BookNode* tree_find(BookNode* node, uint64_t key);
void tree_free(BookNode* node);
int node_height(const BookNode* node);
// The weight of a position for move choice: wins * wins / games; 0 for a
// record without games.
int book_score(uint16_t games, uint16_t wins);

// --- the book file -------------------------------------------------------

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

// --- finding and opening the book -----------------------------------------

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

// --- book moves ----------------------------------------------------------

// Every legal move of a position with the book score of the position it
// leads to (NOT_IN_BOOK when absent).
struct BookCandidates {
    MoveList moves;
    int score[256];
};

// Scores the legal moves from the tree, or from the book file when the tree
// is null (disk mode): a book of this engine's. The sum of the scores, or -1
// when the file cannot be used.
int book_candidates(Board* board, BookCandidates* cand, BookNode* tree);
// The move whose share of the running score sum first exceeds r, for
// 0 <= r < total; NULLMOVE when there is none.
Move book_pick(const BookCandidates* cand, int r);
// The book moves below come from the book in use: the tree, our book file
// (disk mode), or a Polyglot book file (settings.book_format). Neither book
// steers into a repetition: a move to a position the game has had is no
// book move.

// A legal move from the book, or NULLMOVE; `show` prints the book line.
// Each move is chosen in proportion to its score (ours) or its weight
// (Polyglot).
Move book_move(Board* board, int show, BookNode* tree);
// The book move that book_move chooses most often (the highest score or
// weight, the first of equals), or NULLMOVE.
Move book_likeliest_move(Board* board, BookNode* tree);
// "0 0 0 0 (e4 52%, d4 48%)": the book moves as a thinking line.
void print_book_line(Board* board, const BookCandidates* cand, int tot_score);
// The book line of the position's book moves, as book_move shows it
// (nothing when it has none).
void book_show_line(Board* board, BookNode* tree);
// The "bk" listing: the moves with their scores, or for a Polyglot book
// with their weights and shares, highest first.
void book_list(Board* board, BookNode* tree);
// Adds the first plies of a game the engine lost (winner 0 White, 1 Black).
// A Polyglot book learns nothing (said once).
void book_learn(Board* board, int winner, BookNode** tree);

// --- PGN import ----------------------------------------------------------

enum { RESULT_DRAW = 0, RESULT_WHITE_WINS = 1, RESULT_BLACK_WINS = 2, RESULT_OTHER = 3, RESULT_ERROR = 4 };

// Asked between games whether the import should stop (input arrived).
struct PgnStop {
    bool (*poll)(void* ctx);
    void* ctx;
    int stopped;   // set when the import was cut short
};

// Imports the decisive games of a PGN file: the number of new positions, or
// -1 when the file cannot be opened.
int pgn_to_book(const char* filename, BookNode** tree, PgnStop* stop = nullptr);
// Reads to the next "[Result " tag: one of the RESULT_ codes.
int pgn_read_result(FILE* fp);
// The next token into buffer (256 bytes): -1 at the end of the file, 0 for
// anything that does not begin with a letter (skipped), else its length.
int pgn_read_token(char* buffer, FILE* fp);
// The 1-based line of the reading position.
int pgn_line_number(FILE* fp);
void print_progress(int width, int done);
