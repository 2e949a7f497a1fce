// Whole games through the xboard protocol: two engine processes joined by a
// referee that relays the moves, keeps the clocks, checks every move against
// the legal moves of an independent move generator (Debian's stockfish) and
// knows when a game has ended; and the answer times under a fixed time per
// move and under a conventional clock, measured from outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"
#include "base/util.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/test_tables.h"

namespace {

const int MOVE_LIMIT_MS = engine_limit_ms(20000);   // one answer; only a hang takes this long

bool is_result_line(const std::string& line) {
    static const std::regex result(R"(^(1-0|0-1|1/2-1/2) \{.*\}$)");
    return std::regex_match(line, result);
}

// The independent move generator, started at the first position asked for;
// nullptr when stockfish is not there.
MoveOracle* referee_generator() {
    static MoveOracle oracle;
    static const bool started = oracle.start();
    return started ? &oracle : nullptr;
}

// The referee's copy of the game, with the end-of-game rules of the engine.
// Every move it accepts is one of stockfish's legal moves of the position,
// and stockfish's list is also the engine's own generator's.
struct RefereeBoard {
    Board board;
    std::vector<std::string> history;   // position text after every ply

    explicit RefereeBoard(const char* fen = START_FEN) {
        init_test_tables();
        EXPECT_EQ(fen_to_board(&board, fen), 0) << fen;
        history.push_back(position_text());
    }
    // Placement, side, castling and en passant: what makes positions equal.
    std::string position_text() const {
        char fen[TEXT_SIZE];
        board_to_fen(&board, fen);
        std::string s = fen;
        for (int i = 0; i < 2; i++) s = s.substr(0, s.rfind(' '));
        return s;
    }
    std::string fen() const { return fen_of(&board); }
    bool play(const std::string& text) {
        const std::vector<std::string> legal = legal_moves();
        if (std::find(legal.begin(), legal.end(), text) == legal.end()) return false;
        Move m = str_to_move(&board, text.c_str());
        if (m == NULLMOVE || m == MOVE_ERROR) return false;
        make_move(&board, m);
        history.push_back(position_text());
        return true;
    }
    // The legal moves by stockfish, in the engine's order; a test fails when
    // stockfish is missing or when the two generators disagree.
    std::vector<std::string> legal_moves() {
        const std::vector<std::string> own = ::legal_moves(&board);
        MoveOracle* oracle = referee_generator();
        if (oracle == nullptr) {
            ADD_FAILURE() << "no legal moves from stockfish (is it installed?) for " << fen();
            return {};
        }
        const std::set<std::string>& independent = oracle->legal(fen(), {});
        EXPECT_EQ(std::set<std::string>(own.begin(), own.end()), independent) << fen();
        std::vector<std::string> out;
        for (const std::string& m : own) {
            if (independent.count(m)) out.push_back(m);
        }
        return out;
    }
    // The result line the game has reached, or "" while it goes on.
    std::string result() {
        if (legal_moves().empty()) {
            if (!board.posp->in_check) return "1/2-1/2 {Stalemate}";
            return board.side == BLACK ? "1-0 {White mates}" : "0-1 {Black mates}";
        }
        int fifty = board.posp->fifty;
        if (fifty >= 4) {
            int seen = 0;
            int n = (int)history.size() - 1;
            for (int j = 1; j <= fifty && j <= n; j++) seen += history[n - j] == history[n];
            if (seen >= 2) return "1/2-1/2 {Draw by repetition}";
        }
        if (insufficient_material(&board)) return "1/2-1/2 {Insufficient mating material}";
        if (fifty >= 100) return "1/2-1/2 {Draw by 50 move rule}";
        return "";
    }
};

struct Engine {
    EngineProcess p;
    int clock_ms = 0;
    std::string dir;   // its working directory, removed with it

    ~Engine() {
        p.kill_now();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    bool open(const std::string& tag) {
        dir = make_temp_dir(tag);
        return p.start(dir) && p.start_xboard(MOVE_LIMIT_MS);
    }
    void send_clocks(int own_ms, int other_ms) {
        p.send("time " + std::to_string(own_ms / 10));
        p.send("otim " + std::to_string(other_ms / 10));
    }
    // The engine's answer: "move X" gives X; a result line (resignation)
    // comes back whole; "" on time-out.
    std::string answer(int timeout_ms) {
        std::string line;
        int64_t deadline = now_ms() + timeout_ms;
        while (now_ms() < deadline && p.read_line(&line, (int)(deadline - now_ms()))) {
            if (line.rfind("move ", 0) == 0) return line.substr(5);
            if (is_result_line(line)) return line;
        }
        return "";
    }
};

}   // namespace

// The referee takes a move only when stockfish lists it: castling through an
// attacked square, a pinned piece's move and a king's step into a pawn's
// attack are refused; castling, promotions and en passant are taken.
TEST(Selfplay, RefereeTakesOnlyTheIndependentGeneratorsMoves) {
    struct Case {
        const char* fen;
        const char* move;
        bool legal;
    };
    const Case cases[] = {
        // clang-format off
        {START_FEN, "e2e4", true},
        {START_FEN, "e2e5", false},
        {START_FEN, "e1g1", false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", true},
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "e1g1", false},   // through f1, attacked
        {"4k3/8/8/8/8/8/4r3/4B1K1 w - - 0 1", "e1d2", true},
        {"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e2d3", false},          // pinned to its king
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", true},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e5d6", true},
        {"4k3/8/8/8/8/5n2/4P3/4K3 w - - 0 1", "e2e3", false},          // leaves the knight's check
        {"4k3/8/8/8/8/8/3p4/5K2 w - - 0 1", "f1e1", false},           // into the pawn's attack
        {"4k3/8/8/8/8/8/3p4/5K2 w - - 0 1", "f1e2", true},
        // clang-format on
    };
    for (const Case& c : cases) {
        RefereeBoard ref(c.fen);
        EXPECT_EQ(ref.play(c.move), c.legal) << c.fen << " " << c.move;
    }
}

