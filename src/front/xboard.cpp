// The xboard (winboard) protocol, version 2: a handler for each command, the
// table that holds them, the lookup that the in-search input classification
// shares, and the dispatch of a command line to its handler.
//
// Lines may be of any length; a value longer than the setting it goes to
// holds (a path, a name) is refused with an "Error (...)" line, never cut.
// A number is a whole decimal (seconds may have a fraction): a word that is
// no number gets "Error (invalid value): ..." and changes nothing, and
// during the engine's own search it is answered at once, the search going
// on.
#include "front/xboard.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "eval/eval.h"
#include "base/options.h"
#include "base/settings.h"
#include "base/util.h"
#include "game/game.h"
#include "front/book_output.h"
#include "front/option_actions.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/timeman.h"

static const char MODULE[] = "xboard";

// Room for an option feature's text: the name, the type and a path.
static constexpr int OPTION_FEATURE_SIZE = 2 * TEXT_SIZE;

// Set when "quit" ended analyze mode, so that the "analyze" command can pass
// the quit on once the analyze loop has returned.
static int quit_from_analyze = 0;

// ------------------------------------------------------------------------
// Reading numbers. Interfaces send plain decimals; anything out of range is
// clamped so that no arithmetic below can overflow.

// Decimal integer at the start of the text (leading blanks skipped), 0 when
// there are no digits, held within the int range: the handshake's version,
// read as leniently as the interfaces write it.
static long long read_leading_integer(const char* text) {
    long long v = 0;
    if (text != nullptr) scan_integer(text, &v);
    return clamp_to_int(v);
}

// The whole text (blanks around it allowed) as a decimal integer held
// within the int range; false for any other text, a missing one included.
static bool read_int_value(const char* text, int* value) {
    long long v;
    if (text == nullptr || !parse_integer(text, &v)) return false;
    *value = clamp_to_int(v);
    return true;
}

// The whole text as seconds, a decimal number with an optional fraction
// ("0.1", "5"), in milliseconds held within the int range; false for any
// other text.
static bool read_seconds_value(const char* text, int* ms) {
    long long v;
    if (text == nullptr || !parse_seconds_ms(text, &v)) return false;
    *ms = clamp_to_int(v);
    return true;
}

// ------------------------------------------------------------------------

// Copies the line into buf (`size` bytes; a longer line is cut, which
// leaves its first word whole for the lookups) and splits off its command
// word; *args is the text after the word and the one blank that ends it.
// Null when the line holds no word.
static char* split_command(const char* line, char* buf, int size, char** args) {
    copy_string(buf, line, size);
    char* cursor = buf;
    char* word = next_token(buf, " ", &cursor);
    *args = cursor;
    return word;
}

// The most of a command an error line repeats: a line of any length is not
// sent back whole.
static constexpr int ECHO_CHARS = TEXT_SIZE - 1;

// "Error (KIND): COMMAND" with the words of the command as they came (the
// command word and its argument text; empty ones left out), a command
// longer than ECHO_CHARS cut with "..." behind it.
static void print_command_error(const char* kind, std::initializer_list<const char*> parts) {
    std::printf("Error (%s): ", kind);
    size_t room = ECHO_CHARS;
    bool first = true, cut = false;
    for (const char* part : parts) {
        if (part == nullptr || part[0] == '\0') continue;
        if (!first) {
            if (room == 0) {
                cut = true;
                break;
            }
            std::putchar(' ');
            room--;
        }
        first = false;
        const size_t length = std::strlen(part);
        const size_t shown = std::min(length, room);
        std::printf("%.*s", static_cast<int>(shown), part);
        room -= shown;
        if (shown < length) {
            cut = true;
            break;
        }
    }
    std::printf("%s\n", cut ? "..." : "");
}

// Moves of the game that can be taken back: those made since the game's
// first position (the record of a position set up from FEN, and the cleared
// records below it, hold no move).
static int moves_to_take_back(const Board* board, int wanted) {
    int n = 0;
    while (n < wanted && board->ply - n > 0 && board->pos[board->ply - n].move != NULLMOVE) n++;
    return n;
}

// ------------------------------------------------------------------------
// Options.

