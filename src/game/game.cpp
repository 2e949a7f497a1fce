// Game flow: new games, the choice of the engine's move and of the reply to
// ponder on (for both protocols), the main loop with the engine's moves,
// game moves with the end-of-game tests, the analyze loop; the game log and
// the PGN record of finished games. What a user sees of it goes out as game
// events through the output hook.
#include "game/game.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/report.h"
#include "search/root.h"
#include "search/score.h"
#include "search/timeman.h"

static const char MODULE[] = "game";

static const char GAME_LOG[] = "gamelog.txt";
static const char PGN_FILE[] = "games.pgn";

// The game log and the game records: each switched off for the rest of the
// run when it cannot be written, while the game goes on.
static LogFile game_log = {GAME_LOG, false, -1};
static LogFile game_records = {PGN_FILE, false, -1};

int new_game(Chess* chess, const char* fen, int side) {
    ASSERT(chess != NULL);
    ASSERT(fen != NULL);
    if (fen_to_board(&chess->board, fen, settings.chess960 != 0) != 0) return -1;
    chess->game_over = 0;
    chess->last_move_from_book = 0;
    chess->engine_side = side;
    // A missing game log is the normal case at the first game.
    if (std::remove(GAME_LOG) != 0 && errno != ENOENT) {
        error_msg_errno("Can't delete file %s", GAME_LOG);
    }
    return 0;
}

// A game event for the output hook: the kind, the position it concerns and
// its move, score, result and time where it has them.
static void report_game_event(Chess* chess, int kind, const Board* board, Move move, int score = 0,
                              int result = GAME_ON, int64_t elapsed_ms = 0) {
    if (chess->output_hook == nullptr) return;
    SearchReport r{};
    r.kind = kind;
    r.root = board;
    r.move = move;
    r.score = score;
    r.result = result;
    r.elapsed_ms = elapsed_ms;
    chess->output_hook(chess, &r);
}

int game_result(const Board* position) {
    ASSERT(position != NULL);
    Board* board = const_cast<Board*>(position);   // the move generator makes no move
    MoveList list;
    gen_moves(board, &list);
    if (list.nmoves == 0) {
        if (board->posp->in_check) return board->side == BLACK ? GAME_WHITE_MATES : GAME_BLACK_MATES;
        return GAME_STALEMATE;
    }
    // Third occurrence: two earlier ones within the fifty-move window.
    if (count_repetitions(board, 3) >= 2) return GAME_REPETITION;
    if (insufficient_material(board)) return GAME_MATERIAL;
    if (board->posp->fifty >= FIFTY_MOVE_PLIES) return GAME_FIFTY_MOVES;
    // The record stack holds one record per ply. The game ends while one
    // record is still free: the commands a finished game still takes (hint,
    // bk) write the SAN of a move, which plays it on that record.
    if (board->ply >= MAX_RECORDS - 2) return GAME_TOO_LONG;
    return GAME_ON;
}

// Ends the game with the result.
static void end_game(Chess* chess, int result) {
    report_game_event(chess, REPORT_GAME_RESULT, &chess->board, NULLMOVE, 0, result);
    chess->game_over = 1;
}

// Announces the end of the game when the current position ends it. Returns
// true when the game is over.
static bool check_game_end(Chess* chess) {
    const int result = game_result(&chess->board);
    if (result == GAME_ON) return false;
    end_game(chess, result);
    return true;
}

void make_game_move(Chess* chess, Move move) {
    ASSERT(chess != NULL);
    ASSERT(chess->game_over != true);
    make_move(&chess->board, move);
    report_game_event(chess, REPORT_GAME_BOARD, &chess->board, move);
    check_game_end(chess);
}

// The short search that finds a reply when neither the variation, the book
// nor the table has one: a few plies, within a few milliseconds.
static constexpr int REPLY_SEARCH_DEPTH = 4;
static constexpr int REPLY_SEARCH_MS = 20;

// The best move of a short search of `position` on a search thread's state
// of its own, which reads no input and prints nothing; NULLMOVE when memory
// is short.
static Move short_search_move(const Board* position) {
    // About 44 KB, so not on the stack.
    SearchThread* scout = new (std::nothrow) SearchThread();
    if (scout == nullptr) return NULLMOVE;
    SearchLimits limits{};
    limits.depth = REPLY_SEARCH_DEPTH;
    set_fixed_time(&limits.clock, REPLY_SEARCH_MS);
    SearchResult found;
    search_position(scout, position, &limits, nullptr, &found);
    delete scout;
    return found.move;
}

