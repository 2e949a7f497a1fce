// Book moves: the legal moves scored from the tree, our book file or a
// Polyglot book, the weighted choice, the moves offered with their shares,
// and learning from lost games.
#include "book/book.h"

#include <cstdio>

#include "base/settings.h"
#include "base/util.h"
#include "board/draw.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book_file.h"
#include "book/polyglot.h"

static const char MODULE[] = "book";

int book_candidates(Board* board, BookCandidates* cand, BookNode* tree) {
    ASSERT(board != NULL);
    ASSERT(cand != NULL);
    BookDisk disk{nullptr, 0, settings.book_path, false};
    if (tree == nullptr && book_disk_open(settings.book_path, &disk) != 0) return -1;

    cand->moves.nmoves = 0;
    // The record stack must hold the position after the move.
    if (board->ply < MAX_RECORDS - 1) gen_moves(board, &cand->moves);
    int total = 0;
    for (int i = 0; i < cand->moves.nmoves; i++) {
        make_move(board, cand->moves.move[i]);
        int score = NOT_IN_BOOK;
        // The book never steers into a repetition.
        if (count_repetitions(board, 1) < 1) {
            const uint64_t key = board->posp->key;
            if (tree == nullptr) {
                score = book_disk_find(&disk, key);
            } else {
                const BookNode* node = tree_find(tree, key);
                if (node != nullptr) score = book_score(node->games, node->wins);
            }
        }
        unmake_move(board);
        cand->score[i] = score;
        if (score != NOT_IN_BOOK) total += score;
    }
    book_disk_close(&disk);
    return total;
}

Move book_pick(const BookCandidates* cand, int r) {
    ASSERT(cand != NULL);
    int sum = 0;
    for (int i = 0; i < cand->moves.nmoves; i++) {
        if (cand->score[i] == NOT_IN_BOOK) continue;
        sum += cand->score[i];
        if (r < sum) return cand->moves.move[i];
    }
    return NULLMOVE;
}

// The tree to score from: none in disk mode, where the file is searched.
static BookNode* book_source(BookNode* tree) {
    return settings.book_mode == BOOK_DISK ? nullptr : tree;
}

static bool polyglot_in_use() {
    return settings.book_format == BOOK_POLYGLOT;
}

// True when the book cannot have a move: switched off, or an empty tree. A
// Polyglot book is searched in its file in either mode.
static bool book_unavailable(const BookNode* tree) {
    return settings.book_mode == BOOK_OFF || (settings.book_mode == BOOK_MEM && tree == nullptr && !polyglot_in_use());
}

// The moves of the Polyglot book in use for the position, highest weight
// first (equals in the file's order), leaving out those that repeat a
// position of the game. Their number, or -1 when the file cannot be used
// (reported).
static int polyglot_book_moves(Board* board, PolyglotMoves* moves) {
    moves->count = 0;
    // The record stack must hold the position after the move.
    if (board->ply >= MAX_RECORDS - 1) return 0;
    PolyglotBook book;
    if (polyglot_open(settings.book_path, &book) != 0) return -1;
    const int found = polyglot_moves(&book, board, moves);
    polyglot_close(&book);
    if (found < 0) return -1;
    int kept = 0;
    for (int i = 0; i < moves->count; i++) {
        make_move(board, moves->move[i]);
        const bool repeats = count_repetitions(board, 1) >= 1;
        unmake_move(board);
        if (repeats) continue;
        moves->move[kept] = moves->move[i];
        moves->weight[kept] = moves->weight[i];
        kept++;
    }
    moves->count = kept;
    polyglot_sort_by_weight(moves);
    return kept;
}

// book_move from a Polyglot book: each move in proportion to its weight.
static Move polyglot_book_move(Board* board) {
    PolyglotMoves moves;
    if (polyglot_book_moves(board, &moves) <= 0) return NULLMOVE;
    const int total = polyglot_total_weight(&moves);
    if (total <= 0) return NULLMOVE;
    rand_seed = (int32_t)(uint32_t)now_ms();
    return polyglot_pick(&moves, (int)((uint32_t)rand31() % (uint32_t)total));
}

// The book holds standard games: a Chess960 game gets no move from it and
// teaches it nothing, even from a position that standard chess shares.
static bool book_off_in(const Board* board) {
    return board->chess960;
}

Move book_move(Board* board, BookNode* tree) {
    ASSERT(board != NULL);
    if (book_unavailable(tree) || book_off_in(board)) return NULLMOVE;
    if (polyglot_in_use()) return polyglot_book_move(board);
    BookCandidates cand;
    const int total = book_candidates(board, &cand, book_source(tree));
    if (total <= 0) return NULLMOVE;
    rand_seed = (int32_t)(uint32_t)now_ms();
    const int r = (int)((uint32_t)rand31() % (uint32_t)total);
    return book_pick(&cand, r);
}