// xboard's type word of a string, by what its text names.
static const char* string_type_word(const OptionRow* row) {
    switch (row->text_kind) {
    case OPTION_TEXT_FILE: return "-file";
    case OPTION_TEXT_DIRECTORY: return "-path";
    default: return "-string";
    }
}

void xboard_option_feature(const OptionRow* row, char* buf, int size) {
    ASSERT(row != NULL && row->name != NULL);
    ASSERT(buf != NULL && size > 0);
    char value[TEXT_SIZE];
    option_value_text(row, FROM_XBOARD, value, TEXT_SIZE);
    const size_t room = static_cast<size_t>(size);
    switch (row->type) {
    case OPTION_SPIN: std::snprintf(buf, room, "%s -spin %s %lld %lld", row->name, value, row->min, row->max); break;
    case OPTION_CHECK: std::snprintf(buf, room, "%s -check %s", row->name, value); break;
    case OPTION_COMBO: {
        // The words between "///", the current one starred.
        std::snprintf(buf, room, "%s -combo", row->name);
        const long long current = option_number(row);
        for (int i = 0; row->words[i] != nullptr; i++) {
            if (i > 0) append_string(buf, " ///", size);
            append_string(buf, i == current ? " *" : " ", size);
            append_string(buf, row->words[i], size);
        }
        break;
    }
    case OPTION_STRING: std::snprintf(buf, room, "%s %s %s", row->name, string_type_word(row), value); break;
    default: std::snprintf(buf, room, "%s -button", row->name); break;
    }
}

// What a change of option came to, in xboard's terms: news as a comment
// line; a change that does not work as asked, or a value the engine cannot
// take, told to the user (xboard shows both in a dialog; an "Error" line,
// for a command the engine cannot read, it only logs).
static void print_option_note(const OptionNote* note) {
    switch (note->kind) {
    case OPTION_NOTE_INFO: printf("# %s\n", note->text); break;
    case OPTION_NOTE_WARNING: printf("telluser %s\n", note->text); break;
    case OPTION_NOTE_REFUSED: printf("tellusererror %s\n", note->text); break;
    default: break;
    }
}

void xboard_warning(const char* text) {
    ASSERT(text != NULL);
    printf("telluser %s\n", text);
}

// The error of a value the row cannot take, or none (false).
static bool value_refused(OptionRead read, const char* word, const char* args) {
    if (read == OPTION_READ_INVALID) {
        print_command_error("invalid value", {word, args});
    } else if (read == OPTION_READ_TOO_LONG) {
        print_command_error("value too long", {word, args});
    } else {
        return false;
    }
    return true;
}

// Reads the value's text for the row and carries the change out as every
// protocol does; a value the row cannot read (or hold) is the command's
// error, repeating the command `word` `args` as it came.
static void set_option(Chess* chess, const OptionRow* row, const char* text, const char* word, const char* args) {
    OptionValue value;
    if (value_refused(option_read(row, text, FROM_XBOARD, &value), word, args)) return;
    OptionNote note;
    option_apply(chess, row, &value, &note);
    print_option_note(&note);
}

// "option NAME=VALUE", or "option NAME" for a button: the option shown to
// xboard under that name (in any case) takes the value. The value is all
// the text after the first "=", blanks included. The name and the value
// are cut out of a copy; the errors repeat the command as it came.
static int cmd_option(Chess* chess, char* args) {
    char* work = strdup(args);
    if (work == nullptr) {
        print_command_error("out of memory", {"option", args});
        return 0;
    }
    char* value = std::strchr(work, '=');
    if (value != nullptr) *value++ = '\0';
    char* name = work;
    while (*name == ' ') name++;
    for (char* end = name + std::strlen(name); end > name && end[-1] == ' ';) *--end = '\0';
    const OptionRow* row = name[0] != '\0' ? option_by_name(name, OPTION_IN_XBOARD) : nullptr;
    if (name[0] == '\0') {
        print_command_error("option name needed", {"option", args});
    } else if (row == nullptr) {
        print_command_error("unknown option", {"option", args});
    } else {
        set_option(chess, row, value, "option", args);
    }
    std::free(work);
    return 0;
}

// "cores N": the search threads from the next search on, 1 to the most the
// table allows (a number beyond is held at the nearer bound). Once the
// interface sends it, it stands in for tovrik.conf's search_threads.
static int cmd_cores(Chess* chess, char* args) {
    set_option(chess, &option_rows[OPTION_THREADS], args, "cores", args);
    return 0;
}

