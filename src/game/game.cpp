// Game flow: new games, the main loop with the engine's moves, game moves
// with the end-of-game tests, the analyze loop; the game log and the PGN
// record of finished games.
#include "game/game.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "frame/settings.h"
#include "frame/util.h"
#include "notation/notation.h"
#include "search/search.h"

static const char MODULE[] = "game";

const char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

static const char GAME_LOG[] = "gamelog.txt";
static const char PGN_FILE[] = "games.pgn";

void new_game(Chess* chess, const char* fen, int side) {
    ASSERT(chess != NULL);
    ASSERT(fen != NULL);
    if (fen_to_board(&chess->board, fen) != 0) {
        printf("Invalid FEN string: %s\n", fen);
        return;
    }
    chess->game_over = 0;
    chess->last_move_from_book = 0;
    chess->engine_side = side;
    // A missing game log is the normal case at the first game.
    if (std::remove(GAME_LOG) != 0 && errno != ENOENT) {
        error_msg_errno("Can't delete file %s", GAME_LOG);
    }
}

// Announces the end of the game when the current position ends it, in the
// order mate or stalemate, repetition, material, fifty-move rule. Returns
// true when the game is over.
static bool check_game_end(Chess* chess) {
    Board* board = &chess->board;
    MoveList list;
    gen_moves(board, &list);
    if (list.nmoves == 0) {
        if (board->posp->in_check) {
            printf(board->side == BLACK ? "1-0 {White mates}\n" : "0-1 {Black mates}\n");
        } else {
            printf("1/2-1/2 {Stalemate}\n");
        }
        chess->game_over = 1;
        return true;
    }
    // Third occurrence: two earlier ones within the fifty-move window.
    if (count_repetitions(board, 3) >= 2) {
        printf("1/2-1/2 {Draw by repetition}\n");
        chess->game_over = 1;
        return true;
    }
    if (insufficient_material(board)) {
        printf("1/2-1/2 {Insufficient mating material}\n");
        chess->game_over = 1;
        return true;
    }
    if (board->posp->fifty >= FIFTY_MOVE_PLIES) {
        printf("1/2-1/2 {Draw by 50 move rule}\n");
        chess->game_over = 1;
        return true;
    }
    // The record stack holds one record per ply. The game ends while one
    // record is still free: the commands a finished game still takes (hint,
    // bk) write the SAN of a move, which plays it on that record.
    if (board->ply >= MAX_RECORDS - 2) {
        printf("1/2-1/2 {Game too long}\n");
        chess->game_over = 1;
        return true;
    }
    return false;
}

void make_game_move(Chess* chess, Move move) {
    ASSERT(chess != NULL);
    ASSERT(chess->game_over != true);
    make_move(&chess->board, move);
    if (!chess->xboard_on) print_board(&chess->board);
    check_game_end(chess);
}

// The engine's turn: a book move or a search, the resignation test, the
// announcement, the log entry and the move itself.
static void engine_move(Chess* chess) {
    Board* board = &chess->board;
    SearchData* sd = &chess->sd;

    // A position set up without legal moves: announce what it is instead of
    // searching for a move that does not exist.
    MoveList list;
    gen_moves(board, &list);
    if (list.nmoves == 0) {
        check_game_end(chess);
        return;
    }

    int64_t t0 = now_ms();
    sd->cmd_type = 0;
    Move move = NULLMOVE;
    int score = 0;
    int from_book = 0;
    if (settings.book_mode != BOOK_OFF) {
        move = book_move(board, chess->show_thinking, chess->book_root);
        if (move != NULLMOVE) {
            chess->last_move_from_book = 1;
            from_book = 1;
        }
    }
    if (move == NULLMOVE) {
        score = search_root(chess, NULLMOVE);
        if (sd->cmd_type == CMDT_CANCEL) {
            // The waiting command is handled next; the engine plays no side.
            chess->engine_side = NO_SIDE;
            return;
        }
        move = sd->best_move;
        chess->last_move_from_book = 0;
        if (move == NULLMOVE) {
            chess->engine_side = NO_SIDE;
            return;
        }
    }
    ASSERT(is_legal_move(board, move));
    int64_t t1 = now_ms();

    char str_move[TEXT_SIZE];
    move_to_str(move, str_move);

    // The engine resigns when its search sees itself mated.
    if (!from_book) {
        if (board->side == WHITE && score < -VAL_MATE_BAND) {
            printf("0-1 {White resigns}\n");
            chess->game_over = 1;
            return;
        }
        if (board->side == BLACK && score > VAL_MATE_BAND) {
            printf("1-0 {Black resigns}\n");
            chess->game_over = 1;
            return;
        }
    }

    printf("move %s\n", str_move);
    if (chess->debug_on && sd->nodes > 0) {
        print_search_stats(sd, t1 - t0);
        printf("Score: %d\n", score);
    }
    char san[TEXT_SIZE];
    move_to_san(san, board, move);
    log_engine_move(chess, san, score, from_book);
    make_game_move(chess, move);
}

