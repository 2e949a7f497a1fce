// Protocol stress under xboard: thousands of random lines, valid and invalid
// commands mixed with moves, sent while the engine searches, analyses and
// idles. Each line is followed by its own "ping", and the test keeps a model
// of the game as the interface sees it, so that it knows the position every
// "move" line was found in. Checked: every "ping" is answered with its
// "pong" in order; every move the engine prints is legal in its position,
// and the engine accepts exactly the user moves that are legal, both judged
// by Debian's stockfish as an independent move generator; nothing printed
// contains the words an interface takes for a fatal error; "quit" ends the
// program cleanly and at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"

namespace {

const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const int REPLY_MS = engine_limit_ms(20000);   // a pong comes at the latest at the next poll of a search

// What the interface knows of the engine: the position (a FEN and the moves
// since), the side the engine plays, whether the game is over, whether it
// analyses. The engine searches exactly when it plays the side to move of a
// game that is not over, outside analyze mode.
struct Model {
    std::string fen = START;
    std::vector<std::string> moves;
    int engine_side = 1;   // 0 White, 1 Black, 2 none
    bool game_over = false;
    bool analyzing = false;

    int side_to_move() const {
        const int base = fen.find(" b ") != std::string::npos ? 1 : 0;
        return (base + (int)moves.size()) % 2;
    }
    bool searching() const { return !analyzing && !game_over && engine_side == side_to_move(); }
    void set_position(const std::string& f) {
        fen = f;
        moves.clear();
        game_over = false;
    }
};

// Positions for "setboard": openings, middlegames and endgames near a result.
const char* const SETBOARD_FENS[] = {
    "rnbq1rk1/ppp1ppbp/3p1np1/8/2P5/1P3NP1/PB1PPP1P/RN1QKB1R w KQ - 0 6",
    "r1bqkb1r/pp2pppp/2n2n2/2pp4/3P1B2/2P1P3/PP1N1PPP/R2QKBNR b KQkq - 2 5",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "7k/8/6QK/8/8/8/8/8 w - - 0 1",
    "8/8/8/3k4/8/8/8/R3K2R w KQ - 97 80",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 511",
    "4k3/8/8/8/8/8/4P3/R3K3 w - - 120 700",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
};
const char* const BAD_FENS[] = {
    "8/8/8/8/8/8/8/8 w - - 0 1",
    "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
    "garbage",
};
// Commands that leave the position alone (the bare time and depth commands
// still stop a search, as every time-control command does).
const char* const NOISE[] = {
    // clang-format off
    "post", "nopost", "otim 1000", "time 500", "time 0", "hint", "bk", "name Stress Tester", "computer",
    "accepted setboard", "rejected usermove", "protover 2", "ping", "foo", "HELP", "printboard", ".",
    "e7e8k", "e2e4x", "  ", "exit", "usermove e2e4", "level", "st", "sd",
    // clang-format on
};
// Commands carried out at once while the search goes on.
const char* const EXECUTE_NOISE[] = {
    // clang-format off
    "post", "nopost", "otim 1000", "time 500", "hint", "bk", "name Stress Tester", "computer", "accepted san",
    "ping", "foo", ".", "e7e8k", "exit", "protover 2", "printboard",
    // clang-format on
};
// Commands of the analyze mode that do not change the position.
const char* const ANALYZE_NOISE[] = {".", "hint", "bk", "post", "time 100", "force", "go", "quit_not"};

bool is_move_line(const std::string& line, std::string* move) {
    if (line.rfind("move ", 0) != 0) return false;
    *move = line.substr(5);
    return true;
}
bool is_result_line(const std::string& line) {
    return line.rfind("1-0 {", 0) == 0 || line.rfind("0-1 {", 0) == 0 || line.rfind("1/2-1/2 {", 0) == 0;
}
bool is_resignation(const std::string& line) {
    return line.find("resigns}") != std::string::npos;
}

struct Stress {
    EngineProcess engine;
    MoveOracle oracle;
    Model model;
    std::mt19937 rng;
    std::string dir;
    int pings = 0;
    // Figures for the report.
    int lines_sent = 0, searches_interrupted = 0, searches_finished_by_question = 0, engine_moves = 0;
    int lines_while_searching = 0, lines_while_analysing = 0;
    int user_moves_accepted = 0, user_moves_rejected = 0, analyses = 0, results = 0;
    std::string all_output;
    std::string all_input;   // for the failure messages