// ------------------------------------------------------------------------
// The handshake.

static int cmd_xboard(Chess* chess, char*) {
    chess->xboard_on = 0;
    printf("Xboard mode disabled.\n");
    return 0;
}

// The features, then one option feature for each option shown to xboard,
// then done=1: an interface reads features until done=1 (or a time-out),
// so every option reaches its settings dialog before the game starts.
static int cmd_protover(Chess* chess, char* args) {
    if (read_leading_integer(args) < 2) {
        chess->xboard_on = 0;
        printf("Xboard protocol 2 or newer is needed.\n");
        return 0;
    }
    printf(
        "feature myname=\"%s\" ping=1 setboard=1 playother=1 san=0 usermove=0 time=1 "
        "draw=0 variants=\"normal,fischerandom\" colors=0 sigint=0 sigterm=0 reuse=0 analyze=1 ics=0 "
        "name=1 pause=0 nps=0 debug=0 memory=1 smp=1 egt=\"scorpio\"\n",
        INTERFACE_NAME.data());
    for (const OptionRow& row : option_rows) {
        if ((row.shown & OPTION_IN_XBOARD) == 0) continue;
        char text[OPTION_FEATURE_SIZE];
        xboard_option_feature(&row, text, OPTION_FEATURE_SIZE);
        printf("feature option=\"%s\"\n", text);
    }
    printf("feature done=1\n");
    return 0;
}

// Commands accepted with nothing to do: the interface's answers to the
// features, the opponent's clock, "computer", "random" (the engine's play
// has no random element to switch) and "?", which acts through its search
// action and finds no search to hurry once it is carried out.
static int cmd_accept(Chess*, char*) {
    return 0;
}

// ------------------------------------------------------------------------
// Time and depth.

// The session's time of "level": whole minutes, or minutes and seconds
// ("m:s", a missing side of the colon reading as 0). The text is cut at
// its colon.
static bool read_level_base(char* text, int* ms) {
    static constexpr long long MS_PER_MINUTE = 60000, MS_PER_SECOND = 1000;
    int minutes = 0, seconds = 0;
    char* colon = std::strchr(text, ':');
    if (colon == nullptr) {
        if (!read_int_value(text, &minutes)) return false;
    } else {
        *colon = '\0';
        if (text[0] != '\0' && !read_int_value(text, &minutes)) return false;
        if (colon[1] != '\0' && !read_int_value(colon + 1, &seconds)) return false;
    }
    *ms = clamp_to_int(minutes * MS_PER_MINUTE + seconds * MS_PER_SECOND);
    return true;
}

// The words of "level MPS BASE INC" as far as they are there: each must
// read; words missing at the end are the command's to report.
struct LevelWords {
    int count;
    int moves_per_session;
    int base_ms;
    int increment_ms;
};

static bool read_level(char* args, LevelWords* w) {
    char* cursor = args;
    char* words[3];
    w->count = 0;
    while (w->count < 3 && (words[w->count] = next_token(w->count == 0 ? args : nullptr, " ", &cursor)) != nullptr) {
        w->count++;
    }
    return (w->count < 1 || read_int_value(words[0], &w->moves_per_session)) &&
           (w->count < 2 || read_level_base(words[1], &w->base_ms)) &&
           (w->count < 3 || read_seconds_value(words[2], &w->increment_ms));
}

// A depth of "sd": at least 1; one deeper than any search goes is held at
// the deepest.
static bool read_depth(const char* args, int* depth) {
    if (!read_int_value(args, depth) || *depth < 1) return false;
    if (*depth > MAX_SEARCH_PLY) *depth = MAX_SEARCH_PLY;
    return true;
}

