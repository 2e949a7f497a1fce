// The book's moves as text: the book line and the "bk" listing.
#include "front/book_output.h"

#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"

static const char MODULE[] = "book_output";

// A share below this is left out of the book line, which would show it as
// 0%.
constexpr double LEAST_SHARE_SHOWN = 1.0;

void print_book_line(FILE* out, Board* board, const BookMoves* moves) {
    ASSERT(out != NULL && board != NULL && moves != NULL);
    if (moves->status != BOOK_MOVES_FOUND || moves->total <= 0) return;
    std::fprintf(out, "0 0 0 0 (");
    bool first = true;
    for (int i = 0; i < moves->count; i++) {
        if (moves->share[i] < LEAST_SHARE_SHOWN) continue;
        char san[TEXT_SIZE];
        move_to_san(san, board, moves->move[i]);
        std::fprintf(out, "%s%s %.0f%%", first ? "" : ", ", san, moves->share[i]);
        first = false;
    }
    std::fprintf(out, ")\n");
}

// Why a position has no book moves to list; null when it has some, or when
// the reason was told already.
static const char* no_listing(int status) {
    switch (status) {
    case BOOK_MOVES_NONE: return "There are no book moves for the current position";
    case BOOK_MOVES_OFF: return "Opening book is disabled";
    case BOOK_MOVES_CHESS960: return "The opening book is not used in Chess960";
    case BOOK_MOVES_EMPTY_BOOK: return "The opening book is empty or it doesn't exist";
    default: return nullptr;
    }
}

void print_book_listing(FILE* out, Board* board, const BookMoves* moves) {
    ASSERT(out != NULL && board != NULL && moves != NULL);
    if (moves->status != BOOK_MOVES_FOUND) {
        const char* why = no_listing(moves->status);
        if (why != nullptr) std::fprintf(out, "%s\n", why);
        return;
    }
    std::fprintf(out, "Available book moves:\n");
    for (int i = 0; i < moves->count; i++) {
        char san[TEXT_SIZE];
        move_to_san(san, board, moves->move[i]);
        if (moves->format == BOOK_POLYGLOT) {
            std::fprintf(out, "  %s: %d (%.0f%%)\n", san, moves->weight[i], moves->share[i]);
        } else {
            std::fprintf(out, "  %s: %d\n", san, moves->weight[i]);
        }
    }
    std::fprintf(out, "%d book moves were found\n", moves->count);
}