// A search of the game on the context's main search thread, with the
// context's hooks, into chess->result. Its control is the context's while
// it runs, so that the commands carried out meanwhile (a ponder hit,
// "easy", "quit" in analysis) reach it.
static void run_game_search(Chess* chess, const Board* root, const SearchLimits* limits) {
    SearchControl control = search_control_for(chess, true);
    chess->search_control = &control;
    search_position(&chess->thread, root, limits, &control, &chess->result);
    chess->search_control = nullptr;
}

// Answers a synchronisation point once the table is ready (a new game
// empties it, "memory" sizes it, both while the next commands are read).
static void answer_sync(SyncAnswer answer, const char* word) {
    hash_wait_ready();
    answer(word);
}

void sync_point(Chess* chess, SyncAnswer answer, const char* word) {
    ASSERT(chess != NULL);
    ASSERT(answer != NULL);
    ASSERT(word != NULL);
    if (chess->thinking_on_move) {
        chess->waiting_syncs.push_back(SyncPoint{answer, word});
    } else {
        answer_sync(answer, word);
    }
}

// The engine's move is out (or its search ended without one): the
// synchronisation points asked for while it thought are answered, in their
// order.
static void end_thinking_on_move(Chess* chess) {
    chess->thinking_on_move = false;
    for (const SyncPoint& point : chess->waiting_syncs) answer_sync(point.answer, point.word.c_str());
    chess->waiting_syncs.clear();
}

void stop_game_search(Chess* chess, int action) {
    ASSERT(chess != NULL);
    if (chess->search_control != nullptr) chess->search_control->stop = action;
}

Move reply_to_expect(Chess* chess, const Board* board, Move move, bool searched) {
    ASSERT(chess != NULL);
    ASSERT(board != NULL);
    static Board after;
    copy_board(&after, board);
    make_move(&after, move);
    MoveList replies;
    gen_moves(&after, &replies);
    if (replies.nmoves == 0) return NULLMOVE;
    Move reply = NULLMOVE;
    // The second move of the line of the move played.
    const std::vector<RootLine>& lines = chess->result.lines;
    if (searched && !lines.empty()) {
        const PvLine* line = &lines[0].pv;
        if (line->count >= 2 && line->moves[0] == move) reply = line->moves[1];
    }
    // The opponent's book move that the book itself would choose most often.
    if (!move_in_list(&replies, reply) && settings.book_mode != BOOK_OFF) {
        reply = book_likeliest_move(&after, chess->book_root);
    }
    // A table move may come from another position with a colliding key.
    if (!move_in_list(&replies, reply)) reply = hash_move(after.posp->key);
    if (!move_in_list(&replies, reply)) reply = short_search_move(&after);
    return move_in_list(&replies, reply) ? reply : replies.move[0];
}

SearchLimits engine_search_limits(const Chess* chess) {
    ASSERT(chess != NULL);
    SearchLimits limits{};
    limits.lines = settings.multipv;
    if (settings.limit_strength && !chess->analyzing) limits.level = settings.level_elo;
    limits.ponder = chess->pondering != 0;
    limits.after_book = chess->last_move_from_book != 0;
    return limits;
}

SearchLimits game_search_limits(const Chess* chess) {
    SearchLimits limits = engine_search_limits(chess);
    if (!chess->analyzing) limits.clock = chess->tc;
    limits.depth = chess->depth_limit;
    return limits;
}

void choose_engine_move(Chess* chess, const SearchLimits* limits, bool book_allowed, bool reply_wanted,
                        EngineMove* out) {
    ASSERT(chess != NULL);
    ASSERT(limits != NULL);
    ASSERT(out != NULL);
    Board* board = &chess->board;
    *out = EngineMove{NULLMOVE, 0, false, 0, NULLMOVE};
    if (book_allowed && settings.book_mode != BOOK_OFF) {
        out->move = book_move(board, chess->book_root);
        if (out->move != NULLMOVE) {
            out->from_book = true;
            chess->last_move_from_book = 1;
            report_game_event(chess, REPORT_BOOK_MOVE, board, out->move);
        }
    }
    if (out->move == NULLMOVE) {
        const SearchResult* result = &chess->result;
        run_game_search(chess, board, limits);
        out->score = board->side == BLACK ? -result->score : result->score;
        out->stopped_by = result->stopped_by;
        out->move = result->move;
        chess->last_move_from_book = 0;
    }
    // Never a move that is illegal in the game position.
    MoveList legal;
    gen_moves(board, &legal);
    if (!move_in_list(&legal, out->move)) out->move = legal.nmoves > 0 ? legal.move[0] : NULLMOVE;
    if (reply_wanted && out->move != NULLMOVE) out->reply = reply_to_expect(chess, board, out->move, !out->from_book);
}

