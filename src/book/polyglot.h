// Polyglot opening books, read only: the format's own position key, telling
// such a file from the engine's own book file, the entries of a position
// found by bisection in the file, the stored moves turned into legal moves,
// the weighted choice of a position's book moves and their shares.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/board.h"
#include "base/util.h"

// One entry: key 8 bytes, move 2, weight 2, learn 4, all highest byte first;
// the entries are sorted by key, several entries (moves) sharing one key.
constexpr int POLYGLOT_ENTRY_BYTES = 16;
// The format's published random numbers: 12 x 64 for the pieces, 4 for the
// castling rights, 8 for the en-passant file, 1 for White to move.
constexpr int POLYGLOT_RANDOM_COUNT = 781;
constexpr int POLYGLOT_PIECE_NUMBERS = 0;          // 64 a piece kind: black pawn, white pawn, .. white king
constexpr int POLYGLOT_CASTLE_NUMBERS = 768;       // White short, White long, Black short, Black long
constexpr int POLYGLOT_EN_PASSANT_NUMBERS = 772;   // by the file of the pawn that made the double step
constexpr int POLYGLOT_TURN_NUMBER = 780;          // White to move
constexpr uint64_t POLYGLOT_START_KEY = 0x463B96181691FC9CULL;   // the key of the start position
// Entries checked at each end of a file when it is recognised.
constexpr int POLYGLOT_CHECKED_ENTRIES = 4096;
// The most book moves of one position: more than any position has legal
// moves (218).
constexpr int POLYGLOT_MAX_MOVES = 256;
// The most entries of one position that are read. A book holds one entry a
// move, a merged one a few; all of them are read, but a file repeating one
// key without end would cost a book decision the clock.
constexpr int POLYGLOT_MAX_KEY_ENTRIES = 1 << 16;
// A move's weight, its entries' weights added up, is held below this, so
// that the weights of all moves of a position add up within an int.
constexpr int64_t POLYGLOT_MAX_MOVE_WEIGHT = INT32_MAX / POLYGLOT_MAX_MOVES;

extern const uint64_t polyglot_random[POLYGLOT_RANDOM_COUNT];

struct PolyglotEntry {
    uint64_t key;
    uint16_t move;   // to file 0-2, to rank 3-5, from file 6-8, from rank 9-11, promotion 12-14
    uint16_t weight;
    uint32_t learn;
};

// An open book file.
struct PolyglotBook {
    FILE* fp;
    int64_t entries;
    char name[TEXT_SIZE];
};

// The book moves of a position: legal moves with their weights, in the order
// of the file (an entry repeating a move adds its weight to the first).
struct PolyglotMoves {
    int count;
    Move move[POLYGLOT_MAX_MOVES];
    int32_t weight[POLYGLOT_MAX_MOVES];
};

// --- the key -------------------------------------------------------------

// The Polyglot key of a position. The en-passant file counts only when a
// pawn of the side to move stands beside the pawn that made the double step,
// whether or not taking it would be legal.
uint64_t polyglot_key(const Board* board);

// --- the file ------------------------------------------------------------

enum { POLYGLOT_UNREADABLE = -1, POLYGLOT_OTHER = 0, POLYGLOT_FORMAT = 1 };

// Whether an open file holds a Polyglot book: a non-empty size that is a
// multiple of 16 whose first and last POLYGLOT_CHECKED_ENTRIES entries (all
// of a file of up to twice as many) are in key order, hold keys other than
// 0 (which no position has: a file of zeros is none) and moves a chess
// piece can make. POLYGLOT_FORMAT, or POLYGLOT_OTHER, or POLYGLOT_UNREADABLE
// (errno tells why, 0 when the file ended early). Nothing is reported.
// The engine's own book (12-byte records, little-endian keys) has a size
// that divides by 16 only for a multiple of 4 records; read as 16-byte
// entries, its keys are bytes of its keys reversed and shifted, in no order,
// and two moves in three are bits of its keys, few of them a piece's move,
// so that even a book of 4 records is refused. Entries between the two ends
// are not checked: a disorder there can only make a bisection miss entries,
// never yield a wrong or illegal move.
int polyglot_file_format(FILE* fp);
// The same for a file by name, looked at before it is opened: a missing
// file or a directory is POLYGLOT_UNREADABLE, a pipe or a device
// POLYGLOT_OTHER.
int polyglot_recognise(const char* filename);
// Opens a Polyglot book for reading: 0, or -1 when it cannot be opened or
// read or holds no Polyglot book (reported).
int polyglot_open(const char* filename, PolyglotBook* book);
void polyglot_close(PolyglotBook* book);
// The entries of a key into out (at most max, in the file's order): their
// number, or -1 after a read error (reported). A bisection over the file, so
// that a large book needs neither loading nor memory.
int polyglot_find(const PolyglotBook* book, uint64_t key, PolyglotEntry* out, int max);

// --- moves ---------------------------------------------------------------

// The stored form of a legal move: castling as the king taking its own rook
// (e1h1, e1a1, e8h8, e8a8).
uint16_t polyglot_move_code(Move move);
// The legal move (one of `legal`, the moves of the position) a stored move
// stands for, or NULLMOVE when it is none.
Move polyglot_decode_move(const MoveList* legal, uint16_t stored);
// The book moves of the position: their number, or -1 after a read error.
// Every entry of the position's key is read (up to POLYGLOT_MAX_KEY_ENTRIES,
// said once for a file that holds more); entries whose move is not legal in
// the position (or is the empty move a1a1) are passed over, and the weights
// of entries repeating a move are added up.
int polyglot_moves(const PolyglotBook* book, Board* board, PolyglotMoves* moves);

// --- choice and shares ---------------------------------------------------

int polyglot_total_weight(const PolyglotMoves* moves);
// The move whose share of the running weight sum first exceeds r, for
// 0 <= r < total weight: each move in proportion to its weight. NULLMOVE
// when there is none (a move of weight 0 is never chosen).
Move polyglot_pick(const PolyglotMoves* moves, int r);
// The move of the highest weight (the first of equals), NULLMOVE when no
// move has a weight above 0.
Move polyglot_most_likely(const PolyglotMoves* moves);
// Orders the moves by weight, highest first, equals in the file's order.
void polyglot_sort_by_weight(PolyglotMoves* moves);
// A weight as a share of the total in whole percent, rounded as Polyglot's
// own listings round it.
int polyglot_percent(int weight, int total);
