// The UCI protocol beside xboard: the handshake and options, positions from
// "position", searches from "go" with their limits, pondering with
// "ponderhit", and "bestmove" exactly once for every "go".
//
// A "go" runs its search inside the command: lines that arrive meanwhile
// reach it through the input hook, classified by uci_search_action.
// "isready" and "ponderhit" are carried out at once; "stop" and every other
// command end the search, its "bestmove" goes out, and the line is carried
// out afterwards. A search that may only end on "stop" ("go infinite",
// "go ponder") and finishes early waits for it.
//
// The clock values fill the time control that xboard's commands fill too
// (the engine's clock as a deadline, its increment, the moves to go); time
// management keeps back the "Move Overhead" that the pipes and the
// interface take.
//
// Lines may be of any length. A "position" with more moves than the game
// record holds is followed to its end: the oldest records, which no
// repetition can reach any more, make room. A line too long to hold leaves
// no stale position to answer for: after a lost "position" every "go" says
// "bestmove 0000" until a position is sent again.
#include "front/uci.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "base/options.h"
#include "base/settings.h"
#include "base/util.h"
#include "game/game.h"
#include "front/option_actions.h"
#include "front/thinking.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/timeman.h"
#include "search/wdl.h"

static const char MODULE[] = "uci";

static constexpr int MAX_MOVES_TO_GO = 1000;
// How long a search that waits for "stop" sleeps between looks at the input.
static constexpr int WAIT_POLL_MS = 2;
// How a string option's default says that it is empty.
static constexpr char EMPTY_STRING[] = "<empty>";

// The state of the "go" being carried out: the words its clock comes from
// (again at "ponderhit", from that moment) and the limits of its search,
// each known as given or not, whatever its value.
struct UciGo {
    bool active;         // a "go" is running (its search or its wait)
    bool infinite;       // "go infinite": only "stop" ends it
    bool has_clock[2];   // wtime / btime given
    long long clock_ms[2];
    long long inc_ms[2];
    int moves_to_go;
    std::optional<long long> movetime_ms;
    SearchLimits limits;
};

static UciGo go_state;

// A "position" line was too long to hold: the interface's position is not
// known until the next "position" or "ucinewgame".
static bool position_lost = false;

// --- reading words ----------------------------------------------------------------

static bool word_is(const char* word, const char* name) {
    return word != nullptr && std::strcmp(word, name) == 0;
}

