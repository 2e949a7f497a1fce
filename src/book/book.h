// The book's moves: every legal move scored by the book entry of the
// position it leads to, the weighted choice of a book move, the moves the
// book offers in a position with their shares (for the front ends to show),
// and learning from lost games. The moves come from the book in use: the
// tree, our book file (disk mode), or a Polyglot book file
// (settings.book_format). Neither book steers into a repetition: a move to a
// position the game has had is no book move. The book holds standard games:
// a Chess960 game gets no move from it and teaches it nothing.
#pragma once

#include "board/board.h"
#include "book/tree.h"

struct PolyglotMoves;

constexpr int BOOK_PLIES = 26;   // plies of a game that enter the book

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

// A legal move from the book, or NULLMOVE: each move is chosen in proportion
// to its score (ours) or its weight (Polyglot).
Move book_move(Board* board, BookNode* tree);
// The book move that book_move chooses most often (the highest score or
// weight, the first of equals), or NULLMOVE.
Move book_likeliest_move(Board* board, BookNode* tree);

// What the book has to say of a position.
enum {
    BOOK_MOVES_FOUND = 0,        // `count` book moves (a Polyglot book's may all weigh 0)
    BOOK_MOVES_NONE = 1,         // the position has no book move
    BOOK_MOVES_OFF = 2,          // the book is switched off
    BOOK_MOVES_CHESS960 = 3,     // a Chess960 game: the book is not used
    BOOK_MOVES_EMPTY_BOOK = 4,   // the book in memory holds no position
    BOOK_MOVES_UNREADABLE = 5,   // the book file could not be used (reported)
};

// The book moves of a position, in the order a listing gives them: for our
// book every move to a position the book holds, in the order of the move
// generator, its weight the score of that position; for a Polyglot book
// the moves of its entries, heaviest first (equals in the file's order).
// The share is the weight's part of the total in percent, a Polyglot
// book's rounded to whole percent as that format's listings round it.
struct BookMoves {
    int status;   // BOOK_MOVES_*
    int format;   // BOOK_OWN or BOOK_POLYGLOT (base/settings.h)
    int total;    // the weights added up
    int count;
    Move move[256];
    int weight[256];
    double share[256];
};

// What the book in use offers in the position.
BookMoves book_moves(Board* board, BookNode* tree);
// A Polyglot book's moves of a position (as found, in their order) as
// book_moves offers them.
BookMoves book_moves_of_polyglot(const PolyglotMoves* moves);

// Adds the first plies of a game the engine lost (winner 0 White, 1 Black).
// A Polyglot book learns nothing (said once).
void book_learn(Board* board, int winner, BookNode** tree);