// The engine's move once chosen (its score from White's view, `elapsed`
// the milliseconds it took): the resignation test, the announcement, the
// log entry and the move itself. The reply to ponder on is looked for once
// the move is out, so that a short search for it costs the engine no time.
static void play_engine_move(Chess* chess, const EngineMove* chosen, int64_t elapsed) {
    Board* board = &chess->board;
    const Move move = chosen->move;
    const int score = chosen->score;
    ASSERT(is_legal_move(board, move));

    // The engine resigns when its search sees itself mated.
    if (!chosen->from_book) {
        if (board->side == WHITE && score < -VAL_MATE_BAND) {
            end_game(chess, GAME_WHITE_RESIGNS);
            return;
        }
        if (board->side == BLACK && score > VAL_MATE_BAND) {
            end_game(chess, GAME_BLACK_RESIGNS);
            return;
        }
    }

    report_game_event(chess, REPORT_ENGINE_MOVE, board, move, score, GAME_ON, elapsed);
    char san[TEXT_SIZE];
    move_to_san(san, board, move);
    log_engine_move(chess, san, score, chosen->from_book);
    // Only pondering needs it (a short search may be run to find it).
    chess->expected_reply = chess->ponder_on ? reply_to_expect(chess, board, move, !chosen->from_book) : NULLMOVE;
    make_game_move(chess, move);
    chess->ponder_due = true;
}

// The engine's turn in a game: a book move or a search, then the move.
static void engine_move(Chess* chess) {
    // A position set up so that the game is already over (no legal move, a
    // dead position, a halfmove clock of 100 or more, which the engine
    // claims): announce the result instead of searching for a move. Every
    // position reached by a move has been tested when the move was made.
    if (check_game_end(chess)) return;

    chess->thinking_on_move = true;
    const int64_t t0 = now_ms();
    const SearchLimits limits = game_search_limits(chess);
    EngineMove chosen;
    choose_engine_move(chess, &limits, true, false, &chosen);
    if (chosen.stopped_by == CMDT_CANCEL || chosen.move == NULLMOVE) {
        // The waiting command is handled next; the engine plays no side.
        chess->engine_side = NO_SIDE;
        return;
    }
    play_engine_move(chess, &chosen, now_ms() - t0);
}

// Whether the engine should now ponder: with pondering on and allowed (an
// interface plays the game), right after its own move, in a game that goes
// on, with a reply to expect.
static bool should_ponder(const Chess* chess) {
    return chess->ponder_due && chess->ponder_on && chess->ponder_allowed && !chess->analyzing && !chess->game_over &&
           chess->engine_side != NO_SIDE && chess->board.side != chess->engine_side &&
           chess->expected_reply != NULLMOVE;
}

// Searches the position after the expected reply on a copy of the game,
// without a time limit, while the input is read as during any search. When
// the opponent plays that reply, the xboard handler makes it on the game
// board and sets the time limits from that moment (a ponder hit): the
// search goes on as the engine's own and its move is played here. Any other
// line that stops a search abandons it and is carried out next.
static void ponder(Chess* chess) {
    static Board root;
    chess->ponder_due = false;
    copy_board(&root, &chess->board);
    make_move(&root, chess->expected_reply);
    MoveList list;
    gen_moves(&root, &list);
    if (list.nmoves == 0 || root.ply >= MAX_RECORDS - 2) return;   // the reply would end the game

    report_game_event(chess, REPORT_PONDERING, &chess->board, chess->expected_reply);
    chess->ponder_move = chess->expected_reply;
    chess->pondering = 1;
    const SearchLimits limits = game_search_limits(chess);
    const int64_t start = now_ms();
    const SearchResult* result = &chess->result;
    run_game_search(chess, &root, &limits);
    // A ponder hit has cleared the flag.
    const bool hit = chess->pondering == 0;
    chess->pondering = 0;
    chess->ponder_move = NULLMOVE;
    if (!hit || chess->game_over) return;
    if (result->stopped_by == CMDT_CANCEL) {
        // A command after the hit abandoned the search; it is handled next.
        chess->engine_side = NO_SIDE;
        return;
    }
    // The hit made the game board the search's root: its move is the engine's.
    chess->last_move_from_book = 0;
    if (result->move == NULLMOVE || chess->board.side != chess->engine_side) return;
    const int score = root.side == BLACK ? -result->score : result->score;
    const EngineMove chosen = {result->move, score, false, 0, NULLMOVE};
    play_engine_move(chess, &chosen, now_ms() - start);
}