static void info_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void info_string(const char* format, ...) {
    char text[TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::printf("info string %s\n", text);
}

void uci_warning(const char* text) {
    ASSERT(text != NULL);
    info_string("%s", text);
}

// --- the handshake ------------------------------------------------------------------

// The options of the option table that UCI shows, in the table's order,
// each with its setting as it is now as the default. An empty string shows
// its built-in default, or "<empty>" when that is empty too.
static void print_options() {
    for (const OptionRow& row : option_rows) {
        if ((row.shown & OPTION_IN_UCI) == 0) continue;
        char value[TEXT_SIZE];
        option_value_text(&row, FROM_UCI, value, TEXT_SIZE);
        switch (row.type) {
        case OPTION_SPIN:
            std::printf("option name %s type spin default %s min %lld max %lld\n", row.name, value, row.min, row.max);
            break;
        case OPTION_CHECK: std::printf("option name %s type check default %s\n", row.name, value); break;
        case OPTION_COMBO:
            std::printf("option name %s type combo default %s", row.name, value);
            for (int i = 0; row.words[i] != nullptr; i++) std::printf(" var %s", row.words[i]);
            std::printf("\n");
            break;
        case OPTION_STRING:
            if (value[0] == '\0') {
                copy_string(value, row.default_text[0] != '\0' ? row.default_text : EMPTY_STRING, TEXT_SIZE);
            }
            std::printf("option name %s type string default %s\n", row.name, value);
            break;
        default: std::printf("option name %s type button\n", row.name); break;
        }
    }
}

static void print_handshake() {
    std::printf("id name %s\n", INTERFACE_NAME.data());
    std::printf("id author the %s developers\n", PROGRAM_NAME);
    print_options();
    std::printf("uciok\n");
}

void uci_start(Chess* chess) {
    ASSERT(chess != NULL);
    chess->uci_on = 1;
    chess->xboard_on = 0;
    chess->analyzing = 0;
    // The interface sends every position; the engine moves only on "go".
    chess->engine_side = NO_SIDE;
    chess->show_thinking = 0;
    // The line feed ends the console's prompt, so that the interface reads
    // the handshake from the start of a line.
    std::printf("\n");
    print_handshake();
}

// --- options ------------------------------------------------------------------

// "setoption name N [value V]": the name and the value may hold blanks;
// option names are compared without regard to case.
static int cmd_setoption(Chess* chess, char* args) {
    char* name = std::strstr(args, "name ");
    if (name == nullptr) {
        info_string("setoption needs a name");
        return 0;
    }
    name += 5;
    while (*name == ' ') name++;
    char* value = nullptr;
    char* at = std::strstr(name, " value");
    if (at != nullptr && (at[6] == ' ' || at[6] == '\0')) {
        *at = '\0';
        value = at + 6;
        while (*value == ' ') value++;
    }
    // Trailing blanks belong to neither.
    for (char* end = name + std::strlen(name); end > name && end[-1] == ' ';) *--end = '\0';
    if (value != nullptr) {
        for (char* end = value + std::strlen(value); end > value && end[-1] == ' ';) *--end = '\0';
    }

    const OptionRow* row = option_by_name(name, OPTION_IN_UCI);
    if (row == nullptr) {
        info_string("Unknown option: %s", name);
        return 0;
    }
    // The handshake's word for an empty string, sent back.
    if (row->type == OPTION_STRING && value != nullptr && std::strcmp(value, EMPTY_STRING) == 0) value[0] = '\0';
    OptionValue v;
    const OptionRead read = option_read(row, value, FROM_UCI, &v);
    if (read == OPTION_READ_INVALID) {
        info_string("Invalid value for %s: %s", row->name, value != nullptr ? value : "");
        return 0;
    }
    if (read == OPTION_READ_TOO_LONG) {
        info_string("Value too long for %s (at most %d characters): %s", row->name, TEXT_SIZE - 1, value);
        return 0;
    }
    OptionNote note;
    option_apply(chess, row, &v, &note);
    if (note.kind != OPTION_NOTE_NONE) info_string("%s", note.text);
    return 0;
}

// --- positions ------------------------------------------------------------------

// A game ply from which on the search would not have its full depth of
// records left above the root.
static constexpr int CROWDED_PLY = MAX_RECORDS - 1 - MAX_PLY;

// "position startpos|fen FEN [moves m1 m2 ...]". A FEN that is rejected keeps
// the previous position; the move list stops at the first move that cannot
// be read or is illegal. A game of any length is followed: when the record
// stack fills, the records no repetition can reach are dropped.
static int cmd_position(Chess* chess, char* args) {
    static Board board;   // the position is built apart from the game board
    char* cursor = nullptr;
    char* word = next_token(args, " ", &cursor);
    char fen[TEXT_SIZE];
    // A FEN longer than the room is no FEN: cut, it could read as another.
    bool fits = true;
    if (word_is(word, "startpos")) {
        copy_string(fen, START_FEN, TEXT_SIZE);
        word = next_token(nullptr, " ", &cursor);
    } else if (word_is(word, "fen")) {
        fen[0] = '\0';
        while ((word = next_token(nullptr, " ", &cursor)) != nullptr && !word_is(word, "moves")) {
            if (fen[0] != '\0' && append_string(fen, " ", TEXT_SIZE) >= TEXT_SIZE) fits = false;
            if (append_string(fen, word, TEXT_SIZE) >= TEXT_SIZE) fits = false;
        }
    } else {
        info_string("position needs startpos or fen: the position is unchanged");
        return 0;
    }
    // With UCI_Chess960 every position is a Chess960 one: KQkq name the
    // outermost rooks and castling is the king taking its own rook.
    if (!fits || fen_to_board(&board, fen, settings.chess960 != 0) != 0) {
        info_string("Invalid FEN string: %s (the position is unchanged)", fen);
        return 0;
    }
    if (word_is(word, "moves")) {
        while ((word = next_token(nullptr, " ", &cursor)) != nullptr) {
            if (board.ply >= CROWDED_PLY) drop_unreachable_history(&board);
            const Move m = str_to_move(&board, word);
            if (m == MOVE_ERROR || m == NULLMOVE) {
                info_string("Illegal move: %s (the moves from it on are ignored)", word);
                break;
            }
            make_move(&board, m);
        }
    }
    // The last move may leave the search too few records.
    if (board.ply >= CROWDED_PLY) drop_unreachable_history(&board);
    copy_board(&chess->board, &board);
    chess->game_over = 0;
    chess->engine_side = NO_SIDE;
    position_lost = false;
    return 0;
}

// --- searching ------------------------------------------------------------------

// The clock of the side to move as time management plans it: a fixed time
// for "movetime", a clock with its increment and moves to go, or no limit
// when neither is given; time management keeps the move overhead back.
static void set_go_clock(const UciGo* g, int side, TimeControl* tc) {
    const int overhead = settings.move_overhead_ms;
    if (g->movetime_ms) {
        set_fixed_time_less_overhead(tc, *g->movetime_ms, overhead);
    } else if (g->has_clock[side]) {
        set_clock_less_overhead(tc, g->clock_ms[side], g->inc_ms[side], g->moves_to_go, overhead);
    } else {
        set_no_time_limit(tc);
    }
}

// The limits of one "go" are gone once it is answered.
static void end_go(Chess* chess) {
    chess->pondering = 0;
    go_state = UciGo{};
}

static void print_bestmove(const Chess* chess, Move best, Move reply) {
    if (best == NULLMOVE) {
        std::printf("bestmove 0000\n");
        return;
    }
    char text[TEXT_SIZE];
    interface_move_to_str(chess, &chess->board, best, text);
    if (reply != NULLMOVE) {
        // The reply is a move of the position after `best`, of the other
        // side, whose castling the game board names all the same.
        char reply_text[TEXT_SIZE];
        interface_move_to_str(chess, &chess->board, reply, reply_text);
        std::printf("bestmove %s ponder %s\n", text, reply_text);
    } else {
        std::printf("bestmove %s\n", text);
    }
}

// A search that may end only on "stop" or "ponderhit" has finished early:
// it waits for one of them, answering the lines carried out at once.
static void wait_for_stop(Chess* chess) {
    while (go_state.infinite || chess->pondering) {
        const int action = input_in_search(chess);
        if (action == CMDT_FINISH || action == CMDT_CANCEL) return;
        if (action == CMDT_NO_INPUT) {
            if (input_ended(chess)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(WAIT_POLL_MS));
        }
    }
}

// The words of "go", each with what it sets: a flag, a number (from the
// word after it) or the root moves (the coordinate moves after it).
enum GoWordKind { GO_FLAG, GO_NUMBER, GO_MOVES };
struct GoWord {
    const char* name;
    GoWordKind kind;
    void (*set)(UciGo* go, long long value);   // GO_FLAG and GO_NUMBER
};

static const GoWord GO_WORDS[] = {
    {"infinite", GO_FLAG, [](UciGo* g, long long) { g->infinite = true; }},
    {"ponder", GO_FLAG, [](UciGo* g, long long) { g->limits.ponder = true; }},
    {"searchmoves", GO_MOVES, nullptr},
    {"wtime", GO_NUMBER,
     [](UciGo* g, long long v) {
         g->has_clock[WHITE] = true;
         g->clock_ms[WHITE] = v;
     }},
    {"btime", GO_NUMBER,
     [](UciGo* g, long long v) {
         g->has_clock[BLACK] = true;
         g->clock_ms[BLACK] = v;
     }},
    {"winc", GO_NUMBER, [](UciGo* g, long long v) { g->inc_ms[WHITE] = v; }},
    {"binc", GO_NUMBER, [](UciGo* g, long long v) { g->inc_ms[BLACK] = v; }},
    {"movestogo", GO_NUMBER,
     [](UciGo* g, long long v) {
         g->moves_to_go = v > 0 ? static_cast<int>(std::clamp<long long>(v, 1, MAX_MOVES_TO_GO)) : 0;
     }},
    {"movetime", GO_NUMBER, [](UciGo* g, long long v) { g->movetime_ms = std::clamp<long long>(v, 0, MAX_CLOCK_MS); }},
    {"depth", GO_NUMBER,
     [](UciGo* g, long long v) { g->limits.depth = static_cast<int>(std::clamp<long long>(v, 1, MAX_SEARCH_PLY)); }},
    // No node or mate limit can be below one: "nodes 0" and "mate 0" give
    // none, as an unreadable value does.
    {"nodes", GO_NUMBER,
     [](UciGo* g, long long v) {
         if (v > 0) g->limits.nodes = static_cast<uint64_t>(v);
     }},
    {"mate", GO_NUMBER,
     [](UciGo* g, long long v) {
         if (v > 0) g->limits.mate = static_cast<int>(std::clamp<long long>(v, 1, MAX_PLY / 2));
     }},
};

static const GoWord* find_go_word(const char* word) {
    for (const GoWord& row : GO_WORDS) {
        if (std::strcmp(word, row.name) == 0) return &row;
    }
    return nullptr;
}

// Reads the words of "go" into the go state: the limits every protocol
// gives (engine_search_limits), those the words give and the clock of the
// side to move. Unknown words, and a number word's missing or unreadable
// value, are skipped.
static void read_go(Chess* chess, char* args) {
    UciGo* g = &go_state;
    *g = UciGo{};
    g->limits = engine_search_limits(chess);
    MoveList root_moves;
    root_moves.nmoves = 0;

    char* cursor = nullptr;
    char* word = next_token(args, " ", &cursor);
    while (word != nullptr) {
        const GoWord* row = find_go_word(word);
        if (row != nullptr && row->kind == GO_MOVES) {
            // Coordinate moves up to the next word that is not one.
            while ((word = next_token(nullptr, " ", &cursor)) != nullptr && is_move_word(word)) {
                const Move m = str_to_move(&chess->board, word);
                if (m != NULLMOVE && m != MOVE_ERROR && root_moves.nmoves < 256)
                    root_moves.move[root_moves.nmoves++] = m;
            }
            continue;
        }
        if (row != nullptr && row->kind == GO_NUMBER) {
            long long v = 0;
            char* value = next_token(nullptr, " ", &cursor);
            // A whole decimal word, saturating far beyond any valid value.
            if (value == nullptr || !parse_integer(value, &v)) {
                // Not a number: the key is dropped and the word read again.
                word = value;
                continue;
            }
            row->set(g, v);
        } else if (row != nullptr) {
            row->set(g, 0);
        }
        word = next_token(nullptr, " ", &cursor);
    }
    if (root_moves.nmoves > 0) g->limits.root_moves = root_moves;
    set_go_clock(g, chess->board.side, &g->limits.clock);
}

static int cmd_go(Chess* chess, char* args) {
    read_go(chess, args);
    UciGo* g = &go_state;
    const SearchLimits* limits = &g->limits;
    g->active = true;
    // Pondering runs without a limit until "ponderhit" sets the clock.
    chess->pondering = limits->ponder ? 1 : 0;

    if (position_lost) {
        // No stale position is answered for: no move at all.
        info_string("No position to search: the last one sent was too long to hold; send it again");
        wait_for_stop(chess);
        std::printf("bestmove 0000\n");
        end_go(chess);
        return 0;
    }
    // Book moves serve game play only: a "go" with the engine's clock. An
    // analysis ("infinite", "ponder") and a search with limits of its own
    // (movetime, depth, nodes, mate, searchmoves) always search, whatever
    // the limit's value.
    const bool game_play = !limits->ponder && !g->infinite && limits->clock.kind == TC_CLOCK_INCREMENT &&
                           !g->movetime_ms && !limits->depth && !limits->nodes && !limits->mate && !limits->root_moves;
    EngineMove chosen = {NULLMOVE, 0, false, 0, NULLMOVE};
    MoveList legal;
    gen_moves(&chess->board, &legal);
    if (legal.nmoves == 0) {
        // Mated or stalemated: nothing to search. One line gives the score
        // (a mated side has "mate 0") and with UCI_ShowWDL the result, which
        // is certain, and a search that may end only on "stop" or
        // "ponderhit" still waits for it.
        const bool mated = chess->board.posp->in_check;
        char wdl_text[32] = "";
        if (settings.show_wdl) {
            const Wdl certain = mated ? Wdl{0, 0, WDL_PER_MILLE} : Wdl{0, WDL_PER_MILLE, 0};
            std::snprintf(wdl_text, sizeof wdl_text, " wdl %d %d %d", certain.win, certain.draw, certain.loss);
        }
        std::printf("info depth 0 score %s%s\n", mated ? "mate 0" : "cp 0", wdl_text);
        wait_for_stop(chess);
    } else {
        // After a book move as after a search: the reply the engine expects.
        choose_engine_move(chess, limits, game_play && settings.own_book, true, &chosen);
        // A search that ended by itself answers only after "stop".
        if (!chosen.from_book && chosen.stopped_by == 0) wait_for_stop(chess);
    }
    print_bestmove(chess, chosen.move, chosen.reply);
    end_go(chess);
    return 0;
}

// "ponderhit": the opponent played the expected move; the search goes on as
// the engine's own, with the clock from this moment.
static int cmd_ponderhit(Chess* chess, char*) {
    if (!go_state.active || !chess->pondering) return 0;
    chess->pondering = 0;
    // The search may have ended already and wait for this.
    if (chess->search_control == nullptr) return 0;
    TimeControl clock;
    set_go_clock(&go_state, chess->board.side, &clock);
    replan_after_ponder_hit(&chess->search_control->clock, &clock, chess->last_move_from_book != 0,
                            game_ply(&chess->board) / 2, now_ms());
    return 0;
}

// --- the command loop ------------------------------------------------------------

static int cmd_uci(Chess*, char*) {
    print_handshake();
    return 0;
}

// A table being sized or emptied ("Hash", "Clear Hash", "ucinewgame") is
// ready before the answer: the interface starts its clock after it.
static void print_readyok(const char*) {
    std::printf("readyok\n");
}

// Answered at once, during a search too, once the table is ready.
static int cmd_isready(Chess* chess, char*) {
    sync_point(chess, print_readyok, "");
    return 0;
}

// "debug" and "register" change nothing; "stop" without a running search
// has nothing to stop (during one it ends the search by its search action).
static int cmd_accept(Chess*, char*) {
    return 0;
}

static int cmd_ucinewgame(Chess* chess, char*) {
    new_game(chess, START_FEN, NO_SIDE);
    // A new game starts with an empty table.
    hash_clear_begin();
    position_lost = false;
    return 0;
}

static int cmd_quit(Chess*, char*) {
    return -1;
}

// Carries out a command with the text after its word: -1 when the program
// is to end, 0 otherwise.
using UciHandler = int (*)(Chess* chess, char* args);

// A row of the command table: the word, its handler and the action of the
// line when it arrives during a search (CMDT_EXECUTE: carried out at once;
// CMDT_FINISH: the search ends with its "bestmove" first).
struct UciCommand {
    const char* name;
    UciHandler handler;
    int search_action;
};

static const UciCommand uci_commands[] = {
    // clang-format off
    {"uci",        cmd_uci,        CMDT_EXECUTE},
    {"isready",    cmd_isready,    CMDT_EXECUTE},
    {"debug",      cmd_accept,     CMDT_EXECUTE},
    {"setoption",  cmd_setoption,  CMDT_FINISH},
    {"register",   cmd_accept,     CMDT_EXECUTE},
    {"ucinewgame", cmd_ucinewgame, CMDT_FINISH},
    {"position",   cmd_position,   CMDT_FINISH},
    {"go",         cmd_go,         CMDT_FINISH},
    {"stop",       cmd_accept,     CMDT_FINISH},
    {"ponderhit",  cmd_ponderhit,  CMDT_EXECUTE},
    {"quit",       cmd_quit,       CMDT_FINISH},
    // clang-format on
};

// The row of the first known command word of the line (blank-delimited
// words), with *args at the text after it and the blank that ends it; null
// (and *args null) when the line holds none. The line is left as it is.
static const UciCommand* find_command(const char* line, const char** args) {
    const char* s = line;
    for (;;) {
        while (*s == ' ') s++;
        if (*s == '\0') break;
        const char* end = s;
        while (*end != '\0' && *end != ' ') end++;
        const size_t length = (size_t)(end - s);
        for (const UciCommand& row : uci_commands) {
            if (std::strlen(row.name) == length && std::memcmp(s, row.name, length) == 0) {
                *args = *end == ' ' ? end + 1 : end;
                return &row;
            }
        }
        s = end;
    }
    *args = nullptr;
    return nullptr;
}

int uci_end_of_input_action(const Chess* chess) {
    ASSERT(chess != NULL);
    const UciGo* g = &go_state;
    // No "stop" or "ponderhit" can come any more, and nobody waits for the
    // clock: a search on the opponent's time, one that ends only on "stop"
    // and one on a clock or a fixed time answer now.
    if (chess->pondering || g->infinite || g->limits.clock.given) return CMDT_FINISH;
    // A depth, node or mate limit is a search to its end; without one the
    // search would run until stopped.
    return g->limits.depth || g->limits.nodes || g->limits.mate ? CMDT_NO_INPUT : CMDT_FINISH;
}

int uci_search_action(const Chess* chess, const char* line) {
    ASSERT(chess != NULL);
    ASSERT(line != NULL);
    const char* args;
    const UciCommand* row = find_command(line, &args);
    // A line without a command is skipped at once.
    return row != nullptr ? row->search_action : CMDT_EXECUTE;
}

void uci_line_lost(Chess* chess, const char* start) {
    ASSERT(chess != NULL);
    ASSERT(start != NULL);
    const char* args;
    const UciCommand* row = find_command(start, &args);
    if (row != nullptr && row->handler == cmd_go) {
        // Every "go" is answered, here without the limits it gave.
        info_string("A line too long to hold in memory was dropped: its \"go\" is answered without a move");
        std::printf("bestmove 0000\n");
    } else if (row == nullptr || row->handler == cmd_position) {
        info_string(
            "A line too long to hold in memory was dropped: no position is known until the next "
            "\"position\"");
        position_lost = true;
    } else {
        info_string("A line too long to hold in memory was dropped");
    }
}

int uci_command(Chess* chess, const char* line) {
    ASSERT(chess != NULL);
    ASSERT(line != NULL);
    const char* line_args;
    const UciCommand* row = find_command(line, &line_args);
    if (row == nullptr) return 0;   // unknown words only
    // Commands may arrive during a search: each level has its own copy, of
    // the command and what follows it.
    const size_t length = std::strlen(line_args);
    char* work = static_cast<char*>(std::malloc(length + 1));
    if (work == nullptr) {
        uci_line_lost(chess, line);
        return 0;
    }
    std::memcpy(work, line_args, length + 1);
    const int result = row->handler(chess, work);
    std::free(work);
    return result;
}
