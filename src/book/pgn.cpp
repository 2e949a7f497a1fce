// PGN import into the book: the first plies of every decisive game add their
// positions to the in-memory tree. The reader knows just enough PGN to find
// each game's result and walk its main line in SAN.
#include "book/pgn.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/settings.h"
#include "base/util.h"
#include "board/makemove.h"
#include "book/book.h"
#include "book/book_file.h"
#include "book/book_find.h"
#include "notation/notation.h"

static const char MODULE[] = "pgn";

static const char RESULT_TAG[] = "[Result ";
static const char FEN_TAG[] = "[FEN ";
constexpr int PROGRESS_WIDTH = 50;
constexpr int MAX_TOKEN = TEXT_SIZE - 1;
constexpr size_t READ_BUFFER_BYTES = 1 << 20;

static inline bool is_space(int c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
}
static inline bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static inline bool is_line_end(int c) {
    return c == '\n' || c == '\r';
}

// The next character, left unread; EOF at the end of the file.
static int peek_char(FILE* fp) {
    const int c = getc_unlocked(fp);
    if (c != EOF) ungetc(c, fp);
    return c;
}

// Reads one line of at most size - 1 characters; the rest of a longer line
// is passed over, and a carriage return and line feed pair ends one line.
// -1 at the end of the file.
static int read_pgn_line(char* line, int size, FILE* fp) {
    int n = 0, c;
    while ((c = getc_unlocked(fp)) != EOF && !is_line_end(c)) {
        if (n < size - 1) line[n++] = (char)c;
    }
    line[n] = '\0';
    if (c == '\r' && peek_char(fp) == '\n') getc_unlocked(fp);
    return c == EOF && n == 0 ? -1 : n;
}

static bool is_tag(const char* line, const char* tag) {
    return std::strncmp(line, tag, std::strlen(tag)) == 0;
}

static int result_code(const char* tag) {
    if (std::strstr(tag, "1-0")) return RESULT_WHITE_WINS;
    if (std::strstr(tag, "0-1")) return RESULT_BLACK_WINS;
    if (std::strstr(tag, "1/2-1/2")) return RESULT_DRAW;
    return RESULT_OTHER;
}

int pgn_read_result(FILE* fp) {
    ASSERT(fp != NULL);
    // Lines of move text may be far longer than a command line (many
    // programs write a whole game on one); they are passed over, not taken
    // for the end of the file.
    char line[TEXT_SIZE];
    while (read_pgn_line(line, TEXT_SIZE, fp) >= 0) {
        if (is_tag(line, RESULT_TAG)) return result_code(line);
    }
    return RESULT_ERROR;
}

static void skip_to_line_end(FILE* fp) {
    int c;
    while ((c = getc_unlocked(fp)) != EOF && !is_line_end(c)) {
    }
}

// Skips a comment in braces. Comments do not nest: the first "}" ends one,
// and every other character in it, "{" and "(" included, is plain text.
static void skip_comment(FILE* fp) {
    int c;
    while ((c = getc_unlocked(fp)) != EOF && c != '}') {
    }
}

// Skips a variation. Variations nest; the comments inside one, in braces or
// after ";" to the end of the line, hide the brackets they hold.
static void skip_variation(FILE* fp) {
    int depth = 1, c;
    while (depth > 0 && (c = getc_unlocked(fp)) != EOF) {
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (c == '{') skip_comment(fp);
        else if (c == ';') skip_to_line_end(fp);
    }
}

// The tokenizer; with `keep_tag` a "[" is left unread (and 0 returned) so
// that the caller can read the tag line itself.
static int read_token(char* buffer, FILE* fp, bool keep_tag) {
    int c;
    do c = getc_unlocked(fp);
    while (c != EOF && is_space(c));
    if (c == EOF) return -1;
    buffer[0] = (char)c;
    buffer[1] = '\0';
    if (!is_letter(c)) {
        if (c == '{') skip_comment(fp);
        else if (c == '(') skip_variation(fp);
        else if (c == ';') skip_to_line_end(fp);   // a comment to the end of the line
        else if (c == '[' && keep_tag) ungetc(c, fp);
        else if (c == '[') skip_to_line_end(fp);
        return 0;
    }
    int n = 1;
    while (n < MAX_TOKEN && (c = getc_unlocked(fp)) != EOF && !is_space(c)) buffer[n++] = (char)c;
    buffer[n] = '\0';
    return n;
}