void game_loop(Chess* chess) {
    ASSERT(chess != NULL);
    for (;;) {
        if (chess->board.side == chess->engine_side && !chess->game_over) {
            engine_move(chess);
            continue;
        }
        if (input_command(chess) != 0) return;
    }
}

void analyze_loop(Chess* chess) {
    ASSERT(chess != NULL);
    SearchData* sd = &chess->sd;
    chess->engine_side = NO_SIDE;
    sd->cmd_type = 0;
    while (chess->analyzing) {
        if (!chess->game_over) {
            search_root(chess, NULLMOVE);
            // Finished on its own: wait for a command instead of searching
            // the same position again.
            if (sd->cmd_type == 0) sd->cmd_type = CMDT_CANCEL;
        }
        while (chess->analyzing && (chess->game_over || sd->cmd_type == CMDT_CANCEL)) {
            // "quit" and the end of input leave analyze mode; the caller
            // then ends the program.
            if (input_command(chess) != 0 || input_ended(chess)) {
                chess->analyzing = 0;
                break;
            }
            sd->cmd_type = 0;
        }
    }
}

// ------------------------------------------------------------------------
// Game log and PGN record.

static void log_move(const Board* board, const char* str_move, const char* comment) {
    FILE* fp = std::fopen(GAME_LOG, "a");
    if (fp == nullptr) {
        error_msg_errno("Can't open file %s", GAME_LOG);
        return;
    }
    if (board->side == WHITE) fprintf(fp, "\n%d.", board->ply / 2 + 1);
    fprintf(fp, " %s", str_move);
    if (comment != nullptr) fputs(comment, fp);
    close_file_or_exit(fp, GAME_LOG);
}

void log_engine_move(Chess* chess, const char* str_move, int score, int book) {
    const Board* board = chess != nullptr ? &chess->board : nullptr;
    ASSERT(board != NULL);
    ASSERT(str_move != NULL);
    if (!settings.log_enabled) return;
    char comment[TEXT_SIZE];
    if (book) {
        copy_string(comment, " {book}", TEXT_SIZE);
    } else if (score > 0) {
        snprintf(comment, sizeof comment, " {+%.2f}", score * 0.01);
    } else {
        snprintf(comment, sizeof comment, " {%.2f}", score * 0.01);
    }
    log_move(board, str_move, comment);
}

void log_user_move(Chess* chess, const char* str_move) {
    const Board* board = chess != nullptr ? &chess->board : nullptr;
    ASSERT(board != NULL);
    ASSERT(str_move != NULL);
    if (!settings.log_enabled) return;
    log_move(board, str_move, nullptr);
}

void pgn_date(char* date) {
    ASSERT(date != NULL);
    time_t now = std::time(nullptr);
    struct tm local;
    if (now == (time_t)-1 || localtime_r(&now, &local) == nullptr) {
        error_msg_errno("Couldn't get local time");
        copy_string(date, "<no date>", TEXT_SIZE);
        return;
    }
    strftime(date, TEXT_SIZE, "%Y.%m.%d", &local);
}

void write_pgn(const char* result, const char* wname, const char* bname) {
    ASSERT(result != NULL);
    ASSERT(wname != NULL);
    ASSERT(bname != NULL);
    if (!settings.log_enabled) return;

    FILE* pgn = std::fopen(PGN_FILE, "a");
    if (pgn == nullptr) {
        error_msg_errno("Can't open file %s", PGN_FILE);
        return;
    }
    // No game log yet means no move was logged: the record gets an empty
    // move text.
    FILE* log = std::fopen(GAME_LOG, "r");
    if (log == nullptr && errno != ENOENT) {
        error_msg_errno("Can't open file %s", GAME_LOG);
        close_file_or_exit(pgn, PGN_FILE);
        return;
    }

    char date[TEXT_SIZE];
    pgn_date(date);
    fprintf(pgn, "[Event \"?\"]\n");
    fprintf(pgn, "[Site \"?\"]\n");
    fprintf(pgn, "[Date \"%s\"]\n", date);
    fprintf(pgn, "[Round \"?\"]\n");
    fprintf(pgn, "[White \"%s\"]\n", wname);
    fprintf(pgn, "[Black \"%s\"]\n", bname);
    fprintf(pgn, "[Result \"%s\"]\n", result);
    if (log != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, log)) > 0) std::fwrite(buf, 1, n, pgn);
        close_file_or_exit(log, GAME_LOG);
    } else {
        // The empty line between the tags and the move text.
        fputc('\n', pgn);
    }
    fprintf(pgn, " %s\n\n\n", result);
    close_file_or_exit(pgn, PGN_FILE);
}