    explicit Stress(unsigned seed) : rng(seed) {}

    static std::string tail(const std::string& s) { return s.substr(s.size() > 600 ? s.size() - 600 : 0); }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    const std::set<std::string>& legal_now() { return oracle.legal(model.fen, model.moves); }

    std::string random_square() {
        std::string s;
        s += (char)('a' + pick(8));
        s += (char)('1' + pick(8));
        return s;
    }

    // A random line fit for the model's state.
    std::string next_line() {
        const bool searching = model.searching();
        const int r = pick(100);
        if (model.analyzing) {
            if (r < 35 && !model.game_over) return random_legal_move();
            if (r < 45) return random_square() + random_square();
            if (r < 60) return ANALYZE_NOISE[pick(sizeof ANALYZE_NOISE / sizeof *ANALYZE_NOISE)];
            if (r < 68) return "undo";
            if (r < 72)
                return std::string("setboard ") + SETBOARD_FENS[pick(sizeof SETBOARD_FENS / sizeof *SETBOARD_FENS)];
            if (r < 74) return "new";
            if (r < 90) return "ping r" + std::to_string(pick(1000));   // never one of the step pings
            return "exit";
        }
        // A running search mostly meets lines it answers at once, so that it
        // lives long enough to meet many of them.
        if (searching && r < 55) return EXECUTE_NOISE[pick(sizeof EXECUTE_NOISE / sizeof *EXECUTE_NOISE)];
        if (searching && r < 62) return "?";
        if (r < 30 && !model.game_over && !legal_now().empty()) return random_legal_move();
        if (r < 36) return random_square() + random_square() + (pick(4) == 0 ? "q" : "");
        if (r < 52) return NOISE[pick(sizeof NOISE / sizeof *NOISE)];
        if (r < 57) return "?";
        if (r < 62 && !searching) return "go";
        if (r < 64 && !searching) return "playother";
        if (r < 67) return "force";
        if (r < 69) return "new";
        if (r < 73) return std::string("setboard ") + SETBOARD_FENS[pick(sizeof SETBOARD_FENS / sizeof *SETBOARD_FENS)];
        if (r < 74) return std::string("setboard ") + BAD_FENS[pick(sizeof BAD_FENS / sizeof *BAD_FENS)];
        if (r < 78) return "undo";
        if (r < 80) return "remove";
        if (r < 83) return "sd " + std::to_string(1 + pick(8));
        if (r < 85) return "sd 40";
        if (r < 87) return "st 1";
        if (r < 88) return "level 40 0:" + std::to_string(1 + pick(30)) + " 0";
        if (r < 89) return "result " + std::string(pick(2) ? "1-0 {stress}" : "*");
        if (r < 91) return "analyze";
        if (r < 93) return "memory 64";
        // Pondering on and off: with it on the engine searches the expected
        // reply while the opponent is to move, and every line above meets
        // that search too.
        if (r < 96) return "hard";
        if (r < 97) return "easy";
        // Printable junk; words that would end the program, leave xboard
        // mode or load a library are not sent.
        for (;;) {
            std::string junk;
            const int n = 1 + pick(40);
            for (int i = 0; i < n; i++) junk += (char)(' ' + pick(95));
            const std::string w = word(junk, 0);
            if (w != "quit" && w != "xboard" && w != "protover" && w != "egtpath") return junk;
        }
    }

    std::string random_legal_move() {
        const auto& legal = legal_now();
        if (legal.empty()) return random_square() + random_square();
        auto it = legal.begin();
        std::advance(it, pick((int)legal.size()));
        return *it;
    }

