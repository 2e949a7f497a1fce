// The thinking output written from the search's reports: each protocol's
// line for fixed reports, and which reports each protocol shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "board/makemove.h"
#include "front/thinking.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/score.h"
#include "search/timeman.h"
#include "search/wdl.h"
#include "support/test_tables.h"

namespace {

const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A report on `fen` whose line is the coordinate moves of `moves`.
struct FixedReport {
    Board root;
    SearchReport r = {};
    FixedReport(const char* fen, const char* moves) {
        init_test_tables();
        EXPECT_EQ(fen_to_board(&root, fen), 0) << fen;
        Board b;
        copy_board(&b, &root);
        std::istringstream in(moves);
        for (std::string word; in >> word;) {
            const Move m = str_to_move(&b, word.c_str());
            EXPECT_GT(m, MOVE_ERROR) << word;
            r.line.moves[r.line.count++] = m;
            make_move(&b, m);
        }
        r.kind = REPORT_ITERATION;
        r.root = &root;
    }
    std::string text(int style) const {
        char line[REPORT_LINE_SIZE];
        const int len = format_report(&r, style, line, sizeof line);
        EXPECT_EQ(len, static_cast<int>(std::string(line).size()));
        return line;
    }
};

const char ITALIAN[] = "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 f3g5 d7d5 e4d5 f6d5 g5f7";

TEST(ReportFormat, EachProtocolsLine) {
    struct Case {
        const char* what;
        int kind, depth, seldepth, score, bound;
        int multipv;   // the line's rank, 0 in a search of one line
        uint64_t nodes;
        int64_t elapsed;
        int hashfull;
        const char* fen;
        const char* line;
        const char* console;
        const char* xboard;
        const char* uci;
        // The bitbases loaded, and their hits (UCI alone shows them).
        bool bitbases = false;
        uint64_t tb_hits = 0;
    };
    const Case cases[] = {
        {"an iteration", REPORT_ITERATION, 11, 19, 34, BOUND_EXACT, 0, 1234567, 65432, 17, START, ITALIAN,
         "11  +0.34  01:05     1234567  e4 e5 Nf3 Nc6 Bc4 Nf6 Ng5 d5 exd5 Nxd5 Nxf7\n",
         "11 34 6543 1234567 e4 e5 Nf3 Nc6 Bc4 Nf6 Ng5 d5 exd5 Nxd5 Nxf7\n",
         "info depth 11 seldepth 19 score cp 34 nodes 1234567 nps 18867 time 65432 hashfull 17 pv e2e4 e7e5 g1f3 "
         "b8c6 f1c4 g8f6 f3g5 d7d5 e4d5 f6d5 g5f7\n"},
        {"a loss, seldepth below the depth, no time yet", REPORT_ITERATION, 2, 1, -150, BOUND_EXACT, 0, 40, 0, 0, START,
         "g1f3 g8f6", " 2  -1.50  00:00          40  Nf3 Nf6\n", "2 -150 0 40 Nf3 Nf6\n",
         // No speed to tell before the first millisecond.
         "info depth 2 seldepth 2 score cp -150 nodes 40 time 0 hashfull 0 pv g1f3 g8f6\n"},
        {"a mate in 2", REPORT_ITERATION, 4, 6, VAL_INF - 3, BOUND_EXACT, 0, 900, 1000, 1,
         "r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", "e2e8 a8e8 e1e8",
         " 4  +299.97  00:01         900  Re8+ Rxe8 Rxe8#\n", "4 100002 100 900 Re8+ Rxe8 Rxe8#\n",
         "info depth 4 seldepth 6 score mate 2 nodes 900 nps 900 time 1000 hashfull 1 pv e2e8 a8e8 e1e8\n"},
        {"mated in 1", REPORT_ITERATION, 3, 3, 2 - VAL_INF, BOUND_EXACT, 0, 77, 61000, 0,
         "7k/8/6K1/8/8/8/8/R7 b - - 0 1", "h8g8 a1a8", " 3  -299.98  01:01          77  Kg8 Ra8#\n",
         "3 -100001 6100 77 Kg8 Ra8#\n",
         "info depth 3 seldepth 3 score mate -1 nodes 77 nps 1 time 61000 hashfull 0 pv h8g8 a1a8\n"},
        {"mated at the root, no line", REPORT_ITERATION, 1, 0, -VAL_INF, BOUND_EXACT, 0, 1, 5, 0,
         "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "", " 1  -300.00  00:00           1 \n", "1 -100000 0 1\n",
         "info depth 1 seldepth 1 score mate 0 nodes 1 nps 200 time 5 hashfull 0\n"},
        {"a fail-high", REPORT_FAIL_HIGH, 9, 23, 61, BOUND_LOWER, 0, 5000000, 2500, 333, START, "d2d4",
         " 9  +0.61  00:02     5000000  d4\n", "9 61 250 5000000 d4\n",
         "info depth 9 seldepth 23 score cp 61 lowerbound nodes 5000000 nps 2000000 time 2500 hashfull 333 pv d2d4\n"},
        {"an upper bound", REPORT_ITERATION, 9, 23, -5, BOUND_UPPER, 0, 10, 2500, 3, START, "d2d4",
         " 9  -0.05  00:02          10  d4\n", "9 -5 250 10 d4\n",
         "info depth 9 seldepth 23 score cp -5 upperbound nodes 10 nps 4 time 2500 hashfull 3 pv d2d4\n"},
        // Several lines: UCI gives the rank, xboard and the console a line each as they always do.
        {"the second of several lines", REPORT_ITERATION, 7, 12, 20, BOUND_EXACT, 2, 800000, 400, 40, START,
         "g1f3 d7d5", " 7  +0.20  00:00      800000  Nf3 d5\n", "7 20 40 800000 Nf3 d5\n",
         "info depth 7 seldepth 12 multipv 2 score cp 20 nodes 800000 nps 2000000 time 400 hashfull 40 pv g1f3 "
         "d7d5\n"},
        {"a fail-high in the first of several lines", REPORT_FAIL_HIGH, 7, 12, 25, BOUND_LOWER, 1, 900000, 450, 41,
         START, "c2c4", " 7  +0.25  00:00      900000  c4\n", "7 25 45 900000 c4\n",
         "info depth 7 seldepth 12 multipv 1 score cp 25 lowerbound nodes 900000 nps 2000000 time 450 hashfull 41 "
         "pv c2c4\n"},
        // With the bitbases loaded UCI gives their hits, none too.
        {"bitbase hits", REPORT_ITERATION, 12, 20, 5012, BOUND_EXACT, 0, 300000, 150, 9,
         "8/8/8/4k3/8/8/8/4KQ2 w - - 0 1", "f1f5", "12  +50.12  00:00      300000  Qf5+\n", "12 5012 15 300000 Qf5+\n",
         "info depth 12 seldepth 20 score cp 5012 nodes 300000 nps 2000000 time 150 hashfull 9 tbhits 4711 pv f1f5\n",
         true, 4711},
        {"no bitbase hits yet", REPORT_ITERATION, 2, 2, 0, BOUND_EXACT, 2, 50, 0, 0, START, "e2e4 e7e5",
         " 2  +0.00  00:00          50  e4 e5\n", "2 0 0 50 e4 e5\n",
         "info depth 2 seldepth 2 multipv 2 score cp 0 nodes 50 time 0 hashfull 0 tbhits 0 pv e2e4 e7e5\n", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedReport f(c.fen, c.line);
        f.r.kind = c.kind;
        f.r.depth = c.depth;
        f.r.seldepth = c.seldepth;
        f.r.score = c.score;
        f.r.bound = c.bound;
        f.r.multipv = c.multipv;
        f.r.nodes = c.nodes;
        f.r.elapsed_ms = c.elapsed;
        f.r.hash_permille = c.hashfull;
        f.r.bitbases = c.bitbases;
        f.r.tb_hits = c.tb_hits;
        EXPECT_EQ(f.text(REPORT_STYLE_CONSOLE), c.console);
        EXPECT_EQ(f.text(REPORT_STYLE_XBOARD), c.xboard);
        EXPECT_EQ(f.text(REPORT_STYLE_UCI), c.uci);
    }

    FixedReport current(START, "");
    current.r.kind = REPORT_CURRMOVE;
    current.r.depth = 12;
    current.r.move = str_to_move(&current.root, "g1f3");
    current.r.move_number = 3;
    EXPECT_EQ(current.text(REPORT_STYLE_UCI), "info depth 12 currmove g1f3 currmovenumber 3\n");
}

// With UCI_ShowWDL every UCI line with a score gives " wdl W D L" right
// after the score and its bound: the model's chances for the score at the
// root's move number, certain for mates. xboard's and the console's lines stay
// as they are, and so does a UCI line without the option.
TEST(ReportFormat, UciLinesGiveTheWinDrawLossChancesWhenAsked) {
    const char ENDING[] = "8/5pk1/8/8/8/8/5PPK/8 w - - 0 40";
    const struct {
        const char* what;
        int kind, score, bound, multipv;
        const char* fen;
        const char* line;
        const char* score_text;   // the score and its bound as the line gives them
        const char* certain;      // the wdl of a mate, or null
    } cases[] = {
        // clang-format off
        {"an iteration", REPORT_ITERATION, 34, BOUND_EXACT, 0, START, "e2e4 e7e5", "score cp 34", nullptr},
        {"the same score at move 40", REPORT_ITERATION, 34, BOUND_EXACT, 0, ENDING, "h2g3", "score cp 34", nullptr},
        {"a loss", REPORT_ITERATION, -150, BOUND_EXACT, 0, START, "g1f3", "score cp -150", nullptr},
        {"a fail-high", REPORT_FAIL_HIGH, 61, BOUND_LOWER, 0, START, "d2d4", "score cp 61 lowerbound", nullptr},
        {"an upper bound", REPORT_ITERATION, -5, BOUND_UPPER, 0, START, "d2d4", "score cp -5 upperbound", nullptr},
        {"the second of several lines", REPORT_ITERATION, 20, BOUND_EXACT, 2, START, "g1f3", "score cp 20", nullptr},
        {"a mate in 2", REPORT_ITERATION, VAL_INF - 3, BOUND_EXACT, 0, "r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1",
         "e2e8 a8e8 e1e8", "score mate 2", "wdl 1000 0 0"},
        {"mated in 1", REPORT_ITERATION, 2 - VAL_INF, BOUND_EXACT, 0, "7k/8/6K1/8/8/8/8/R7 b - - 0 1", "h8g8 a1a8",
         "score mate -1", "wdl 0 0 1000"},
        {"mated at the root, no line", REPORT_ITERATION, -VAL_INF, BOUND_EXACT, 0, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "",
         "score mate 0", "wdl 0 0 1000"},
        {"a bitbase win", REPORT_ITERATION, VAL_ADJUST + 300, BOUND_EXACT, 0, "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
         "e1d2", "score cp 5300", "wdl 1000 0 0"},
        // clang-format on
    };
    const int saved = settings.show_wdl;
    std::vector<std::string> middles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixedReport f(c.fen, c.line);
        f.r.kind = c.kind;
        f.r.depth = 9;
        f.r.seldepth = 12;
        f.r.score = c.score;
        f.r.bound = c.bound;
        f.r.multipv = c.multipv;
        f.r.nodes = 1000;
        f.r.elapsed_ms = 100;
        settings.show_wdl = 0;
        const std::string plain[3] = {f.text(REPORT_STYLE_CONSOLE), f.text(REPORT_STYLE_XBOARD),
                                      f.text(REPORT_STYLE_UCI)};
        settings.show_wdl = 1;
        EXPECT_EQ(f.text(REPORT_STYLE_CONSOLE), plain[0]);
        EXPECT_EQ(f.text(REPORT_STYLE_XBOARD), plain[1]);
        const std::string uci = f.text(REPORT_STYLE_UCI);
        EXPECT_EQ(plain[2].find(" wdl "), std::string::npos) << plain[2];
        const std::string after = std::string(" ") + c.score_text + " ";
        const size_t at = plain[2].find(after);
        ASSERT_NE(at, std::string::npos) << plain[2];
        std::string wdl;
        if (c.certain != nullptr) {
            wdl = c.certain;
        } else {
            const Wdl w = score_to_wdl(c.score, fullmove_number(&f.root));
            wdl = "wdl " + std::to_string(w.win) + " " + std::to_string(w.draw) + " " + std::to_string(w.loss);
            middles.push_back(wdl);
        }
        std::string expected = plain[2];
        expected.insert(at + after.size(), wdl + " ");
        EXPECT_EQ(uci, expected);
    }
    settings.show_wdl = saved;
    // The move number counts: 34 at move 40 is not 34 at move 1.
    ASSERT_GE(middles.size(), 2u);
    EXPECT_NE(middles[0], middles[1]);

    FixedReport current(START, "");
    current.r.kind = REPORT_CURRMOVE;
    current.r.depth = 12;
    current.r.move = str_to_move(&current.root, "g1f3");
    current.r.move_number = 3;
    settings.show_wdl = 1;
    EXPECT_EQ(current.text(REPORT_STYLE_UCI), "info depth 12 currmove g1f3 currmovenumber 3\n");
    settings.show_wdl = saved;
}

// What the hook prints of one report on a context of the given protocol.
std::string shown(Chess* chess, const SearchReport* r) {
    testing::internal::CaptureStdout();
    report_output_hook(chess, r);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// UCI shows every iteration, and fail-highs and root moves only after
// CURRMOVE_AFTER_MS, root moves at most every CURRMOVE_EVERY_MS; xboard and
// the console show iterations from depth 2 with the thinking output on,
// and nothing else.
TEST(ReportHook, EachProtocolShowsItsReports) {
    std::unique_ptr<Chess> chess(new Chess());
    init_chess(chess.get());
    FixedReport f(START, "e2e4 e7e5");
    SearchReport* r = &f.r;
    r->seldepth = 3;
    r->nodes = 100;
    struct Case {
        const char* what;
        int uci, xboard, post;
        int kind, depth;
        int64_t elapsed;
        bool shown;
    };
    const Case cases[] = {
        // clang-format off
        {"console, depth 1", 0, 0, 1, REPORT_ITERATION, 1, 5000, false},
        {"console, depth 2", 0, 0, 1, REPORT_ITERATION, 2, 0, true},
        {"console without post", 0, 0, 0, REPORT_ITERATION, 5, 5000, false},
        {"console fail-high", 0, 0, 1, REPORT_FAIL_HIGH, 5, 5000, false},
        {"console root move", 0, 0, 1, REPORT_CURRMOVE, 5, 5000, false},
        {"xboard, depth 2", 0, 1, 1, REPORT_ITERATION, 2, 0, true},
        {"xboard without post", 0, 1, 0, REPORT_ITERATION, 2, 0, false},
        {"xboard fail-high", 0, 1, 1, REPORT_FAIL_HIGH, 5, 5000, false},
        {"uci, depth 1 at once", 1, 0, 0, REPORT_ITERATION, 1, 0, true},
        {"uci fail-high too soon", 1, 0, 0, REPORT_FAIL_HIGH, 5, CURRMOVE_AFTER_MS - 1, false},
        {"uci fail-high", 1, 0, 0, REPORT_FAIL_HIGH, 5, CURRMOVE_AFTER_MS, true},
        {"uci root move too soon", 1, 0, 0, REPORT_CURRMOVE, 5, CURRMOVE_AFTER_MS - 1, false},
        {"uci root move", 1, 0, 0, REPORT_CURRMOVE, 5, CURRMOVE_AFTER_MS, true},
        {"uci root move right after the last", 1, 0, 0, REPORT_CURRMOVE, 5, CURRMOVE_AFTER_MS + 1, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chess->uci_on = c.uci;
        chess->xboard_on = c.xboard;
        chess->show_thinking = c.post;
        r->kind = c.kind;
        r->depth = c.depth;
        r->elapsed_ms = c.elapsed;
        r->move = r->line.moves[0];
        r->move_number = 1;
        const std::string out = shown(chess.get(), r);
        if (!c.shown) {
            EXPECT_EQ(out, "");
            continue;
        }
        char line[REPORT_LINE_SIZE];
        format_report(r,
                      c.uci      ? REPORT_STYLE_UCI
                      : c.xboard ? REPORT_STYLE_XBOARD
                                 : REPORT_STYLE_CONSOLE,
                      line, sizeof line);
        EXPECT_EQ(out, line);
    }
}

// The search reports through the context's hook alone: without one a
// search prints nothing, whatever the protocol; with the front's hook a
// UCI search prints a line for each iteration.
TEST(ReportHook, ASearchWithoutAHookPrintsNothing) {
    init_test_tables();
    if (hash_table == nullptr) hash_init(DEFAULT_HASH_MB);
    std::unique_ptr<Chess> chess(new Chess());
    init_chess(chess.get());
    ASSERT_EQ(fen_to_board(&chess->board, START), 0);
    SearchLimits limits{};
    limits.depth = 4;
    set_own_time_per_move(&limits.clock, 600000);
    chess->uci_on = 1;
    chess->show_thinking = 1;
    for (const OutputHook hook : {static_cast<OutputHook>(nullptr), report_output_hook}) {
        chess->output_hook = hook;
        testing::internal::CaptureStdout();
        SearchResult result;
        SearchControl control = search_control_for(chess.get(), true);
        search_position(&chess->thread, &chess->board, &limits, &control, &result);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        if (hook == nullptr) {
            EXPECT_EQ(out, "");
        } else {
            int lines = 0;
            for (size_t at = 0; (at = out.find("info depth ", at)) != std::string::npos; at++) lines++;
            EXPECT_EQ(lines, 4) << out;
        }
    }
}

// Every protocol writes a move through one rule: castling on a Chess960
// board (file letters naming other rooks, in a standard game too) is the
// king taking its own rook, never the king's destination, which may be a
// king step's text (b1c1) or the king's own square (g1g1); only xboard's
// Chess960 variant writes it as O-O and O-O-O. Each text reads back as the
// move made, also the other side's castling written on the root (the reply
// to ponder on), and the UCI pv writes it the same way.
TEST(InterfaceMoveText, CastlingMeansTheMoveMadeInEveryProtocol) {
    init_test_tables();
    std::unique_ptr<Chess> chess(new Chess());
    init_chess(chess.get());
    enum { CONSOLE, XBOARD, XBOARD_960, UCI, UCI_960, MODES };
    const struct {
        const char* fen;
        const char* line;   // coordinate moves on the root, castling last
        const char* text[MODES];
    } cases[] = {
        // clang-format off
        {"4rkr1/4p1p1/8/8/2B5/8/8/6KR w H - 0 1", "g1h1",
         {"g1h1", "g1h1", "O-O", "g1h1", "g1h1"}},
        {"2rkr3/2p1p3/8/1B6/8/8/8/RK6 w A - 0 1", "b1a1",
         {"b1a1", "b1a1", "O-O-O", "b1a1", "b1a1"}},
        {"2rkr3/2p1p3/8/1B6/8/8/8/1RK5 w B - 0 1", "c1b1",
         {"c1b1", "c1b1", "O-O-O", "c1b1", "c1b1"}},
        {"6kr/8/8/2b5/8/8/4P1P1/4RKR1 b h - 0 1", "g8h8",
         {"g8h8", "g8h8", "O-O", "g8h8", "g8h8"}},
        {"rk6/8/8/8/1b6/8/2P1P3/2RKR3 b a - 0 1", "b8a8",
         {"b8a8", "b8a8", "O-O-O", "b8a8", "b8a8"}},
        // Black's castling as the reply to White's move, written on the root.
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "a2a3 b8a8",
         {"b8a8", "b8a8", "O-O-O", "b8a8", "b8a8"}},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "a2a3 b8h8",
         {"b8h8", "b8h8", "O-O", "b8h8", "b8h8"}},
        // Standard chess: the king's two-square move, but under UCI_Chess960,
        // where every position is a Chess960 one.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1",
         {"e1g1", "e1g1", "O-O", "e1g1", "e1h1"}},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8",
         {"e8c8", "e8c8", "O-O-O", "e8c8", "e8a8"}},
        // clang-format on
    };
    const int saved_chess960 = settings.chess960;
    for (const auto& c : cases) {
        for (int mode = CONSOLE; mode < MODES; mode++) {
            SCOPED_TRACE(std::string(c.fen) + " in mode " + std::to_string(mode));
            const bool chess960 = mode == XBOARD_960 || mode == UCI_960;
            settings.chess960 = chess960;
            chess->xboard_on = mode == XBOARD || mode == XBOARD_960;
            chess->uci_on = mode == UCI || mode == UCI_960;
            // The board as the protocol reads the position.
            Board root, before;
            ASSERT_EQ(fen_to_board(&root, c.fen, chess960), 0);
            copy_board(&before, &root);
            std::istringstream in(c.line);
            std::vector<std::string> words;
            for (std::string w; in >> w;) words.push_back(w);
            SearchReport r = {};
            r.kind = REPORT_ITERATION;
            r.root = &root;
            Move castling = NULLMOVE;
            for (size_t i = 0; i < words.size(); i++) {
                castling = str_to_move(&before, words[i].c_str());
                ASSERT_GT(castling, MOVE_ERROR) << words[i];
                r.line.moves[r.line.count++] = castling;
                if (i + 1 < words.size()) make_move(&before, castling);
            }
            ASSERT_TRUE(move_is_castling(castling));
            char text[TEXT_SIZE];
            interface_move_to_str(chess.get(), &root, castling, text);
            EXPECT_EQ(std::string(text), c.text[mode]);
            const bool san = std::strncmp(text, "O-O", 3) == 0;
            EXPECT_EQ(san ? san_to_move(&before, text) : str_to_move(&before, text), castling) << text;
            if (chess->uci_on) {
                char line[REPORT_LINE_SIZE];
                format_report(&r, REPORT_STYLE_UCI, line, sizeof line);
                const std::string uci = line;
                EXPECT_EQ(uci.substr(uci.rfind(' ') + 1), std::string(text) + "\n") << uci;
            }
        }
    }
    settings.chess960 = saved_chess960;
}

}   // namespace