Move book_likeliest_move(Board* board, BookNode* tree) {
    ASSERT(board != NULL);
    if (book_unavailable(tree) || book_off_in(board)) return NULLMOVE;
    if (polyglot_in_use()) {
        PolyglotMoves moves;
        return polyglot_book_moves(board, &moves) > 0 ? polyglot_most_likely(&moves) : NULLMOVE;
    }
    BookCandidates cand;
    if (book_candidates(board, &cand, book_source(tree)) <= 0) return NULLMOVE;
    // A move of score 0 is never chosen, so it is never the likeliest.
    Move best = NULLMOVE;
    int best_score = 0;
    for (int i = 0; i < cand.moves.nmoves; i++) {
        if (cand.score[i] != NOT_IN_BOOK && cand.score[i] > best_score) {
            best = cand.moves.move[i];
            best_score = cand.score[i];
        }
    }
    return best;
}

// A value without moves.
static BookMoves no_book_moves(int status) {
    BookMoves moves;
    moves.status = status;
    moves.format = settings.book_format;
    moves.total = 0;
    moves.count = 0;
    return moves;
}

BookMoves book_moves_of_polyglot(const PolyglotMoves* found) {
    ASSERT(found != NULL);
    BookMoves moves = no_book_moves(found->count > 0 ? BOOK_MOVES_FOUND : BOOK_MOVES_NONE);
    moves.format = BOOK_POLYGLOT;
    moves.total = polyglot_total_weight(found);
    for (int i = 0; i < found->count; i++) {
        moves.move[i] = found->move[i];
        moves.weight[i] = found->weight[i];
        moves.share[i] = polyglot_percent(found->weight[i], moves.total);
    }
    moves.count = found->count;
    return moves;
}

BookMoves book_moves(Board* board, BookNode* tree) {
    ASSERT(board != NULL);
    if (settings.book_mode == BOOK_OFF) return no_book_moves(BOOK_MOVES_OFF);
    if (book_off_in(board)) return no_book_moves(BOOK_MOVES_CHESS960);
    if (polyglot_in_use()) {
        PolyglotMoves found;
        if (polyglot_book_moves(board, &found) < 0) return no_book_moves(BOOK_MOVES_UNREADABLE);
        return book_moves_of_polyglot(&found);
    }
    if (settings.book_mode == BOOK_MEM && tree == nullptr) return no_book_moves(BOOK_MOVES_EMPTY_BOOK);
    BookCandidates cand;
    const int total = book_candidates(board, &cand, book_source(tree));
    if (total < 0) return no_book_moves(BOOK_MOVES_UNREADABLE);
    // A position whose book moves all weigh 0 has none to play.
    if (total == 0) return no_book_moves(BOOK_MOVES_NONE);
    BookMoves moves = no_book_moves(BOOK_MOVES_FOUND);
    moves.total = total;
    for (int i = 0; i < cand.moves.nmoves; i++) {
        if (cand.score[i] == NOT_IN_BOOK) continue;
        moves.move[moves.count] = cand.moves.move[i];
        moves.weight[moves.count] = cand.score[i];
        moves.share[moves.count] = 100.0 / total * cand.score[i];
        moves.count++;
    }
    return moves;
}

void book_learn(Board* board, int winner, BookNode** tree) {
    ASSERT(board != NULL);
    ASSERT(tree != NULL);
    if (!settings.book_learning || book_off_in(board)) return;
    if (polyglot_in_use()) {
        book_tell_polyglot(settings.book_path);
        return;
    }
    // The positions to teach: those of the game's first BOOK_PLIES plies
    // before its last position, the start position of a game from move 1
    // aside. A game shorter than two plies has none. Records of the turns
    // before a set-up position are empty (key 0).
    const int first = board->ply_base > 0 ? 0 : 1;
    int last = board->ply - 1;
    if (board->ply_base + last > BOOK_PLIES) last = BOOK_PLIES - board->ply_base;
    if (last < first) return;
    if (*tree == nullptr) std::printf("Creating a new opening book...\n");
    // The side to move at record i is i & 1 (pos[0] is a White turn), so odd
    // records were reached by a White move.
    for (int i = first; i <= last; i++) {
        const uint64_t key = board->pos[i].key;
        if (key == 0) continue;
        const int mover = (i & 1) ? WHITE : BLACK;
        book_add(key, mover == winner ? 2 : 0, tree);
    }
}
