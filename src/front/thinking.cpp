// The thinking output of the three command languages, written from the
// search's reports.
#include "front/thinking.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "base/util.h"
#include "board/makemove.h"
#include "book/book.h"
#include "front/book_output.h"
#include "game/game.h"
#include "notation/notation.h"
#include "tools/search_stats.h"
#include "search/score.h"
#include "search/wdl.h"
#include "tools/search_stats.h"

static const char MODULE[] = "thinking";

// The score of an xboard thinking line: centipawns, or the protocol's
// 100000 + N for a mate in N moves and -100000 - N for mated in N.
static int xboard_score(int score) {
    static constexpr int XBOARD_MATE = 100000;
    if (score > VAL_MATE_BAND) return XBOARD_MATE + mate_in_moves(score);
    if (score < -VAL_MATE_BAND) return -XBOARD_MATE + mate_in_moves(score);
    return score;
}

// The text of a move of `board`'s game in the protocol of `style`: the
// board's coordinate text (castling on a Chess960 board as the king taking
// its own rook), but for castling in xboard's Chess960 variant, which
// travels as "O-O" and "O-O-O". Every move the engine sends goes through
// here, so that a text always names the move it made.
static void style_move_text(const Board* board, Move move, int style, char* text) {
    if (style == REPORT_STYLE_XBOARD && settings.chess960 && move_is_castling(move)) {
        copy_string(text, move_is_queenside(move) ? "O-O-O" : "O-O", TEXT_SIZE);
    } else {
        board_move_to_str(board, move, text);
    }
}

// The style of the context's command language.
static int context_style(const Chess* chess) {
    return chess->uci_on ? REPORT_STYLE_UCI : chess->xboard_on ? REPORT_STYLE_XBOARD : REPORT_STYLE_CONSOLE;
}

// Appends the report's line to `line` from `len` on, each move after a
// blank, in SAN or in coordinate notation, as far as it fits. Returns the
// new length.
static int append_line(const SearchReport* r, bool coordinate, char* line, int len, int size) {
    // SAN is written on a copy of the root (of which only the records in
    // use are copied), the moves played out as they are written.
    Board copy;
    if (!coordinate) copy_board(&copy, r->root);
    char text[TEXT_SIZE];
    for (int j = 0; j < r->line.count; j++) {
        const Move m = r->line.moves[j];
        if (coordinate) {
            style_move_text(r->root, m, REPORT_STYLE_UCI, text);
        } else {
            move_to_san(text, &copy, m);
        }
        if (len + 1 + static_cast<int>(std::strlen(text)) + 2 >= size) break;
        len += std::snprintf(line + len, size - len, " %s", text);
        if (!coordinate) make_move(&copy, m);
    }
    return len;
}

// A UCI "info" line: depth, selective depth, the line's rank in a search of
// several lines, score (centipawns or moves to mate) and its bound, with
// UCI_ShowWDL the win/draw/loss chances of that score, nodes, speed (left
// out before the first millisecond, when there is no speed to tell), time,
// table use, the bitbase hits while the bitbases are loaded and the line;
// or the root move taken up and its number.
static int format_uci(const SearchReport* r, char* line, int size) {
    if (r->kind == REPORT_CURRMOVE) {
        char text[TEXT_SIZE];
        style_move_text(r->root, r->move, REPORT_STYLE_UCI, text);
        return std::snprintf(line, size, "info depth %d currmove %s currmovenumber %d\n", r->depth, text,
                             r->move_number);
    }
    const int64_t e = r->elapsed_ms;
    char nps_text[40] = "";
    if (e > 0) std::snprintf(nps_text, sizeof nps_text, " nps %" PRIu64, r->nodes * 1000 / static_cast<uint64_t>(e));
    char tb_text[40] = "";
    if (r->bitbases) std::snprintf(tb_text, sizeof tb_text, " tbhits %" PRIu64, r->tb_hits);
    const int mate = mate_in_moves(r->score);
    char score_text[64];
    if (mate != 0 || r->score < -VAL_MATE_BAND) {
        std::snprintf(score_text, sizeof score_text, "mate %d", mate);
    } else {
        std::snprintf(score_text, sizeof score_text, "cp %d", r->score);
    }
    char rank_text[32] = "";
    if (r->multipv > 0) std::snprintf(rank_text, sizeof rank_text, " multipv %d", r->multipv);
    char wdl_text[32] = "";
    if (settings.show_wdl) {
        const Wdl wdl = score_to_wdl(r->score, fullmove_number(r->root));
        std::snprintf(wdl_text, sizeof wdl_text, " wdl %d %d %d", wdl.win, wdl.draw, wdl.loss);
    }
    int len = std::snprintf(
        line, size, "info depth %d seldepth %d%s score %s%s%s nodes %" PRIu64 "%s time %" PRId64 " hashfull %d%s",
        r->depth, r->seldepth > r->depth ? r->seldepth : r->depth, rank_text, score_text,
        r->bound == BOUND_LOWER   ? " lowerbound"
        : r->bound == BOUND_UPPER ? " upperbound"
                                  : "",
        wdl_text, r->nodes, nps_text, e, r->hash_permille, tb_text);
    // " pv" and its moves, left out when there is no move at all.
    const int head = len;
    len += std::snprintf(line + len, size - len, " pv");
    const int moves_at = len;
    len = append_line(r, true, line, len, size);
    if (len == moves_at) len = head;
    line[len++] = '\n';
    line[len] = '\0';
    return len;
}