// "level MPS BASE INC". A word that is no number changes nothing: the
// whole command is refused (its words are read from the text itself, so the
// error repeats a copy). Fields set before a missing word keep their new
// values.
static int cmd_level(Chess* chess, char* args) {
    char* original = strdup(args);
    LevelWords w;
    const bool readable = read_level(args, &w);
    if (!readable) print_command_error("invalid value", {"level", original != nullptr ? original : ""});
    std::free(original);
    if (!readable) return 0;
    if (w.count < 1) {
        printf("MOVES_PER_TC parameter is needed.\n");
        return 0;
    }
    set_level(&chess->tc, w.moves_per_session, w.count >= 2 ? &w.base_ms : nullptr,
              w.count >= 3 ? &w.increment_ms : nullptr);
    if (w.count < 2) {
        printf("TIME_PER_TC parameter is needed.\n");
    } else if (w.count < 3) {
        printf("TIME_INCREMENT parameter is needed.\n");
    }
    return 0;
}

static int cmd_st(Chess* chess, char* args) {
    int ms;
    if (!read_seconds_value(args, &ms)) {
        print_command_error("invalid value", {"st", args});
        return 0;
    }
    // Interfaces send "time" before every move under "st" too: that clock
    // may cut a move short, but never gives it more than this time.
    set_fixed_time_less_margin(&chess->tc, ms);
    return 0;
}

static int cmd_sd(Chess* chess, char* args) {
    int depth;
    if (!read_depth(args, &depth)) {
        print_command_error("invalid value", {"sd", args});
        return 0;
    }
    chess->depth_limit = depth;
    return 0;
}

static int cmd_time(Chess* chess, char* args) {
    // Centiseconds, held at the largest int when the number is larger still;
    // the time share clamps what its 32 bits cannot plan for.
    int cs;
    if (!read_int_value(args, &cs)) {
        print_command_error("invalid value", {"time", args});
        return 0;
    }
    set_clock_left(&chess->tc, cs, now_ms());
    return 0;
}

// ------------------------------------------------------------------------
// Game control.

// "new" is a game of standard chess: another variant is chosen after it.
static int cmd_new(Chess* chess, char*) {
    settings.chess960 = 0;
    new_game(chess, START_FEN, BLACK);
    // A new game starts with an empty table.
    hash_clear_begin();
    return 0;
}

// "variant fischerandom" makes the game a Chess960 one, "variant normal"
// standard chess again; the start position is set up for the variant with
// the engine's side kept. In Chess960 the interface sends the game's own
// start position by "setboard" next, and castling travels as O-O and O-O-O.
static int cmd_variant(Chess* chess, char* args) {
    char* cursor = args;
    char* name = next_token(args, " ", &cursor);
    if (name == nullptr) {
        printf("Error (variant name needed): variant\n");
        return 0;
    }
    if (std::strcmp(name, "fischerandom") == 0) {
        settings.chess960 = 1;
    } else if (std::strcmp(name, "normal") == 0) {
        settings.chess960 = 0;
    } else {
        printf("Error (unsupported variant): variant %s\n", name);
        return 0;
    }
    new_game(chess, START_FEN, chess->engine_side);
    return 0;
}

static int cmd_quit(Chess*, char*) {
    return -1;
}

static int cmd_force(Chess* chess, char*) {
    chess->engine_side = NO_SIDE;
    return 0;
}

static int cmd_go(Chess* chess, char*) {
    chess->engine_side = chess->board.side;
    return 0;
}

static int cmd_playother(Chess* chess, char*) {
    chess->engine_side = chess->board.side == WHITE ? BLACK : WHITE;
    return 0;
}

// A name longer than the record's room is refused rather than cut.
static int cmd_name(Chess* chess, char* args) {
    if (std::strlen(args) >= sizeof chess->opponent_name) {
        print_command_error("name too long", {"name", args});
        return 0;
    }
    copy_string(chess->opponent_name, args, TEXT_SIZE);
    return 0;
}

static int cmd_result(Chess* chess, char* args) {
    char* cursor = args;
    char* result = next_token(args, " ", &cursor);
    if (result == nullptr) {
        printf("A result string is needed.\n");
        return 0;
    }
    if (chess->engine_side == WHITE) {
        write_pgn(&chess->board, result, PROGRAM_NAME, chess->opponent_name);
    } else {
        write_pgn(&chess->board, result, chess->opponent_name, PROGRAM_NAME);
    }
    chess->game_over = 1;

    int winner = -1;
    if (std::strcmp(result, "1-0") == 0) {
        winner = WHITE;
    } else if (std::strcmp(result, "0-1") == 0) {
        winner = BLACK;
    } else if (std::strcmp(result, "1/2-1/2") != 0) {
        printf("Invalid result string: %s\n", result);
    }
    if (winner < 0) return 0;
    bool engine_lost =
        (winner == BLACK && chess->engine_side == WHITE) || (winner == WHITE && chess->engine_side != WHITE);
    if (engine_lost) book_learn(&chess->board, winner, &chess->book_root);
    return 0;
}