int pgn_read_token(char* buffer, FILE* fp) {
    ASSERT(buffer != NULL);
    ASSERT(fp != NULL);
    return read_token(buffer, fp, false);
}

// During an import, line numbers are counted on from the last answer, so
// that a file full of unreadable moves is not read again for every one.
struct LineCache {
    FILE* fp = nullptr;   // the file being imported, or null
    off_t pos = 0;
    int line = 1;
};
static LineCache line_cache;

int pgn_line_number(FILE* fp) {
    ASSERT(fp != NULL);
    const off_t here = ftello(fp);
    if (here < 0) return 0;
    LineCache from{fp, 0, 1};
    if (line_cache.fp == fp && line_cache.pos <= here) from = line_cache;
    fseeko(fp, from.pos, SEEK_SET);
    for (off_t at = from.pos; at < here; at++) {
        if (getc_unlocked(fp) == '\n') from.line++;
    }
    fseeko(fp, here, SEEK_SET);
    if (line_cache.fp == fp) line_cache = LineCache{fp, here, from.line};
    return from.line;
}

void print_progress(int width, int done) {
    if (width <= 0) return;
    if (done < 0) done = 0;
    if (done > width) done = width;
    char bar[TEXT_SIZE];
    int len = std::snprintf(bar, sizeof(bar), "\r%3d%% [", done * 100 / width);
    for (int i = 0; i < width; i++) {
        bar[len++] = i < done ? '=' : (i == done ? '>' : ' ');
        if (len >= static_cast<int>(sizeof(bar)) - 2) {   // a very wide bar goes out in pieces
            bar[len] = '\0';
            std::fputs(bar, stdout);
            len = 0;
        }
    }
    bar[len++] = ']';
    bar[len] = '\0';
    std::fputs(bar, stdout);
}

// What the tag section of a game says: how it ended and, with a FEN tag,
// the position it starts from.
struct GameHeader {
    int result;            // a RESULT_ code
    char fen[TEXT_SIZE];   // the FEN tag's value, empty without one
    off_t fen_at;          // where the FEN tag's line begins, -1 without one
};

// Takes the value between the quotes of a FEN tag line.
static void note_fen(GameHeader* h, const char* line, off_t at) {
    const char* open = std::strchr(line, '"');
    const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    const int n = close != nullptr ? (int)(close - open - 1) : 0;
    std::memcpy(h->fen, open != nullptr ? open + 1 : "", (size_t)n);
    h->fen[n] = '\0';
    h->fen_at = at;
}

static void forget_fen(GameHeader* h) {
    h->fen[0] = '\0';
    h->fen_at = -1;
}

// Reads on to the next result tag and through the tags that follow it: the
// tags of a game are one block of lines that begin with "[", so the block
// ends at the first line that does not, and a FEN tag belongs to the game
// only when it stands in the same block as the result. A further result
// tag in the block is another game's (one without moves); it is left for
// the next call.
static void read_header(FILE* fp, GameHeader* h) {
    char line[TEXT_SIZE];
    h->result = RESULT_ERROR;
    forget_fen(h);
    for (;;) {
        const int c = peek_char(fp);
        if (c == EOF) return;
        const off_t at = c == '[' ? ftello(fp) : -1;
        read_pgn_line(line, TEXT_SIZE, fp);
        if (c != '[') {
            forget_fen(h);
        } else if (is_tag(line, RESULT_TAG)) {
            h->result = result_code(line);
            break;
        } else if (is_tag(line, FEN_TAG)) {
            note_fen(h, line, at);
        }
    }
    while (peek_char(fp) == '[') {
        const off_t at = ftello(fp);
        read_pgn_line(line, TEXT_SIZE, fp);
        if (is_tag(line, RESULT_TAG)) {
            fseeko(fp, at, SEEK_SET);
            break;
        }
        if (is_tag(line, FEN_TAG)) note_fen(h, line, at);
    }
}

// The line number at an earlier reading position; the position stays.
static int line_number_at(FILE* fp, off_t at) {
    const off_t here = ftello(fp);
    fseeko(fp, at, SEEK_SET);
    const int line = pgn_line_number(fp);
    fseeko(fp, here, SEEK_SET);
    return line;
}