int format_report(const SearchReport* r, int style, char* line, int size) {
    ASSERT(r != NULL && line != NULL && size >= REPORT_LINE_SIZE);
    if (style == REPORT_STYLE_UCI) return format_uci(r, line, size);
    const int64_t e = r->elapsed_ms;
    int len;
    if (style == REPORT_STYLE_XBOARD) {
        len = std::snprintf(line, size, "%d %d %d %" PRIu64, r->depth, xboard_score(r->score), static_cast<int>(e / 10),
                            r->nodes);
    } else {
        len =
            std::snprintf(line, size, "%2d  %s%.2f  %.2d:%.2d  %10" PRIu64 " ", r->depth, r->score >= 0 ? "+" : "",
                          r->score * 0.01, static_cast<int>(e / 60000), static_cast<int>((e % 60000) / 1000), r->nodes);
    }
    len = append_line(r, false, line, len, size);
    line[len++] = '\n';
    line[len] = '\0';
    return len;
}

// The time the last root move taken up was shown (UCI). The first one of a
// search is shown CURRMOVE_AFTER_MS after its start, long after any of the
// search before.
static int64_t last_currmove_ms = 0;

void interface_move_to_str(const Chess* chess, const Board* board, Move move, char* text) {
    ASSERT(chess != NULL);
    ASSERT(board != NULL);
    style_move_text(board, move, context_style(chess), text);
}

// The words of each game result (GAME_*), as the result line gives them.
static const char* const RESULT_TEXTS[GAME_RESULT_COUNT] = {
    "*",
    "1-0 {White mates}",
    "0-1 {Black mates}",
    "1/2-1/2 {Stalemate}",
    "1/2-1/2 {Draw by repetition}",
    "1/2-1/2 {Insufficient mating material}",
    "1/2-1/2 {Draw by 50 move rule}",
    "1/2-1/2 {Game too long}",
    "0-1 {White resigns}",
    "1-0 {Black resigns}",
};

// A game event as the console and xboard show it: the engine's move (with
// the search statistics in debugging mode), a result, the comment lines of
// pondering, the board after a move at the console and the book line while
// the thinking output is on. UCI prints its own answers.
static void print_game_event(Chess* chess, const SearchReport* r) {
    if (chess->uci_on) return;
    char text[TEXT_SIZE];
    switch (r->kind) {
    case REPORT_ENGINE_MOVE:
        interface_move_to_str(chess, r->root, r->move, text);
        std::printf("move %s\n", text);
        if (chess->debug_on && chess->result.counts.nodes > 0) {
            print_search_stats(&chess->result.counts, r->elapsed_ms);
            std::printf("Score: %d\n", r->score);
        }
        break;
    case REPORT_GAME_RESULT:
        if (r->result > GAME_ON && r->result < GAME_RESULT_COUNT) std::printf("%s\n", RESULT_TEXTS[r->result]);
        break;
    case REPORT_PONDERING:
        interface_move_to_str(chess, r->root, r->move, text);
        // A comment line for the interface's log.
        std::printf("# pondering on %s\n", text);
        break;
    case REPORT_PONDER_HIT: std::printf("# ponder hit\n"); break;
    case REPORT_GAME_BOARD:
        if (!chess->xboard_on) print_board(r->root);
        break;
    case REPORT_BOOK_MOVE:
        if (chess->show_thinking) {
            Board* root = const_cast<Board*>(r->root);
            const BookMoves moves = book_moves(root, chess->book_root);
            print_book_line(stdout, root, &moves);
        }
        break;
    default: break;
    }
}

void report_output_hook(Chess* chess, const SearchReport* r) {
    ASSERT(chess != NULL && r != NULL);
    if (r->kind >= REPORT_ENGINE_MOVE) {
        print_game_event(chess, r);
        return;
    }
    if (chess->uci_on) {
        if (r->kind != REPORT_ITERATION && r->elapsed_ms < CURRMOVE_AFTER_MS) return;
        if (r->kind == REPORT_CURRMOVE) {
            const int64_t now = now_ms();
            if (now - last_currmove_ms < CURRMOVE_EVERY_MS) return;
            last_currmove_ms = now;
        }
    } else {
        if (r->kind != REPORT_ITERATION || !chess->show_thinking || r->depth < FIRST_SHOWN_DEPTH) return;
    }
    const int style = context_style(chess);
    char line[REPORT_LINE_SIZE];
    format_report(r, style, line, sizeof line);
    std::fputs(line, stdout);
}