static int cmd_setboard(Chess* chess, char* args) {
    if (*args == '\0') {
        printf("A valid FEN string is needed.\n");
    } else {
        if (new_game(chess, args, NO_SIDE) != 0) printf("Invalid FEN string: %s\n", args);
    }
    return 0;
}

static void take_back(Chess* chess, int count) {
    if (moves_to_take_back(&chess->board, count) < count) return;
    for (int i = 0; i < count; i++) unmake_move(&chess->board);
    chess->game_over = 0;
}

static int cmd_undo(Chess* chess, char*) {
    take_back(chess, 1);
    return 0;
}

static int cmd_remove(Chess* chess, char*) {
    take_back(chess, 2);
    return 0;
}

// A move word of the board: coordinates, or a castling word ("O-O", as
// xboard writes castling in Chess960 and SAN in any game, also "0-0",
// "o-o-o" and with a check mark) in either variant.
static Move read_move(Board* board, const char* word) {
    const int wing = castling_word_wing(word);
    return wing >= 0 ? castling_move(board, wing) : str_to_move(board, word);
}

static int cmd_move(Chess* chess, char* word) {
    Board* board = &chess->board;
    Move move = read_move(board, word);
    if (move == MOVE_ERROR) {
        print_command_error("unknown command", {word, ""});
        return 0;
    }
    if (chess->game_over) {
        printf("Error (the game is over, move rejected)\n");
        return 0;
    }
    if (move == NULLMOVE) {
        printf("Illegal move: %s\n", word);
        return 0;
    }
    char san[TEXT_SIZE];
    move_to_san(san, board, move);
    log_user_move(chess, san);
    make_game_move(chess, move);
    // The reply the running ponder search expected: it goes on as the
    // engine's own search.
    if (chess->pondering && move == chess->ponder_move) ponder_hit(chess);
    return 0;
}

// ------------------------------------------------------------------------
// Information.

static void print_pong(const char* number) {
    printf("pong %s\n", number);
}

// The interface pings to learn that the commands before have taken effect:
// the game answers when they have (after the engine's move when it thinks
// on one).
static int cmd_ping(Chess* chess, char* args) {
    char* cursor = args;
    char* number = next_token(args, " ", &cursor);
    if (number == nullptr) {
        printf("A ping number is needed.\n");
    } else {
        sync_point(chess, print_pong, number);
    }
    return 0;
}

// Whether a move can still be tried on the board: making one needs the
// record above the current one, which a game at the end of the record stack
// ("Game too long") no longer has.
static bool room_for_a_move(const Board* board) {
    return board->ply < MAX_RECORDS - 1;
}

static int cmd_hint(Chess* chess, char*) {
    Board* board = &chess->board;
    if (!room_for_a_move(board)) return 0;
    // While pondering, the reply the engine expects.
    Move move = chess->pondering ? chess->ponder_move : NULLMOVE;
    if (move == NULLMOVE && settings.book_mode != BOOK_OFF) move = book_move(board, chess->book_root);
    // A table move may come from another position with a colliding key.
    if (move == NULLMOVE) move = hash_move(board->posp->key);
    if (!is_legal_move(board, move)) return 0;
    char san[TEXT_SIZE];
    move_to_san(san, board, move);
    printf("Hint: %s\n", san);
    return 0;
}

static int cmd_bk(Chess* chess, char*) {
    Board* board = &chess->board;
    // A book that is off says so, wherever the game stands.
    if (settings.book_mode != BOOK_OFF && !room_for_a_move(board)) return 0;
    const BookMoves moves = book_moves(board, chess->book_root);
    print_book_listing(stdout, board, &moves);
    return 0;
}

static int cmd_post(Chess* chess, char*) {
    chess->show_thinking = 1;
    return 0;
}

static int cmd_nopost(Chess* chess, char*) {
    chess->show_thinking = 0;
    return 0;
}