// Two engines play each other; both games run in the same two processes.
TEST(SelfplaySlow, GamesEndProperlyWithLegalMoves) {
    const int MAX_PLIES = 300;
    const int BASE_MS = 3000, INC_MS = 30;
    Engine engines[2];
    ASSERT_TRUE(engines[0].open("selfplay-a"));
    ASSERT_TRUE(engines[1].open("selfplay-b"));
    std::map<std::string, int> endings;

    // A checked debug build plays one game (TOVRIK_SELFPLAY_GAMES=1).
    const char* games_env = std::getenv("TOVRIK_SELFPLAY_GAMES");
    const int games = games_env != nullptr && std::atoi(games_env) > 0 ? std::atoi(games_env) : 2;
    for (int game = 0; game < games; game++) {
        Engine* side[2] = {&engines[game % 2], &engines[(game + 1) % 2]};
        for (Engine* e : side) {
            e->p.send("new");
            e->p.send("level 0 0:03 0.03");
            e->clock_ms = BASE_MS;
        }
        side[WHITE]->p.send("force");   // it starts with "go"
        RefereeBoard ref;
        std::string last_move, result;
        for (int ply = 0; ply < MAX_PLIES && result.empty(); ply++) {
            int c = ref.board.side;
            Engine* mover = side[c];
            mover->send_clocks(mover->clock_ms, side[c ^ 1]->clock_ms);
            int64_t t0 = now_ms();
            mover->p.send(ply == 0 ? "go" : last_move);
            std::string reply = mover->answer(MOVE_LIMIT_MS);
            mover->clock_ms -= (int)(now_ms() - t0);
            mover->clock_ms += INC_MS;
            ASSERT_NE(reply, "") << "game " << game << " ply " << ply << ": no answer";
            if (is_result_line(reply)) {
                // Only a resignation comes instead of a move.
                EXPECT_EQ(reply, c == WHITE ? "0-1 {White resigns}" : "1-0 {Black resigns}");
                result = reply;
                break;
            }
            ASSERT_TRUE(ref.play(reply)) << "game " << game << " ply " << ply << ": illegal " << reply;
            last_move = reply;
            result = ref.result();
            if (!result.empty()) {
                // Both engines announce the end: the mover after its move,
                // the other when the move reaches it.
                EXPECT_EQ(mover->answer(MOVE_LIMIT_MS), result) << "mover, game " << game;
                side[c ^ 1]->p.send(last_move);
                EXPECT_EQ(side[c ^ 1]->answer(MOVE_LIMIT_MS), result) << "opponent, game " << game;
            }
        }
        if (result.empty()) result = "1/2-1/2 {Adjudicated after " + std::to_string(MAX_PLIES) + " plies}";
        endings[result]++;
        for (Engine* e : side) e->p.send("result " + result);
    }
    for (Engine& e : engines) {
        e.p.send("quit");
        EXPECT_EQ(e.p.wait_exit(5000), 0);
        EXPECT_EQ(e.p.err_text, "");
    }
    for (const auto& [text, count] : endings) std::printf("  %d x %s\n", count, text.c_str());
}