void ponder_hit(Chess* chess) {
    ASSERT(chess != NULL);
    ASSERT(chess->pondering);
    report_game_event(chess, REPORT_PONDER_HIT, &chess->board, chess->ponder_move);
    chess->pondering = 0;
    // From now on the search is the engine's own move.
    chess->thinking_on_move = true;
    SearchControl* control = chess->search_control;
    if (control == nullptr) return;
    // The engine's clock runs from now.
    replan_after_ponder_hit(&control->clock, &chess->tc, chess->last_move_from_book != 0, game_ply(&chess->board) / 2,
                            now_ms());
    // The reply ended the game: nothing is left to search.
    if (chess->game_over) control->stop = CMDT_CANCEL;
}

void game_loop(Chess* chess) {
    ASSERT(chess != NULL);
    for (;;) {
        if (chess->board.side == chess->engine_side && !chess->game_over) {
            engine_move(chess);
            end_thinking_on_move(chess);
            continue;
        }
        if (!should_ponder(chess)) {
            chess->ponder_due = false;
        } else if (!input_pending(chess)) {
            ponder(chess);
            end_thinking_on_move(chess);
            continue;
        }
        // A line kept from the search that has just ended (the "?" that made
        // the engine move) is carried out before any pondering: the ponder
        // search would read past it, and it would then be carried out in
        // place of the line after it, twice.
        if (input_command(chess) != 0) return;
    }
}

void analyze_loop(Chess* chess) {
    ASSERT(chess != NULL);
    chess->engine_side = NO_SIDE;
    while (chess->analyzing) {
        if (!chess->game_over) {
            const SearchLimits limits = game_search_limits(chess);
            run_game_search(chess, &chess->board, &limits);
        }
        // The command that stopped the analysis, or the next ones when it
        // finished on its own (the same position is not searched again);
        // then the analysis starts again on what the command leaves, unless
        // the game is over. A command carried out while a search goes on
        // (a ping, ".", a hint, a move that cannot be played) changes
        // nothing the analysis shows, so a finished analysis waits on after
        // it. "quit" (which may have ended analyze mode during the search
        // already) and the end of input leave analyze mode; the caller then
        // ends the program.
        while (chess->analyzing) {
            if (input_command(chess) != 0 || input_ended(chess)) {
                chess->analyzing = 0;
                break;
            }
            const int action = chess->last_command_action;
            if (!chess->game_over && action != CMDT_EXECUTE && action != CMDT_NO_INPUT) break;
        }
    }
}

// ------------------------------------------------------------------------
// Game log and PGN record.

// The comment each engine move of the game carries in the record, by the
// ply of the position before it (empty for the interface's moves). A move
// taken back and played again overwrites its ply's entry.
static constexpr int COMMENT_SIZE = 16;   // " {-300.00}" and the like
static char move_comments[MAX_RECORDS][COMMENT_SIZE];

static void log_move(const Board* board, const char* str_move, const char* comment) {
    FILE* fp = log_file_open(&game_log);
    if (fp == nullptr) return;
    if (board->side == WHITE) fprintf(fp, "\n%d.", fullmove_number(board));
    fprintf(fp, " %s", str_move);
    fputs(comment, fp);
    log_file_close(&game_log, fp);
}

void log_engine_move(Chess* chess, const char* str_move, int score, int book) {
    const Board* board = chess != nullptr ? &chess->board : nullptr;
    ASSERT(board != NULL);
    ASSERT(str_move != NULL);
    char* comment = move_comments[board->ply];
    if (book) {
        copy_string(comment, " {book}", COMMENT_SIZE);
    } else if (score > 0) {
        snprintf(comment, COMMENT_SIZE, " {+%.2f}", score * 0.01);
    } else {
        snprintf(comment, COMMENT_SIZE, " {%.2f}", score * 0.01);
    }
    if (!logging_on()) return;
    log_move(board, str_move, comment);
}