static int cmd_status(Chess* chess, char*) {
    const SearchStatus st = search_status(&chess->thread, now_ms());
    printf("stat01: %d %" PRIu64 " %d %d %d %s\n", (int)(st.elapsed_ms / 10), st.nodes, st.depth, st.root_moves_left,
           st.root_moves, st.root_move);
    return 0;
}

// ------------------------------------------------------------------------
// Resources.

// "memory N": the transposition table and the pawn cache together fit in N
// megabytes (the pawn cache keeps its fixed size).
static int cmd_memory(Chess*, char* args) {
    int given_mb;
    if (!read_int_value(args, &given_mb)) {
        print_command_error("invalid value", {"memory", args});
        return 0;
    }
    long long mb = given_mb;
    if (mb < 1) mb = 1;
    if (mb > MAX_HASH_MB) mb = MAX_HASH_MB;
    const uint64_t pawn_bytes = sizeof(PawnCacheEntry) * PAWN_CACHE_SIZE;
    const uint64_t total = static_cast<uint64_t>(mb) << 20;
    const uint64_t table = total > pawn_bytes ? total - pawn_bytes : 0;
    if (!hash_alloc_begin(table)) {
        error_msg("Not enough memory for tables of %lld MB, using a hash table of %d MB", mb, hash_size_mb());
    }
    return 0;
}

static int cmd_egtpath(Chess*, char* args) {
    char* cursor = args;
    char* type = next_token(args, " ", &cursor);
    if (type == nullptr) {
        printf("Egt type and path are needed.\n");
        return 0;
    }
    if (std::strcmp(type, "scorpio") != 0) {
        printf("Unknown egt type: %s\n", type);
        return 0;
    }
    char* path = next_token(nullptr, " ", &cursor);
    if (path == nullptr) {
        printf("Egt path is needed.\n");
        return 0;
    }
    // A directory longer than the setting holds is refused, not cut.
    OptionValue value;
    if (option_read(&option_rows[OPTION_EGBB_PATH], path, FROM_XBOARD, &value) == OPTION_READ_TOO_LONG) {
        print_command_error("value too long", {"egtpath", type, path});
        return 0;
    }
    set_egbb_path(path);
    return 0;
}

// ------------------------------------------------------------------------
// Pondering.

static int cmd_hard(Chess* chess, char*) {
    chess->ponder_on = 1;
    return 0;
}

static int cmd_easy(Chess* chess, char*) {
    chess->ponder_on = 0;
    // A running ponder search is abandoned.
    if (chess->pondering) stop_game_search(chess, CMDT_CANCEL);
    return 0;
}

// ------------------------------------------------------------------------
// Analyze mode.

// Runs the analyze loop until "exit" (or "quit", or the end of input,
// which end the program once the loop has returned).
static int cmd_analyze(Chess* chess, char*) {
    chess->analyzing = 1;
    quit_from_analyze = 0;
    analyze_loop(chess);
    if (quit_from_analyze || input_ended(chess)) {
        quit_from_analyze = 0;
        return -1;
    }
    return 0;
}

static int cmd_exit(Chess* chess, char*) {
    chess->analyzing = 0;
    return 0;
}

// "quit" while analysing: analyze mode ends, a running search is stopped
// (the command may arrive in the middle of it) and the program ends once
// the analyze loop has returned.
static int quit_analysis(Chess* chess) {
    chess->analyzing = 0;
    stop_game_search(chess, CMDT_CANCEL);
    quit_from_analyze = 1;
    return -1;
}

// ------------------------------------------------------------------------
// The command table.

