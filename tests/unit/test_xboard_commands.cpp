// The xboard command handler in-process, on a context of the test's own: the
// search actions and feature texts of the options, the time-control and
// memory commands, the game loop through the input hook, the command table
// and its lookup, and the bitbase loader against a stand-in library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/settings.h"
#include "base/util.h"
#include "egbb/egbb.h"
#include "eval/eval.h"
#include "front/thinking.h"
#include "front/xboard.h"
#include "game/chess.h"
#include "game/game.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/timeman.h"
#include "support/egbb_stand_in.h"
#include "support/helpers.h"
#include "support/test_tables.h"

// How "option" and "cores" lines act when they arrive during a search.
TEST(XboardOptions, SearchActionsOfTheOptionCommands) {
    init_test_tables();
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    init_chess(chess);
    chess->xboard_on = 1;
    struct Case {
        const char* line;
        bool analyzing;
        int action;
    };
    const Case cases[] = {
        // clang-format off
        {"option Clear Hash", false, CMDT_FINISH},        // the move is played, then the option set
        {"option Clear Hash", true, CMDT_CANCEL},         // the analysis starts again after it
        {"option Book File=x.bin", false, CMDT_FINISH},
        {"cores 4", false, CMDT_EXECUTE},                 // from the next search on
        {"cores 4", true, CMDT_EXECUTE},
        {"?", true, CMDT_EXECUTE},                        // no command of analyze mode
        {"memory 64", true, CMDT_CANCEL},
        // clang-format on
    };
    for (const Case& c : cases) {
        chess->analyzing = c.analyzing ? 1 : 0;
        EXPECT_EQ(xboard_search_action(chess, c.line), c.action) << c.line << " " << c.analyzing;
    }
    delete chess;
}