#ifdef TOVRIK_EGBB_DIR
// Won endings of three men, both engines with the bitbase library loaded:
// the winner announces the win at every depth, the loser the loss, and the
// game ends in mate.
TEST(Selfplay, BitbaseEndingsArePlayedToMate) {
    const int MAX_PLIES = 120;
    const int SCORE_BAND = 5000;
    struct Case {
        const char* fen;
        const char* result;
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", "1-0 {White mates}"},
        {"8/8/1k6/8/8/4K3/4P3/8 w - - 0 1", "1-0 {White mates}"},
        {"4k3/3r4/8/8/8/8/8/4K3 b - - 0 1", "0-1 {Black mates}"},
    };
    static const std::regex thinking(R"(^\d+ (-?\d+) \d+ \d+( .*)?$)");
    std::mt19937 rng(2026);
    Engine engines[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(engines[i].open(i ? "egbb-mate-b" : "egbb-mate-w"));
        engines[i].p.send(std::string("egtpath scorpio ") + TOVRIK_EGBB_DIR);
        engines[i].p.send("post");
        engines[i].p.send("sd 8");
    }
    for (const Case& c : cases) {
        RefereeBoard ref(c.fen);
        const int winner = c.result[0] == '1' ? WHITE : BLACK;
        for (Engine& e : engines) {
            e.p.send("new");
            e.p.send("force");
            e.p.send("setboard " + std::string(c.fen));
            e.p.lines.clear();
        }
        std::string last_move, result;
        bool resigned = false;
        for (int ply = 0; ply < MAX_PLIES && result.empty(); ply++) {
            const int side = ref.board.side;
            std::string reply;
            if (side != winner && resigned) {
                // The loser gave up when its search saw the mate: the
                // referee defends from here, and the winner must still mate.
                std::vector<std::string> legal = ref.legal_moves();
                reply = legal[rng() % legal.size()];
            } else {
                Engine* mover = &engines[side];
                mover->p.send(ply == 0 ? "go" : last_move);
                if (ply == 1) mover->p.send("go");
                reply = mover->answer(MOVE_LIMIT_MS);
                if (is_result_line(reply)) {
                    ASSERT_NE(side, winner) << c.fen << ": the winner resigned";
                    EXPECT_EQ(reply, side == WHITE ? "0-1 {White resigns}" : "1-0 {Black resigns}");
                    resigned = true;
                    ply--;
                    continue;
                }
            }
            ASSERT_TRUE(ref.play(reply)) << c.fen << " ply " << ply << ": illegal or no move '" << reply << "'";
            last_move = reply;
            result = ref.result();
        }
        EXPECT_EQ(result, c.result) << c.fen;
        if (result == c.result) {
            EXPECT_EQ(engines[winner].answer(MOVE_LIMIT_MS), result) << "mover, " << c.fen;
        }
        std::printf("  %s: %s after %d plies%s\n", c.fen, result.c_str(), (int)ref.history.size() - 1,
                    resigned ? " (the loser resigned on seeing the mate)" : "");
        for (int side = WHITE; side <= BLACK; side++) {
            int seen = 0;
            for (const std::string& line : engines[side].p.lines) {
                std::smatch m;
                if (!std::regex_match(line, m, thinking)) continue;
                int score = std::stoi(m[1]);
                seen++;
                if (side == winner) {
                    EXPECT_GT(score, SCORE_BAND) << c.fen << ": " << line;
                } else {
                    EXPECT_LT(score, -SCORE_BAND) << c.fen << ": " << line;
                }
            }
            EXPECT_GT(seen, 0) << c.fen;
        }
        for (Engine& e : engines) e.p.send("result " + result);
    }
    for (Engine& e : engines) {
        e.p.send("quit");
        EXPECT_EQ(e.p.wait_exit(5000), 0);
        EXPECT_EQ(e.p.err_text, "");
    }
}
#endif

// The engine against random moves of the referee: every answer within what
// the clock allows.
TEST(SelfplaySlow, AnswersWithinTheTimeControl) {
    struct Case {
        const char* control;
        int clock_ms;      // 0: fixed time per move, the clock is not sent
        int per_move_ms;   // the most one answer may take
        int engine_moves;
    };
    const Case cases[] = {
        // clang-format off
        {"st 1", 0, 1000 + 200, 6},
        {"level 40 0:10 0", 10000, 0, 24},
        // clang-format on
    };
    std::mt19937 rng(12345);
    for (const Case& c : cases) {
        Engine e;
        ASSERT_TRUE(e.open("selfplay-time"));
        e.p.send(c.control);
        int clock = c.clock_ms;
        int moves = 0, longest = 0;
        int pings = 0;
        while (moves < c.engine_moves) {
            // As an interface does before it starts the clocks: the pong
            // comes once the table the new game empties is ready.
            e.p.send("new");
            e.p.lines_before_pong(&pings, MOVE_LIMIT_MS);
            clock = c.clock_ms;
            RefereeBoard ref;
            while (moves < c.engine_moves && ref.result().empty()) {
                std::vector<std::string> legal = ref.legal_moves();
                std::string mine = legal[rng() % legal.size()];
                ASSERT_TRUE(ref.play(mine));
                if (!ref.result().empty()) break;
                if (c.clock_ms) e.send_clocks(clock, c.clock_ms);
                int64_t t0 = now_ms();
                e.p.send(mine);
                std::string reply = e.answer(MOVE_LIMIT_MS);
                int took = (int)(now_ms() - t0);
                ASSERT_NE(reply, "") << c.control;
                if (is_result_line(reply)) break;
                ASSERT_TRUE(ref.play(reply)) << c.control << ": illegal " << reply;
                if (!ref.result().empty()) e.answer(MOVE_LIMIT_MS);   // its announcement
                longest = std::max(longest, took);
                if (c.clock_ms) {
                    EXPECT_LT(took, clock) << c.control << ": move " << moves << " overstepped the clock";
                    clock -= took;
                } else {
                    EXPECT_LT(took, c.per_move_ms) << c.control << ": move " << moves;
                }
                moves++;
            }
        }
        std::printf("  %s: longest answer %d ms\n", c.control, longest);
        e.p.send("quit");
        EXPECT_EQ(e.p.wait_exit(5000), 0);
    }
}