    static bool move_shaped(const std::string& w) {
        auto sq = [&](size_t i) { return w[i] >= 'a' && w[i] <= 'h' && w[i + 1] >= '1' && w[i + 1] <= '8'; };
        if (w.size() < 4 || !sq(0) || !sq(2)) return false;
        return w.size() == 4 || std::string("qrbn").find(w[4]) != std::string::npos;
    }
    static std::string word(const std::string& line, int n) { return blank_word(line, n); }
    static std::string first_word(const std::string& line) { return word(line, 0); }
    // Lines that stop a running search of the game loop without a move.
    static bool cancels_search(const std::string& line) {
        static const std::set<std::string> cancel = {"new",   "quit",   "force",   "go",     "playother",
                                                     "level", "st",     "sd",      "result", "setboard",
                                                     "undo",  "remove", "analyze", "memory", "egtpath"};
        const std::string w = first_word(line);
        return cancel.count(w) > 0 || move_shaped(w);
    }

    // An engine move (or resignation) seen while the model says it searches.
    void engine_moved(const std::string& line) {
        std::string mv;
        if (is_move_line(line, &mv)) {
            ASSERT_TRUE(model.searching()) << "move printed while the engine was not to move: " << line;
            const auto& legal = legal_now();
            ASSERT_TRUE(legal.count(mv)) << "illegal engine move " << mv << " in " << model.fen << " moves "
                                         << ::testing::PrintToString(model.moves);
            model.moves.push_back(mv);
            engine_moves++;
        } else {
            ASSERT_TRUE(model.searching()) << "resignation while not to move: " << line;
            model.game_over = true;
            results++;
        }
    }

    // Applies a line the engine has carried out, with its replies.
    void apply_line(const std::string& line, const std::vector<std::string>& replies) {
        const std::string w = first_word(line);
        auto replied = [&](const std::string& text) {
            for (const auto& r : replies) {
                if (r.find(text) != std::string::npos) return true;
            }
            return false;
        };
        if (model.analyzing) {
            static const std::set<std::string> allowed = {"new",  "ping",   "setboard", "hint", "bk",
                                                          "undo", "memory", "egtpath",  "exit", "."};
            if (!allowed.count(w) && !move_shaped(w)) return;   // rejected in analyze mode
        }
        if (move_shaped(w)) {
            // Characters after the promotion letter are not read.
            const std::string mv = w.substr(0, 5);
            const bool legal = !model.game_over && legal_now().count(mv) > 0;
            const bool rejected = replied("Illegal move") || replied("Error (the game is over");
            ASSERT_EQ(rejected, !legal) << "the engine " << (rejected ? "rejected" : "accepted") << " " << w << " in "
                                        << model.fen << " moves " << ::testing::PrintToString(model.moves)
                                        << (model.game_over ? " (game over)" : "") << "\nINPUT:\n"
                                        << tail(all_input) << "\nOUTPUT:\n"
                                        << tail(all_output);
            if (legal) {
                model.moves.push_back(mv);
                user_moves_accepted++;
            } else {
                user_moves_rejected++;
            }
            return;
        }
        if (w == "new") {
            model.set_position(START);
            model.engine_side = 1;
        } else if (w == "force") {
            model.engine_side = 2;
        } else if (w == "go") {
            model.engine_side = model.side_to_move();
        } else if (w == "playother") {
            model.engine_side = 1 - model.side_to_move();
        } else if (w == "setboard") {
            if (line.size() > 9 && !replied("Invalid FEN string") && !replied("A valid FEN string is needed")) {
                model.set_position(line.substr(9));
                model.engine_side = 2;
            }
        } else if (w == "undo") {
            if (!model.moves.empty()) {
                model.moves.pop_back();
                model.game_over = false;
            }
        } else if (w == "remove") {
            if (model.moves.size() >= 2) {
                model.moves.resize(model.moves.size() - 2);
                model.game_over = false;
            }
        } else if (w == "result") {
            if (!word(line, 1).empty()) model.game_over = true;
        } else if (w == "analyze") {
            model.analyzing = true;
            model.engine_side = 2;
            analyses++;
        } else if (w == "exit" && model.analyzing) {
            model.analyzing = false;
        }
    }