void log_user_move(Chess* chess, const char* str_move) {
    const Board* board = chess != nullptr ? &chess->board : nullptr;
    ASSERT(board != NULL);
    ASSERT(str_move != NULL);
    move_comments[board->ply][0] = '\0';
    if (!logging_on()) return;
    log_move(board, str_move, "");
}

void pgn_date(char* date) {
    ASSERT(date != NULL);
    time_t now = std::time(nullptr);
    struct tm local;
    if (now == (time_t)-1 || localtime_r(&now, &local) == nullptr) {
        error_msg_errno("Couldn't get local time");
        // The PGN form of an unknown date.
        copy_string(date, "????.??.??", TEXT_SIZE);
        return;
    }
    strftime(date, TEXT_SIZE, "%Y.%m.%d", &local);
}

// Writes a tag with its value quoted as PGN asks: a quote or a backslash in
// the value is escaped with a backslash.
static void write_tag(FILE* pgn, const char* name, const char* value) {
    fprintf(pgn, "[%s \"", name);
    for (const char* c = value; *c; c++) {
        if (*c == '"' || *c == '\\') fputc('\\', pgn);
        fputc(*c, pgn);
    }
    fprintf(pgn, "\"]\n");
}

// The four results a PGN record may end with; any other text is written as
// "*" (unknown), so that the record still reads.
static const char* pgn_result(const char* result) {
    for (const char* r : {"1-0", "0-1", "1/2-1/2", "*"}) {
        if (std::strcmp(result, r) == 0) return r;
    }
    return "*";
}

// Copies the game board and takes back every move of the game: the record
// of a position set up from FEN, and the cleared records below it, hold no
// move.
static void rewind_to_first_position(Board* replay, const Board* game) {
    copy_board(replay, game);
    while (replay->ply > 0 && replay->posp->move != NULLMOVE) unmake_move(replay);
}

// The moves of the game, played forward on `replay` from the game's first
// position, in the game log's style: a move number before each White move
// (and "N..." before a first move of Black's), each move in SAN with the
// comment of an engine move. They come from the board's record stack, so
// moves taken back are not among them.
static void write_move_text(FILE* pgn, const Board* game, Board* replay) {
    const int first = replay->ply;
    char san[TEXT_SIZE];
    for (int ply = first; ply < game->ply; ply++) {
        const Move move = game->pos[ply + 1].move;
        if (replay->side == WHITE) {
            fprintf(pgn, "\n%d.", fullmove_number(replay));
        } else if (ply == first) {
            fprintf(pgn, "\n%d...", fullmove_number(replay));
        }
        move_to_san(san, replay, move);
        fprintf(pgn, " %s%s", san, move_comments[ply]);
        make_move(replay, move);
    }
}

void write_pgn(const Board* board, const char* result, const char* wname, const char* bname) {
    ASSERT(board != NULL);
    ASSERT(result != NULL);
    ASSERT(wname != NULL);
    ASSERT(bname != NULL);
    FILE* pgn = log_file_open(&game_records);
    if (pgn == nullptr) return;
    const char* ending = pgn_result(result);
    char date[TEXT_SIZE];
    pgn_date(date);
    write_tag(pgn, "Event", "?");
    write_tag(pgn, "Site", "?");
    write_tag(pgn, "Date", date);
    write_tag(pgn, "Round", "?");
    write_tag(pgn, "White", wname);
    write_tag(pgn, "Black", bname);
    write_tag(pgn, "Result", ending);
    // A game that did not begin in the standard start position names its
    // first position, as a reader needs it to replay the moves; a Chess960
    // game always does, after the tag that names the game.
    static Board replay;   // about 45 KB, kept off the stack
    rewind_to_first_position(&replay, board);
    char fen[TEXT_SIZE];
    board_to_fen(&replay, fen);
    if (replay.chess960) write_tag(pgn, "Variant", "Chess960");
    if (replay.chess960 || std::strcmp(fen, START_FEN) != 0) {
        write_tag(pgn, "SetUp", "1");
        write_tag(pgn, "FEN", fen);
    }
    // The empty line between the tags and the move text: the line feed of
    // the first move number, or one of its own in a game without moves.
    if (replay.ply == board->ply) fputc('\n', pgn);
    write_move_text(pgn, board, &replay);
    fprintf(pgn, " %s\n\n\n", ending);
    log_file_close(&game_records, pgn);
}