const XboardCommand xbcmd[] = {
    // clang-format off
    {"xboard",    cmd_xboard,    CMDT_EXECUTE, XBMODE_NORMAL},
    {"protover",  cmd_protover,  CMDT_EXECUTE, XBMODE_NORMAL},
    {"accepted",  cmd_accept,    CMDT_EXECUTE, XBMODE_NORMAL},
    {"rejected",  cmd_accept,    CMDT_EXECUTE, XBMODE_NORMAL},
    {"new",       cmd_new,       CMDT_CANCEL,  XBMODE_BOTH},
    {"quit",      cmd_quit,      CMDT_CANCEL,  XBMODE_NORMAL},
    {"force",     cmd_force,     CMDT_CANCEL,  XBMODE_NORMAL},
    {"go",        cmd_go,        CMDT_CANCEL,  XBMODE_NORMAL},
    {"playother", cmd_playother, CMDT_CANCEL,  XBMODE_NORMAL},
    {"level",     cmd_level,     CMDT_CANCEL,  XBMODE_NORMAL},
    {"st",        cmd_st,        CMDT_CANCEL,  XBMODE_NORMAL},
    {"sd",        cmd_sd,        CMDT_CANCEL,  XBMODE_NORMAL},
    {"time",      cmd_time,      CMDT_EXECUTE, XBMODE_NORMAL},
    {"otim",      cmd_accept,    CMDT_EXECUTE, XBMODE_NORMAL},
    {"?",         cmd_accept,    CMDT_FINISH,  XBMODE_NORMAL},
    {"ping",      cmd_ping,      CMDT_EXECUTE, XBMODE_BOTH},
    {"result",    cmd_result,    CMDT_CANCEL,  XBMODE_NORMAL},
    {"setboard",  cmd_setboard,  CMDT_CANCEL,  XBMODE_BOTH},
    {"variant",   cmd_variant,   CMDT_CANCEL,  XBMODE_NORMAL},
    {"hint",      cmd_hint,      CMDT_EXECUTE, XBMODE_BOTH},
    {"bk",        cmd_bk,        CMDT_EXECUTE, XBMODE_BOTH},
    {"undo",      cmd_undo,      CMDT_CANCEL,  XBMODE_BOTH},
    {"remove",    cmd_remove,    CMDT_CANCEL,  XBMODE_NORMAL},
    {"post",      cmd_post,      CMDT_EXECUTE, XBMODE_NORMAL},
    {"nopost",    cmd_nopost,    CMDT_EXECUTE, XBMODE_NORMAL},
    {"analyze",   cmd_analyze,   CMDT_CANCEL,  XBMODE_NORMAL},
    {"name",      cmd_name,      CMDT_EXECUTE, XBMODE_NORMAL},
    {"computer",  cmd_accept,    CMDT_EXECUTE, XBMODE_NORMAL},
    {"memory",    cmd_memory,    CMDT_CANCEL,  XBMODE_BOTH},
    {"egtpath",   cmd_egtpath,   CMDT_CANCEL,  XBMODE_BOTH},
    {"option",    cmd_option,    CMDT_FINISH,  XBMODE_BOTH},
    {"cores",     cmd_cores,     CMDT_EXECUTE, XBMODE_BOTH},
    {"exit",      cmd_exit,      CMDT_CANCEL,  XBMODE_ANALYZE},
    {".",         cmd_status,    CMDT_EXECUTE, XBMODE_ANALYZE},
    {"hard",      cmd_hard,      CMDT_EXECUTE, XBMODE_BOTH},
    {"easy",      cmd_easy,      CMDT_EXECUTE, XBMODE_BOTH},
    {"random",    cmd_accept,    CMDT_EXECUTE, XBMODE_BOTH},
    {"",          cmd_move,      CMDT_CANCEL,  XBMODE_BOTH},
    // clang-format on
};

const int num_xboard_commands = sizeof xbcmd / sizeof xbcmd[0];

// The row of the moves: the last one, without a word.
static const XboardCommand* const MOVE_ROW = &xbcmd[num_xboard_commands - 1];

// The row of a command word: its own, the move row for a move, or null.
static const XboardCommand* find_command(const char* word) {
    for (const XboardCommand* cmd = xbcmd; cmd != MOVE_ROW; cmd++) {
        if (std::strcmp(word, cmd->name) == 0) return cmd;
    }
    if (is_move_word(word) || castling_word_wing(word) >= 0) return MOVE_ROW;
    return nullptr;
}

const XboardCommand* xboard_lookup(const char* line) {
    ASSERT(line != NULL);
    char buf[TEXT_SIZE];
    char* args;
    const char* word = split_command(line, buf, TEXT_SIZE, &args);
    return word != nullptr ? find_command(word) : nullptr;
}