// Adds the positions of one decisive game up to ply BOOK_PLIES of the game,
// from the start position or from the position of its FEN tag (whose move
// number counts: the book keeps the opening, however a game reached it);
// the count of new positions. A game whose FEN does not read adds nothing,
// nor does a Chess960 game (its FEN's castling rights name other rooks than
// standard chess's): the book holds standard chess.
static int import_game(FILE* fp, const char* filename, const GameHeader* h, const Board* start, Board* board,
                       BookNode** tree) {
    if (h->fen_at < 0) {
        copy_board(board, start);
    } else if (fen_to_board(board, h->fen) != 0) {
        if (logging_on()) {
            log_line("Invalid FEN in %s: %s, line: %d\n", filename, h->fen, line_number_at(fp, h->fen_at));
        }
        return 0;
    }
    if (board->chess960) return 0;
    const int winner = h->result == RESULT_WHITE_WINS ? WHITE : BLACK;
    int count = 0;
    char token[TEXT_SIZE];
    while (game_ply(board) < BOOK_PLIES) {
        const int kind = read_token(token, fp, true);
        if (kind < 0) break;
        // A tag begins the next game; its line is left for read_header.
        if (token[0] == '[') break;
        if (kind < 2) continue;   // move numbers, results, glyphs, punctuation
        const Move move = san_to_move(board, token);
        if (move == NULLMOVE) {
            if (logging_on()) {
                log_line("Illegal move in %s: %s, line: %d\n", filename, token, pgn_line_number(fp));
            }
            break;
        }
        const int points = board->side == winner ? 2 : 0;
        make_move(board, move);
        count += book_add(board->posp->key, points, tree);
    }
    return count;
}

int pgn_to_book(const char* filename, BookNode** tree, PgnStop* stop) {
    ASSERT(filename != NULL);
    ASSERT(tree != NULL);
    FILE* fp = std::fopen(filename, "r");
    if (fp == nullptr) {
        error_msg("Can't open PGN file %s: %s", filename, file_error_text(errno));
        return -1;
    }
    // A directory or a device opens for reading, but is no game file (and
    // a device such as /dev/zero would never end).
    struct stat st;
    const bool known = fstat(fileno(fp), &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const char* why = !known                ? file_error_text(errno)
                          : S_ISDIR(st.st_mode) ? file_error_text(EISDIR)
                                                : "it is not a regular file";
        error_msg("Can't read PGN file %s: %s", filename, why);
        close_file_or_exit(fp, filename);
        return -1;
    }
    std::unique_ptr<char[]> read_buffer(new (std::nothrow) char[READ_BUFFER_BYTES]);
    if (read_buffer) setvbuf(fp, read_buffer.get(), _IOFBF, READ_BUFFER_BYTES);

    // The positions go into the book file at exit: an import that could not
    // be saved is refused before a game is read.
    if (book_import_begin(tree) != 0) {
        close_file_or_exit(fp, filename);
        return -1;
    }

    fseeko(fp, 0, SEEK_END);
    const off_t size = ftello(fp);
    std::rewind(fp);
    std::printf("Reading PGN file %s...\n", filename);
    print_progress(PROGRESS_WIDTH, 0);

    std::unique_ptr<Board> start(new (std::nothrow) Board);
    std::unique_ptr<Board> board(new (std::nothrow) Board);
    if (!start || !board) fatal_msg("Couldn't allocate memory");
    fen_to_board(start.get(), START_FEN);
    line_cache = LineCache{fp, 0, 1};

    int last = 0, count = 0;
    GameHeader header;
    read_header(fp, &header);
    while (header.result != RESULT_ERROR) {
        // Draws and unfinished games add nothing; the next header search
        // passes over their moves.
        if (header.result == RESULT_WHITE_WINS || header.result == RESULT_BLACK_WINS) {
            count += import_game(fp, filename, &header, start.get(), board.get(), tree);
        }
        const off_t pos = ftello(fp);
        const int p = size > 0 && pos >= 0 ? (int)((double)pos / (double)size * PROGRESS_WIDTH) : PROGRESS_WIDTH;
        if (p > last) {
            print_progress(PROGRESS_WIDTH, p > PROGRESS_WIDTH ? PROGRESS_WIDTH : p);
            last = p;
        }
        if (stop != nullptr && stop->poll != nullptr && stop->poll(stop->ctx)) {
            stop->stopped = 1;
            break;
        }
        read_header(fp, &header);
    }
    if (stop == nullptr || !stop->stopped) print_progress(PROGRESS_WIDTH, PROGRESS_WIDTH);
    close_file_or_exit(fp, filename);
    line_cache = LineCache{};
    std::printf("\n");
    if (stop != nullptr && stop->stopped) std::printf("PGN import cancelled by user\n");
    return count;
}