// The text of an option feature for each type: the setting as it is now, a
// spin's range, a combo's words with the current one starred, a string's
// word by what it names.
TEST(XboardOptions, OptionFeatureText) {
    const Settings saved = settings;
    static const char* const MODE_WORDS[] = {"mem", "disk", "off", nullptr};
    const OptionRow combo = {.id = OPTION_BOOK_MODE,
                             .name = "Book Mode",
                             .type = OPTION_COMBO,
                             .max = BOOK_OFF,
                             .default_number = BOOK_MEM,
                             .words = MODE_WORDS,
                             .number = &settings.book_mode};
    const OptionRow plain = {.id = OPTION_BOOK_FILE, .name = "Note", .type = OPTION_STRING, .text = settings.book_file};
    settings.hash_mb = 64;
    settings.book_learning = 0;
    settings.book_mode = BOOK_DISK;
    copy_string(settings.book_file, "my book.bin", TEXT_SIZE);
    copy_string(settings.egbb_dir, "/opt/egbb/", TEXT_SIZE);
    struct Case {
        const OptionRow* row;
        const char* text;
    };
    const Case cases[] = {
        {&option_rows[OPTION_HASH], "Hash -spin 64 1 1048576"},
        {&option_rows[OPTION_CLEAR_HASH], "Clear Hash -button"},
        {&option_rows[OPTION_BOOK_LEARNING], "Book Learning -check 0"},
        {&option_rows[OPTION_BOOK_FILE], "Book File -file my book.bin"},
        {&option_rows[OPTION_EGBB_PATH], "EgbbPath -path /opt/egbb/"},
        {&combo, "Book Mode -combo mem /// *disk /// off"},
        {&plain, "Note -string my book.bin"},
    };
    for (const Case& c : cases) {
        char text[2 * TEXT_SIZE];
        xboard_option_feature(c.row, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    settings = saved;
}

// The time-control commands only store values; checked on a context of the
// test's own. A word that is no number (or no depth) is refused whole: no
// field changes, those before it neither.
TEST(Xboard, TimeControlCommandsStoreTheirValues) {
    const int KEEP = INT_MIN;   // field expected unchanged
    struct Case {
        const char* line;
        int moves, base_ms, increment_ms, depth;
    };
    const Case cases[] = {
        // clang-format off
        {"level 40 5 0", 40, 300000, 0, KEEP},
        {"level 0 2:30 12", 0, 150000, 12000, KEEP},
        {"level 40 5 0.1", 40, 300000, 100, KEEP},
        {"level 0 0:05 0.05", 0, 5000, 50, KEEP},
        {"level 0 3: 1", 0, 180000, 1000, KEEP},
        {"level 0 :30 1", 0, 30000, 1000, KEEP},
        {"level 30", 30, KEEP, KEEP, KEEP},
        {"level 30 1", 30, 60000, KEEP, KEEP},
        {"level 0 99999999999 1", 0, INT_MAX, 1000, KEEP},
        {"st 5", 0, 4800, 4800, KEEP},
        {"st 0.5", 0, 300, 300, KEEP},
        {"st 0", 0, -200, -200, KEEP},
        {"st 99999999999999999999", 0, INT_MAX - 200, INT_MAX - 200, KEEP},
        {"level 40 5 1e3", KEEP, KEEP, KEEP, KEEP},   // plain decimals only: "1e3" is none
        {"level 40 5x 0", KEEP, KEEP, KEEP, KEEP},
        {"level 40 5:30x 0", KEEP, KEEP, KEEP, KEEP},
        {"level 4o 5 0", KEEP, KEEP, KEEP, KEEP},
        {"level 40x", KEEP, KEEP, KEEP, KEEP},
        {"st 5x", KEEP, KEEP, KEEP, KEEP},
        {"st", KEEP, KEEP, KEEP, KEEP},
        {"st 2 3", KEEP, KEEP, KEEP, KEEP},
        {"sd 0", KEEP, KEEP, KEEP, KEEP},
        {"sd -3", KEEP, KEEP, KEEP, KEEP},
        {"sd 5x", KEEP, KEEP, KEEP, KEEP},
        {"sd", KEEP, KEEP, KEEP, KEEP},
        {"sd 0x5", KEEP, KEEP, KEEP, KEEP},
        {"sd  5", KEEP, KEEP, KEEP, 5},
        {"sd 12", KEEP, KEEP, KEEP, 12},
        {"sd 999", KEEP, KEEP, KEEP, MAX_SEARCH_PLY},
        {"sd 99999999999999999999", KEEP, KEEP, KEEP, MAX_SEARCH_PLY},
        // clang-format on
    };
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    chess->xboard_on = 1;
    chess->engine_side = 2;
    for (const Case& c : cases) {
        chess->tc.moves_per_session = chess->tc.base_ms = chess->tc.increment_ms = KEEP;
        chess->depth_limit = KEEP;
        EXPECT_EQ(xboard_command(chess, c.line), 0) << c.line;
        EXPECT_EQ(chess->tc.moves_per_session, c.moves) << c.line;
        EXPECT_EQ(chess->tc.base_ms, c.base_ms) << c.line;
        EXPECT_EQ(chess->tc.increment_ms, c.increment_ms) << c.line;
        EXPECT_EQ(chess->depth_limit, c.depth) << c.line;
    }

    const int64_t REFUSED = -2;   // the clock as it was
    struct ClockCase {
        const char* line;
        int64_t ms_from_now;   // -1: no clock
    };
    const ClockCase clocks[] = {
        {"time 6000", 60000},
        {"time 0", -1},
        {"time -5", -1},
        {"time 5x", REFUSED},
        {"time", REFUSED},
        // a clock too large to hold is the largest one, not no clock
        {"time 2147483647", 21474836470LL},
        {"time 2147483648", 21474836470LL},
        {"time 99999999999", 21474836470LL},
    };
    for (const ClockCase& c : clocks) {
        chess->tc.clock_deadline_ms = 12345;
        int64_t before = now_ms();
        EXPECT_EQ(xboard_command(chess, c.line), 0) << c.line;
        if (c.ms_from_now == REFUSED) {
            EXPECT_EQ(chess->tc.clock_deadline_ms, 12345) << c.line;
        } else if (c.ms_from_now < 0) {
            EXPECT_EQ(chess->tc.clock_deadline_ms, 0) << c.line;
        } else {
            EXPECT_GE(chess->tc.clock_deadline_ms, before + c.ms_from_now) << c.line;
            EXPECT_LE(chess->tc.clock_deadline_ms, now_ms() + c.ms_from_now) << c.line;
        }
    }
    // The largest clock plans a long search, not an instant one.
    xboard_command(chess, "level 40 5 0");
    xboard_command(chess, "time 2147483648");
    chess->analyzing = 0;
    chess->last_move_from_book = 0;
    std::memset(&chess->board, 0, sizeof(Board));
    // The clock of the engine's next search in the game.
    SearchClock clock;
    const auto plan_game_search = [&](int64_t now) {
        const SearchLimits limits = game_search_limits(chess);
        plan_search_clock(&clock, &limits, game_ply(&chess->board) / 2, now);
    };
    const int64_t planned_from = now_ms();
    plan_game_search(planned_from);
    EXPECT_GT(clock.soft_limit, planned_from + 60 * 1000);
    EXPECT_GT(clock.hard_limit, clock.soft_limit);

    // "st" drops a clock time received before.
    chess->tc.clock_deadline_ms = 12345;
    xboard_command(chess, "st 1");
    EXPECT_EQ(chess->tc.clock_deadline_ms, 0);

    // Under "st" a clock sent beside it may shorten the move but never
    // lengthens it, after a book move too; "level" plans from the clock again.
    struct StCase {
        std::vector<const char*> lines;
        int book;
        int64_t soft_ms, hard_ms;   // from now
    };
    const StCase st_cases[] = {
        {{"st 1", "time 30000"}, 0, 800, 800},
        {{"st 1", "time 30000"}, 1, 800, 800},
        {{"time 30000", "st 1"}, 0, 800, 800},
        {{"st 30", "time 150"}, 0, 700, 700},   // 1.5 s less the 0.8 s safety margin
        {{"st 1", "level 40 5 0", "time 30000"}, 0, 7480, 44880},
    };
    for (const StCase& c : st_cases) {
        for (const char* line : c.lines) xboard_command(chess, line);
        chess->last_move_from_book = c.book;
        const int64_t from = now_ms();
        plan_game_search(from);
        const int64_t to = now_ms();
        EXPECT_GE(clock.soft_limit, from + c.soft_ms - 10) << c.lines.back();
        EXPECT_LE(clock.soft_limit, to + c.soft_ms) << c.lines.back();
        EXPECT_GE(clock.hard_limit, from + c.hard_ms - 10) << c.lines.back();
        EXPECT_LE(clock.hard_limit, to + c.hard_ms) << c.lines.back();
    }
    delete chess;
}

// "memory N": the table and the pawn cache together fit in N megabytes; any
// number gives a working table.
TEST(Xboard, MemorySizesTheTable) {
    init_test_tables();
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    init_chess(chess);
    chess->xboard_on = 1;
    const uint64_t pawn_bytes = sizeof(PawnCacheEntry) * PAWN_CACHE_SIZE;
    struct Case {
        const char* line;
        uint64_t entries;
    };
    const Case cases[] = {
        {"memory 64", ((64ULL << 20) - pawn_bytes) / 24},   {"memory 128", ((128ULL << 20) - pawn_bytes) / 24},
        {"memory 1", ((1ULL << 20) - pawn_bytes) / 24},     {"memory 0", ((1ULL << 20) - pawn_bytes) / 24},
        {"memory -5", ((1ULL << 20) - pawn_bytes) / 24},    {"memory", ((1ULL << 20) - pawn_bytes) / 24},
        {"memory 300", ((300ULL << 20) - pawn_bytes) / 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xboard_command(chess, c.line), 0) << c.line;
        EXPECT_EQ(hash_entries(), c.entries) << c.line;
        EXPECT_LE(hash_entries() * HASH_ENTRY_BYTES + pawn_bytes,
                  std::max<uint64_t>(c.entries * 24 + pawn_bytes, 1ULL << 20));
        ASSERT_NE(hash_table, nullptr);
    }
    // Far beyond the machine: a smaller table, and the engine goes on.
    testing::internal::CaptureStderr();
    EXPECT_EQ(xboard_command(chess, "memory 99999999999"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Not enough memory for tables of 1048576 MB, using a hash table of ", 0), 0u) << err;
    EXPECT_GT(hash_entries(), 0u);
    hash_init(DEFAULT_HASH_MB);
    delete chess;
}

// A front end of the test's own: the game loop takes its command lines from
// a script through the input hook and hands them to the xboard handler.
struct ScriptedLines {
    std::vector<std::string> lines;
    size_t next = 0;
    int polls = 0;
};
ScriptedLines* scripted_lines = nullptr;

int scripted_line_hook(Chess* chess, int event) {
    ScriptedLines* s = scripted_lines;
    switch (event) {
    case INPUT_COMMAND:
        if (s->next >= s->lines.size()) return -1;   // the end of the script ends the program
        return xboard_command(chess, s->lines[s->next++].c_str());
    case INPUT_SEARCH: s->polls++; return CMDT_NO_INPUT;
    case INPUT_PENDING: return 0;   // every line is carried out as soon as it is read
    default: return s->next >= s->lines.size() ? 1 : 0;
    }
}

TEST(Xboard, GameLoopReadsThroughTheInputHook) {
    init_test_tables();
    if (hash_table == nullptr) hash_init(DEFAULT_HASH_MB);
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    init_chess(chess);
    chess->xboard_on = 1;
    chess->tc.increment_ms = 600000;
    const int saved_book_mode = settings.book_mode;
    settings.book_mode = BOOK_OFF;
    ScriptedLines script;
    // The quiet opening needs several thousand nodes at depth 4, so the
    // search polls the hook.
    script.lines = {"new", "force", "e2e4", "e7e5", "sd 4", "go", "force"};
    scripted_lines = &script;
    chess->input_hook = scripted_line_hook;
    // The game's events (the engine's move) reach standard output through
    // the front's output hook.
    chess->output_hook = report_output_hook;
    testing::internal::CaptureStdout();
    new_game(chess, START_FEN, BLACK);
    game_loop(chess);
    const std::string out = testing::internal::GetCapturedStdout();
    scripted_lines = nullptr;
    settings.book_mode = saved_book_mode;

    EXPECT_EQ(script.next, script.lines.size());
    EXPECT_GT(script.polls, 0);
    // Two moves of the script and the engine's reply, announced as "move".
    EXPECT_EQ(chess->board.ply, 3);
    Replay replay;
    ASSERT_TRUE(replay.play("e2e4"));
    ASSERT_TRUE(replay.play("e7e5"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("move ([a-h][1-8][a-h][1-8][qrbn]?)\n"))) << out;
    EXPECT_TRUE(replay.play(m[1])) << m[1];
    EXPECT_EQ(replay.board.posp->key, chess->board.posp->key);
    EXPECT_EQ(chess->engine_side, 2);
    delete chess;
}

// The lookup that also classifies lines arriving during a search.
TEST(Xboard, LookupFindsCommandsAndMoves) {
    EXPECT_EQ(num_xboard_commands, 38);
    struct Case {
        const char* line;
        const char* name;   // the row's word ("": the move row), null: no row
    };
    const Case cases[] = {
        // clang-format off
        {"xboard", "xboard"}, {"protover 2", "protover"}, {"new", "new"}, {"quit", "quit"}, {"?", "?"},
        {"ping 3", "ping"}, {"  setboard 8/8/8/8/8/8/8/8 w - -", "setboard"}, {"exit", "exit"}, {".", "."},
        {"hard", "hard"}, {"easy", "easy"}, {"random", "random"}, {"option Clear Hash", "option"},
        {"cores 4", "cores"}, {"variant fischerandom", "variant"}, {"e2e4", ""}, {"e7e8q", ""}, {"O-O", ""},
        {"O-O-O", ""}, {"O-O+", ""}, {"0-0", ""}, {"o-o-o#", ""}, {"O-0", nullptr}, {"O-O-O-O", nullptr},
        {"Quit", nullptr},
        {"new_game", nullptr}, {"", nullptr}, {"   ", nullptr}, {"e9e4", nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        const XboardCommand* cmd = xboard_lookup(c.line);
        if (c.name == nullptr) {
            EXPECT_EQ(cmd, nullptr) << "'" << c.line << "'";
        } else {
            ASSERT_NE(cmd, nullptr) << "'" << c.line << "'";
            EXPECT_STREQ(cmd->name, c.name) << "'" << c.line << "'";
        }
    }
    EXPECT_EQ(xboard_lookup("e2e4"), &xbcmd[num_xboard_commands - 1]);
    EXPECT_EQ(xboard_lookup("?")->search_action, CMDT_FINISH);
    EXPECT_EQ(xboard_lookup("exit")->mode, XBMODE_ANALYZE);
}

// Every row of the table has its handler and a word of its own; only the
// last, the move row, has none.
TEST(Xboard, EveryTableRowHasAHandlerAndItsOwnWord) {
    std::set<std::string> words;
    for (int i = 0; i < num_xboard_commands; i++) {
        const XboardCommand& row = xbcmd[i];
        EXPECT_NE(row.handler, nullptr) << "row " << i;
        EXPECT_EQ(row.name[0] == '\0', i == num_xboard_commands - 1) << "row " << i;
        EXPECT_TRUE(words.insert(row.name).second) << "'" << row.name << "' twice";
    }
}

// ------------------------------------------------------------------------
// The bitbase loader against a stand-in library built for the test: it
// records what it is given and answers what the test asks for.

TEST(Egbb, LoadsTheLibraryAndEncodesTheProbe) {
    std::string dir = make_temp_dir("egbb");
    if (!build_fake_egbb(dir)) GTEST_SKIP() << "no C++ compiler to build the stand-in library";
    init_test_tables();
    Settings saved = settings;
    copy_string(settings.egbb_dir, (dir + "/").c_str(), TEXT_SIZE);
    settings.egbb_load_type = EGBB_5MEN;
    settings.egbb_cache_bytes = 4 << 20;

    ASSERT_EQ(load_egbb(), 1);
    EXPECT_EQ(egbb_loaded, 1);
    EXPECT_EQ(load_egbb(), 0) << "a second load is refused";
    void* lib = dlopen((dir + "/egbbso64.so").c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(std::string((const char*)dlsym(lib, "load_dir")), dir + "/");
    EXPECT_EQ(*(int*)dlsym(lib, "load_cache"), 4 << 20);
    EXPECT_EQ(*(int*)dlsym(lib, "load_type"), EGBB_5MEN);
    int* args = (int*)dlsym(lib, "probe_args");
    int* answer = (int*)dlsym(lib, "probe_answer");

    // Squares from a1 = 0; White's pieces first, lowest square first.
    struct Case {
        const char* fen;
        int args[9];
    };
    const Case cases[] = {
        {"7k/8/8/8/8/8/8/R3K3 w - - 0 1", {0, 4, 63, 3, 0, 0, 0, 0, 0}},
        {"7k/p7/8/8/8/8/8/R3K3 b - - 0 1", {1, 4, 63, 3, 0, 12, 48, 0, 0}},
        {"q6k/8/8/8/8/2N5/1B6/4K3 w - - 0 1", {0, 4, 63, 5, 18, 4, 9, 8, 56}},
        {"k7/8/8/8/8/2r5/6P1/4K3 b - - 0 1", {1, 4, 56, 6, 14, 9, 18, 0, 0}},
    };
    Board board;
    for (const Case& c : cases) {
        ASSERT_EQ(fen_to_board(&board, c.fen), 0) << c.fen;
        *answer = 0;
        int score = 777;
        EXPECT_TRUE(probe_egbb(&board, 3, &score)) << c.fen;
        EXPECT_EQ(score, 0);
        EXPECT_EQ(std::vector<int>(args, args + 9), std::vector<int>(c.args, c.args + 9)) << c.fen;
    }
    // Results from the side to move's view, adjusted by the distance; the
    // widest ones stay short of the mate scores. Any answer beyond the range
    // is unknown (it once reached the mate scores, or overflowed).
    struct Answer {
        int r, ply, score;
        bool known;
    };
    const Answer answers[] = {
        // clang-format off
        {25, 3, 5022, true},        {-25, 3, -5022, true},      {0, 7, 0, true},
        {24743, 1, 29742, true},    {-24743, 1, -29742, true},  {24743, 0, 29743, true},
        {99999, 3, 0, false},       {24744, 1, 0, false},       {-24744, 1, 0, false},
        {25001, 1, 0, false},       {-31000, 1, 0, false},      {99998, 1, 0, false},
        {-99999, 1, 0, false},      {INT_MAX - 4999, 1, 0, false}, {INT_MIN + 4999, 1, 0, false},
        {INT_MAX, 1, 0, false},     {INT_MIN, 1, 0, false},
        // clang-format on
    };
    for (const Answer& a : answers) {
        *answer = a.r;
        int score = 0;
        EXPECT_EQ(probe_egbb(&board, a.ply, &score), a.known) << a.r;
        if (a.known) {
            EXPECT_EQ(score, a.score) << a.r;
        }
    }
    unload_egbb();
    EXPECT_EQ(egbb_loaded, 0);
    int score = 0;
    EXPECT_FALSE(probe_egbb(&board, 0, &score)) << "no probe after unloading";
    dlclose(lib);

    // A directory of 250 characters leaves room for five of the file name.
    std::string long_dir = "/tmp/" + std::string(244, 'x') + "/";
    copy_string(settings.egbb_dir, long_dir.c_str(), TEXT_SIZE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_egbb(), 0);
    // The message itself is cut to the 255 characters of a text buffer.
    std::string message = "Can't load egbb library " + long_dir + "egbbs";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message.substr(0, TEXT_SIZE - 1) + "\n");
    EXPECT_EQ(egbb_loaded, 0);
    settings = saved;
    std::filesystem::remove_all(dir);
}