// Whether the number words of a time or depth command, or of "memory", do
// not read, so that the command will only print its error.
static bool numbers_unreadable(const XboardCommand* cmd, const char* line) {
    const XboardHandler h = cmd->handler;
    if (h != cmd_level && h != cmd_st && h != cmd_sd && h != cmd_memory) return false;
    char* copy = strdup(line);
    if (copy == nullptr) return false;
    char* args = copy;
    next_token(copy, " ", &args);
    int n;
    LevelWords w;
    const bool unreadable = h == cmd_level ? !read_level(args, &w)
                            : h == cmd_st  ? !read_seconds_value(args, &n)
                            : h == cmd_sd  ? !read_depth(args, &n)
                                           : !read_int_value(args, &n);
    std::free(copy);
    return unreadable;
}

// Whether the command belongs to the mode the engine is not in: analyze
// mode has commands of its own and refuses those of the game.
static bool in_other_mode(const Chess* chess, const XboardCommand* cmd) {
    return (chess->analyzing && cmd->mode == XBMODE_NORMAL) || (!chess->analyzing && cmd->mode == XBMODE_ANALYZE);
}

int xboard_search_action(const Chess* chess, const char* line) {
    ASSERT(chess != NULL);
    const XboardCommand* cmd = xboard_lookup(line);
    if (cmd == nullptr || in_other_mode(chess, cmd)) return CMDT_EXECUTE;
    // A command that is refused changes nothing: its error is printed at
    // once and the search goes on, as for an unplayable move.
    if (numbers_unreadable(cmd, line)) return CMDT_EXECUTE;
    if (cmd == MOVE_ROW) {
        char buf[TEXT_SIZE];
        char* args;
        const char* word = split_command(line, buf, TEXT_SIZE, &args);
        Board* board = const_cast<Board*>(&chess->board);
        const Move move = word != nullptr ? read_move(board, word) : MOVE_ERROR;
        // A move that cannot be played on the game board changes nothing:
        // its error is printed at once and the search goes on. An interface
        // (or a user) that sends a move while the engine thinks on its own
        // move must not cost the engine that move.
        if (move == MOVE_ERROR || move == NULLMOVE || chess->game_over) return CMDT_EXECUTE;
        // The expected reply is made at once while the ponder search goes on.
        if (chess->pondering && move == chess->ponder_move) return CMDT_EXECUTE;
    }
    // An analysis has no move to play: a line that would end the search
    // with its move abandons it, and the analysis starts again after it.
    if (chess->analyzing && cmd->search_action == CMDT_FINISH) return CMDT_CANCEL;
    return cmd->search_action;
}

int xboard_end_of_input_action(const Chess* chess) {
    ASSERT(chess != NULL);
    // An analysis and a ponder search have nobody left to show or play
    // their move to: they stop without one.
    if (chess->analyzing || chess->pondering) return CMDT_CANCEL;
    // On the interface's clock the move is played now; a search without
    // any limit would never end.
    if (chess->tc.given || chess->tc.kind == TC_NONE) return CMDT_FINISH;
    // The engine's own time per move and a depth of "sd" are spent as usual.
    return CMDT_NO_INPUT;
}

void xboard_line_lost(const char* start) {
    ASSERT(start != NULL);
    std::printf("Error (line too long to hold in memory): %.*s...\n", ECHO_CHARS, start);
}

int xboard_command(Chess* chess, const char* line) {
    ASSERT(chess != NULL);
    ASSERT(line != NULL);
    // The handlers cut up a copy of the whole line, of any length.
    const size_t size = std::strlen(line) + 1;
    char* buf = static_cast<char*>(std::malloc(size));
    if (buf == nullptr) {
        xboard_line_lost(line);
        return 0;
    }
    std::memcpy(buf, line, size);
    char* cursor = buf;
    char* word = next_token(buf, " ", &cursor);
    char* args = cursor;
    int result = 0;
    const XboardCommand* cmd = word != nullptr ? find_command(word) : nullptr;
    if (word == nullptr) {
        // A line of blanks holds no command.
    } else if (cmd != nullptr && chess->analyzing && cmd->handler == cmd_quit) {
        result = quit_analysis(chess);
    } else if (cmd == nullptr || in_other_mode(chess, cmd)) {
        print_command_error("unknown command", {word, ""});
    } else {
        result = cmd->handler(chess, cmd == MOVE_ROW ? word : args);
    }
    std::free(buf);
    return result;
}