    // Sends one line and its ping, reads everything up to the pong and
    // brings the model along in the order the engine did things.
    void step(const std::string& line) {
        const bool was_searching = model.searching();
        if (was_searching) lines_while_searching++;
        if (model.analyzing) lines_while_analysing++;
        const int id = ++pings;
        engine.send(line);
        engine.send("ping " + std::to_string(id));
        all_input += line + "\nping " + std::to_string(id) + "\n";
        lines_sent += 2;

        std::vector<std::string> out;
        const std::string pong = "pong " + std::to_string(id);
        for (;;) {
            std::string l;
            ASSERT_TRUE(engine.read_line(&l, REPLY_MS)) << "no " << pong << " after " << line;
            all_output += l + "\n";
            if (l == pong) break;
            if (l.rfind("pong ", 0) == 0) {
                // A pong of the line itself ("ping N" sent as a random line).
                ASSERT_TRUE(first_word(line) == "ping" && l == "pong " + word(line, 1))
                    << "pong out of order: " << l << ", waiting for " << pong << " after the line \"" << line
                    << "\"; the last input:\n"
                    << tail(all_input) << "the last output:\n"
                    << tail(all_output);
            }
            out.push_back(l);
        }

        // Where the search that was running ended: with a move before the
        // line was read, or by the line.
        size_t i = 0;
        if (was_searching) {
            const bool stops = cancels_search(line);
            size_t k = 0;
            while (k < out.size()) {
                std::string mv;
                if (is_move_line(out[k], &mv) || is_resignation(out[k])) break;
                k++;
            }
            if (k < out.size()) {
                // The move came first; results it caused follow it.
                engine_moved(out[k]);
                if (::testing::Test::HasFatalFailure()) return;
                if (first_word(line) == "?") searches_finished_by_question++;
                i = k + 1;
                while (i < out.size() && is_result_line(out[i])) {
                    model.game_over = true;
                    results++;
                    i++;
                }
            } else if (first_word(line) == "?") {
                ADD_FAILURE() << "\"?\" during a search gave no move; the last input:\n" << tail(all_input);
                return;
            } else if (stops) {
                model.engine_side = 2;
                searches_interrupted++;
            }
        }
        std::vector<std::string> replies(out.begin() + i, out.end());
        apply_line(line, replies);
        if (::testing::Test::HasFatalFailure()) return;
        // Whatever follows: results of the line's move, and the moves of
        // searches started since.
        for (const auto& l : replies) {
            std::string mv;
            if (is_result_line(l) && !is_resignation(l)) {
                model.game_over = true;
                results++;
            } else if (is_move_line(l, &mv) || is_resignation(l)) {
                engine_moved(l);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
};

TEST(XboardStress, RandomLinesDuringSearchAnalysisAndIdle) {
    const unsigned seed = stress_seed();
    const int steps = sanitized() ? 3000 : 5000;

    Stress st(seed);
    ASSERT_TRUE(st.oracle.start()) << "stockfish is needed as the independent move generator";
    st.dir = make_temp_dir("stress");
    ASSERT_TRUE(st.engine.start(st.dir));
    st.engine.send("xboard");
    st.engine.send("protover 2");
    bool ok = false;
    st.engine.wait_for("done=1", REPLY_MS, &ok);
    ASSERT_TRUE(ok);
    st.step("new");
    st.step("sd 3");
    for (int n = 0; n < steps && !::testing::Test::HasFatalFailure(); n++) st.step(st.next_line());
    if (::testing::Test::HasFatalFailure()) return;

    if (st.model.analyzing) st.step("exit");
    const int64_t ms = expect_clean_quit(&st.engine, &st.all_output);
    std::printf(
        "stress: seed %u, %d lines sent (%d lines while searching, %d while analysing), "
        "%d pings answered in order, %d engine moves, "
        "%d searches interrupted, %d finished by \"?\", %d analyses, %d user moves accepted, "
        "%d rejected, %d results, quit in %lld ms\n",
        seed, st.lines_sent, st.lines_while_searching, st.lines_while_analysing, st.pings, st.engine_moves,
        st.searches_interrupted, st.searches_finished_by_question, st.analyses, st.user_moves_accepted,
        st.user_moves_rejected, st.results, (long long)ms);
    std::error_code ec;
    std::filesystem::remove_all(st.dir, ec);
}

}   // namespace
