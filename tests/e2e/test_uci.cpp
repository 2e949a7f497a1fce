// The UCI protocol end to end: the built engine driven through pipes as a
// UCI interface drives it, every read with a time limit, every move checked
// against Debian's stockfish as an independent move generator.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "front/uci.h"
#include "game/chess.h"
#include "search/level.h"
#include "support/book_files.h"
#include "support/castling_mates.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"
#include "support/test_tables.h"

namespace {

const int REPLY_MS = engine_limit_ms(10000);   // generous for the sanitizers, scaled for memcheck

// How late a reaction may come: timings are loose under the sanitizers.
int slack_ms() {
    return sanitized() ? 1500 : 300;
}

// The value after `key` in an info line, or "" when absent.
std::string field(const std::string& line, const std::string& key) {
    const std::vector<std::string> w = words(line);
    for (size_t i = 0; i + 1 < w.size(); i++) {
        if (w[i] == key) return w[i + 1];
    }
    return "";
}

// One engine process in UCI mode.
struct Uci {
    EngineProcess p;
    std::string dir;

    bool open(const std::string& tag, const std::string& config = "") {
        dir = engine_dir(tag, config);
        if (!p.start(dir)) return false;
        p.send("uci");
        bool found = false;
        p.wait_for("uciok", REPLY_MS, &found);
        if (!found) return false;
        // As an interface does, the test waits for "readyok" before its first
        // command: the table is written over in the background at start-up and
        // a search waits for it, so a reply timed from the first "go" would
        // count that time too. What came before it is kept for the test.
        after_handshake = sync();
        return true;
    }
    // The lines the engine printed between "uciok" and the first "readyok".
    std::vector<std::string> after_handshake;
    // The engine is asked to quit, so that it ends (and is checked) normally.
    ~Uci() {
        p.send("quit");
        p.wait_exit(REPLY_MS);
        p.kill_now();
        remove_temp_dir(dir);
    }

    // Sends the line and "isready"; the lines printed before "readyok".
    std::vector<std::string> exchange(const std::string& line) {
        p.send(line);
        return sync();
    }
    // A table of many gigabytes may take longer to be ready than a reply.
    std::vector<std::string> sync(int timeout_ms = REPLY_MS) {
        p.send("isready");
        std::vector<std::string> out;
        std::string line;
        while (p.read_line(&line, timeout_ms)) {
            if (line == "readyok") return out;
            out.push_back(line);
        }
        out.push_back("<no readyok>");
        return out;
    }

    // Reads up to the "bestmove" line (returned; "" on time-out); the info
    // lines go to *infos.
    std::string await_bestmove(int timeout_ms, std::vector<std::string>* infos = nullptr) {
        const int64_t deadline = mono_ms() + timeout_ms;
        std::string line;
        while (mono_ms() < deadline && p.read_line(&line, static_cast<int>(deadline - mono_ms()))) {
            if (starts_with(line, "bestmove")) return line;
            if (infos) infos->push_back(line);
        }
        return "";
    }

    // True when a "bestmove" arrives within the time.
    bool bestmove_within(int ms) {
        std::string line;
        const int64_t deadline = mono_ms() + ms;
        while (mono_ms() < deadline && p.read_line(&line, static_cast<int>(deadline - mono_ms()))) {
            if (starts_with(line, "bestmove")) return true;
        }
        return false;
    }
};

// The last info line with a score, or "".
std::string last_scored_info(const std::vector<std::string>& infos) {
    for (auto it = infos.rbegin(); it != infos.rend(); ++it) {
        if (it->find(" score ") != std::string::npos) return *it;
    }
    return "";
}

}   // namespace

TEST(Uci, HandshakeOptionsAndNothingElseOnStandardOutput) {
    const std::string dir = make_temp_dir("uci-hello");
    EngineProcess p;
    ASSERT_TRUE(p.start(dir));
    p.send("uci");
    bool found = false;
    p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    // The console's start-up report comes first; the handshake follows on a
    // line of its own after the prompt.
    std::vector<std::string> lines = p.lines;
    size_t at = 0;
    while (at < lines.size() && !starts_with(lines[at], "id name")) at++;
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at - 1], "White(1): ");
    const std::vector<std::string> handshake(lines.begin() + at, lines.end());
    const std::vector<std::string> expected = {
        "id name Tovrik-0.2.3 XR",
        "id author the Tovrik developers",
        "option name Hash type spin default 128 min 1 max 1048576",
        "option name Threads type spin default 1 min 1 max 256",
        "option name Clear Hash type button",
        "option name Ponder type check default false",
        "option name MultiPV type spin default 1 min 1 max 256",
        "option name OwnBook type check default true",
        "option name Book File type string default book.bin",
        "option name Book Learning type check default true",
        "option name EgbbPath type string default <empty>",
        "option name Move Overhead type spin default 30 min 0 max 5000",
        "option name UCI_Chess960 type check default false",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 1500 min 1000 max 2600",
        "option name UCI_ShowWDL type check default false",
        "uciok",
    };
    EXPECT_EQ(handshake, expected);

    // From now on only UCI lines: no prompts, boards or console texts.
    p.lines.clear();
    p.send("uci");
    p.wait_for("uciok", REPLY_MS, &found);
    EXPECT_EQ(p.lines, expected);
    p.send("isready");
    EXPECT_EQ(p.wait_for("readyok", REPLY_MS), "readyok");
    p.send("position startpos moves e2e4");
    p.send("go depth 3");
    std::string line;
    p.lines.clear();
    p.wait_for("bestmove", REPLY_MS, &found);
    ASSERT_TRUE(found);
    for (const std::string& l : p.lines) {
        EXPECT_TRUE(starts_with(l, "info ") || starts_with(l, "bestmove ")) << l;
    }
    p.send("quit");
    EXPECT_EQ(p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(p.err_text, "");
    remove_temp_dir(dir);
}

// Interfaces write the engine's name into their game records: UCI's id name
// is the name of xboard's feature line, not a second spelling of it.
TEST(Uci, IdNameIsTheXboardName) {
    const std::string dir = make_temp_dir("uci-name");
    EngineProcess p;
    ASSERT_TRUE(p.start(dir));
    p.send("xboard");
    p.send("protover 2");
    bool found = false;
    const std::string features = p.wait_for("feature ", REPLY_MS, &found);
    ASSERT_TRUE(found);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(features, m, std::regex("myname=\"([^\"]*)\""))) << features;
    const std::string xboard_name = m[1];
    // Out of xboard mode and into UCI in the same process.
    p.send("xboard");
    p.wait_for("Xboard mode disabled.", REPLY_MS, &found);
    ASSERT_TRUE(found);
    p.send("uci");
    const std::string id = p.wait_for("id name ", REPLY_MS, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(id, "id name " + xboard_name);
    EXPECT_EQ(xboard_name, "Tovrik-0.2.3 XR");
    p.send("quit");
    EXPECT_EQ(p.wait_exit(REPLY_MS), 0);
    remove_temp_dir(dir);
}

TEST(Uci, CommandsAndBadInputGetTheirReplies) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-commands"));
    // Texts longer than the settings and the FEN hold are refused, never cut
    // (a cut path names another file); the note itself is cut to a line.
    auto note = [](const std::string& text) { return "info string " + text.substr(0, 255); };
    const std::string long_path = uci.dir + "/" + std::string(300, 'b') + ".bin";
    const std::string long_fen = "8/8/8/8/8/8/8/K6k w - - 0 " + std::string(300, '0') + "5";
    struct Step {
        std::string line;
        std::vector<std::string> reply;
    };
    const Step steps[] = {
        {"ucinewgame", {}},
        {"debug on", {}},
        {"debug off", {}},
        {"register later", {}},
        {"stop", {}},        // no search: ignored
        {"ponderhit", {}},   // no search: ignored
        {"xyzzy", {}},
        {"", {}},
        {"   ", {}},
        {"hello uci", {"id name Tovrik-0.2.3 XR"}},   // checked separately below
        {"position startpos moves e2e4 e7e5 g1f3", {}},
        {"position startpos moves e2e4 e2e4 g1f3",
         {"info string Illegal move: e2e4 (the moves from it on are ignored)"}},
        {"position startpos moves e2e4 zz9", {"info string Illegal move: zz9 (the moves from it on are ignored)"}},
        {"position startpos moves e7e8q", {"info string Illegal move: e7e8q (the moves from it on are ignored)"}},
        {"position fen 8/8/8 w", {"info string Invalid FEN string: 8/8/8 w (the position is unchanged)"}},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
         {"info string Invalid FEN string: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1 (the position "
          "is unchanged)"}},
        {"position", {"info string position needs startpos or fen: the position is unchanged"}},
        {"position middle", {"info string position needs startpos or fen: the position is unchanged"}},
        {"setoption name Hash value 16", {}},
        {"setoption name hash value 8", {}},
        {"setoption name Hash value 0", {}},   // held at 1
        {"setoption name Hash value lots", {"info string Invalid value for Hash: lots"}},
        {"setoption name Clear Hash", {}},
        {"setoption name Threads value 3", {}},
        {"setoption name threads value 0", {}},      // held at 1
        {"setoption name Threads value 9999", {}},   // held at 256
        {"setoption name Threads value some", {"info string Invalid value for Threads: some"}},
        {"setoption name Threads value 1", {}},
        {"setoption name Ponder value true", {}},
        {"setoption name Ponder value maybe", {"info string Invalid value for Ponder: maybe"}},
        {"setoption name OwnBook value false", {}},
        {"setoption name OwnBook value true", {}},
        {"setoption name Book Learning value false", {}},
        {"setoption name Book File value other book.bin",
         {"info string No opening book in other book.bin: the book is empty"}},
        {"setoption name Book File value", {"info string A book file name is needed"}},
        {"setoption name Book File value " + long_path,
         {note("Value too long for Book File (at most 255 characters): " + long_path)}},
        {"setoption name EgbbPath value " + long_path,
         {note("Value too long for EgbbPath (at most 255 characters): " + long_path)}},
        {"position fen " + long_fen, {note("Invalid FEN string: " + long_fen)}},
        // The handshake's word for an empty string is one.
        {"setoption name Book File value <empty>", {"info string A book file name is needed"}},
        {"setoption name EgbbPath value <empty>", {}},
        {"setoption name Move Overhead value 100", {}},
        {"setoption name Move Overhead value -20", {}},   // held at 0
        {"setoption name Move Overhead value x", {"info string Invalid value for Move Overhead: x"}},
        {"setoption name Contempt value 10", {"info string Unknown option: Contempt"}},
        {"setoption value 10", {"info string setoption needs a name"}},
        {"setoption", {"info string setoption needs a name"}},
    };
    for (const Step& s : steps) {
        std::vector<std::string> reply = uci.exchange(s.line);
        if (s.line == "hello uci") {
            // An unknown word before a command is skipped: the handshake again.
            ASSERT_FALSE(reply.empty());
            EXPECT_EQ(reply.front(), s.reply.front());
            EXPECT_EQ(reply.back(), "uciok");
            continue;
        }
        EXPECT_EQ(reply, s.reply) << "after: " << s.line;
    }
    // The position of the last good command is still the one searched.
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    uci.p.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 zz");
    uci.p.send("position fen not a fen at all");
    uci.p.send("go depth 3");
    const std::string best = uci.await_bestmove(REPLY_MS);
    const std::vector<std::string> w = words(best);
    ASSERT_GE(w.size(), 2u) << best;
    EXPECT_EQ(oracle.legal("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5").count(w[1]), 1u) << best;
    uci.p.send("quit");
    EXPECT_EQ(uci.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(uci.p.err_text, "");
}

// A position with any halfmove clock and move number is taken, and "go"
// answers a move of it, not of the position before; a move list stops at a
// word that is more than a move. Each case follows a position with the other
// side to move, so that a refused one would show as an illegal move.
TEST(Uci, GoAnswersAMoveOfThePositionSent) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-counters"));
    const struct {
        std::string position;
        bool white;             // White to move in the position searched
        std::string reply;      // "" when none
        std::string searched;   // the position the move must belong to, when not the one sent
    } cases[] = {
        // clang-format off
        {"position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 120 700", true, "", ""},
        {"position fen 4k3/8/8/8/8/8/4P3/R3K3 w - - 100 1", true, "", ""},
        {"position fen 4k3/8/8/8/8/8/4P3/4K3 b - - 0 512 moves e8d7 e2e4", false, "", ""},
        {"position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 0", true, "", ""},
        {"position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 99999999999 99999999999 moves e1d1 e8e7", true, "", ""},
        {"position fen 4k3/8/8/8/8/8/8/R3K3 w - - 150 80 moves a1a7", false, "", ""},
        // clang-format on
        {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8qq", true,
         "info string Illegal move: e7e8qq (the moves from it on are ignored)",
         "position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1"},
        {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e1d1 a8b8 e7e8q? b8c7", true,
         "info string Illegal move: e7e8q? (the moves from it on are ignored)",
         "position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e1d1 a8b8"},
    };
    for (const auto& c : cases) {
        const std::string searched = c.searched.empty() ? c.position : c.searched;
        EXPECT_EQ(uci.exchange(c.white ? "position startpos moves e2e4" : "position startpos"),
                  std::vector<std::string>{});
        const std::vector<std::string> expected =
            c.reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reply};
        EXPECT_EQ(uci.exchange(c.position), expected) << c.position;
        uci.p.send("go depth 4");
        const std::vector<std::string> w = words(uci.await_bestmove(REPLY_MS));
        ASSERT_GE(w.size(), 2u) << c.position;
        EXPECT_EQ(oracle.legal(searched).count(w[1]), 1u) << c.position << ": " << w[1];
    }
}

// A whole game of the engine against itself at 4 s + 0.05 s a side, as an
// interface plays it: "position startpos moves ..." and the clocks, each
// clock charged with the time the engine took. Every move is legal for
// stockfish, no clock ever runs out, and every "go" gets one "bestmove".
// A game from the start position (or from `start`, "fen F" with White to
// move) on 4 s + 0.05 s clocks, up to `plies` plies, every move checked
// against the oracle; the engine ends cleanly.
void play_clocked_game(Uci& uci, MoveOracle& oracle, int plies, const std::string& start = "startpos") {
    EXPECT_EQ(uci.exchange("ucinewgame"), std::vector<std::string>{});
    const int64_t INC = 50;
    int64_t clock[2] = {4000, 4000};
    std::string moves;
    int64_t least = clock[0];
    for (int ply = 0; ply < plies; ply++) {
        const std::string position = "position " + start + (moves.empty() ? "" : " moves" + moves);
        const std::set<std::string> legal = oracle.legal(position);
        if (legal.empty()) break;   // mate or stalemate
        const int side = ply % 2;
        uci.p.send(position);
        const int64_t sent = mono_ms();
        uci.p.send("go wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]) + " winc " +
                   std::to_string(INC) + " binc " + std::to_string(INC));
        std::vector<std::string> infos;
        const std::string best = uci.await_bestmove(static_cast<int>(clock[side]) + REPLY_MS, &infos);
        clock[side] -= mono_ms() - sent;
        ASSERT_FALSE(best.empty()) << "no bestmove at ply " << ply;
        if (!sanitized()) {
            ASSERT_GT(clock[side], 0) << "the clock ran out at ply " << ply;
        }
        if (clock[side] < least) least = clock[side];
        clock[side] += INC;
        const std::vector<std::string> w = words(best);
        ASSERT_GE(w.size(), 2u) << best;
        ASSERT_EQ(legal.count(w[1]), 1u) << "illegal " << best << " after" << moves;
        if (w.size() >= 4) {
            ASSERT_EQ(w[2], "ponder") << best;
            EXPECT_EQ(oracle.legal(position + (moves.empty() ? " moves " : " ") + w[1]).count(w[3]), 1u) << best;
        }
        for (const std::string& info : infos) ASSERT_TRUE(starts_with(info, "info ")) << info;
        moves += " " + w[1];
        // A drawn game may go on forever; repetitions end it after 160 plies.
    }
    // Exactly one bestmove for each go: nothing more is waiting.
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
    uci.p.send("quit");
    EXPECT_EQ(uci.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(uci.p.err_text, "");
    if (!sanitized()) {
        EXPECT_GT(least, 0);
    }
}

TEST(Uci, GameWithClocksFromTheStartPosition) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-game"));
    play_clocked_game(uci, oracle, 160);
}

// The same with four search threads, set through the option.
TEST(ParallelUci, GameWithClocksOnFourThreads) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-parallel"));
    EXPECT_EQ(uci.exchange("setoption name Threads value 4"), std::vector<std::string>{});
    play_clocked_game(uci, oracle, 40);
}

// Castling under UCI_Chess960 is the king taking its own rook, both ways
// and for both sides: read in "position" (the move after it needs the rook
// on its castled square, so a castling misread shows as a refused move) and
// in "searchmoves", and written by "bestmove" and the pv. Without the option
// castling in standard chess is the king's destination as ever, and a
// Chess960 position (file letters naming other rooks) castles as the king
// taking its own rook all the same; with it, standard chess castles as the
// king taking the corner rook.
TEST(Uci, Chess960CastlingInBothNotations) {
    MoveOracle oracle;
    if (!oracle.start(true)) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-960-castling"));
    // Kings on b1 and b8 between rooks on a and h: O-O is b1h1 (king to g1,
    // rook to f1), O-O-O b1a1 (king to c1, rook to d1; b1c1 is a king move).
    const std::string FEN = "position fen rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1";
    const std::string ITALIAN = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6";
    const struct {
        bool chess960;
        std::string position;
        std::string move;   // the only move searched: the bestmove and the pv's first
    } cases[] = {
        // clang-format off
        {true, FEN, "b1h1"},
        {true, FEN, "b1a1"},
        {true, FEN + " moves b1h1 a7a6", "f1e1"},
        {true, FEN + " moves b1a1 a7a6", "d1e1"},
        {true, FEN + " moves a2a3 b8h8 a3a4", "f8e8"},
        {true, FEN + " moves a2a3 b8a8 a3a4", "d8e8"},
        // clang-format on
        {true,
         "position fen nqnrkrbb/pppppppp/8/8/8/8/PPPPPPPP/NQNRKRBB w KQkq - 0 1 moves h2h3 a7a6 g1h2 a6a5 "
         "c1d3 a5a4 e1f1 a4a3",
         "d3e1"},
        // clang-format off
        {true, ITALIAN, "e1h1"},
        {false, FEN, "b1h1"},
        {false, ITALIAN, "e1g1"},
        // clang-format on
    };
    for (const auto& c : cases) {
        const std::string what = c.position + " (UCI_Chess960 " + (c.chess960 ? "true)" : "false)");
        EXPECT_EQ(uci.exchange(std::string("setoption name UCI_Chess960 value ") + (c.chess960 ? "true" : "false")),
                  std::vector<std::string>{});
        EXPECT_EQ(uci.exchange(c.position), std::vector<std::string>{}) << what;
        uci.p.send("go depth 3 searchmoves " + c.move);
        std::vector<std::string> infos;
        const std::vector<std::string> w = words(uci.await_bestmove(REPLY_MS, &infos));
        ASSERT_GE(w.size(), 2u) << what;
        EXPECT_EQ(w[1], c.move) << what;
        EXPECT_EQ(field(last_scored_info(infos), "pv"), c.move) << what;
        if (!c.chess960) continue;
        EXPECT_EQ(oracle.legal(c.position).count(w[1]), 1u) << what;
        if (w.size() >= 4) {
            EXPECT_EQ(oracle.legal(c.position + (contains(c.position, " moves ") ? " " : " moves ") + w[1]).count(w[3]),
                      1u)
                << what << ": ponder " << w[3];
        }
    }
}

// Castling on a Chess960 board that file letters set up, with and without
// UCI_Chess960: "bestmove" and the pv write it as the king taking its own
// rook, the move stockfish (playing Chess960) takes for the one mate, and
// "position ... moves" reads it back as that castling, after which the
// search finds no move ("bestmove 0000"). The king's move to its
// destination is the king's step where one has those squares (b1c1 is
// Kc1, no mate, and the reply is legal for stockfish too), and castling
// where none has (g1g1).
TEST(Uci, CastlingOnAChess960BoardIsTheKingTakingItsRook) {
    MoveOracle oracle;
    if (!oracle.start(true)) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-960-letters"));
    const std::vector<std::string> nothing;
    for (const bool chess960 : {false, true}) {
        EXPECT_EQ(uci.exchange(std::string("setoption name UCI_Chess960 value ") + (chess960 ? "true" : "false")),
                  nothing);
        for (const CastlingMate& c : CASTLING_MATES) {
            const std::string position = std::string("position fen ") + c.fen;
            const std::string what = position + (chess960 ? " (UCI_Chess960)" : "");
            EXPECT_EQ(uci.exchange(position), nothing) << what;
            uci.p.send("go depth 3");
            std::vector<std::string> infos;
            const std::vector<std::string> w = words(uci.await_bestmove(REPLY_MS, &infos));
            ASSERT_EQ(w.size(), 2u) << what;   // a mate leaves no reply to ponder on
            EXPECT_EQ(w[1], c.castling) << what;
            EXPECT_EQ(field(last_scored_info(infos), "pv"), c.castling) << what;
            EXPECT_EQ(field(last_scored_info(infos), "mate"), "1") << what;
            EXPECT_EQ(oracle.legal(position).count(w[1]), 1u) << what;
            EXPECT_TRUE(oracle.legal(position + " moves " + w[1]).empty()) << what;

            const struct {
                const char* text;
                bool castles;
            } readings[] = {{c.castling, true}, {c.king_to, c.king_to_castles}};
            for (const auto& r : readings) {
                const std::string after = position + " moves " + r.text;
                EXPECT_EQ(uci.exchange(after), nothing) << what << ": " << after;
                uci.p.send("go depth 2");
                const std::vector<std::string> reply = words(uci.await_bestmove(REPLY_MS));
                ASSERT_GE(reply.size(), 2u) << what << ": " << after;
                if (r.castles) {
                    EXPECT_EQ(reply[1], "0000") << what << ": " << after;
                } else {
                    EXPECT_EQ(oracle.legal(after).count(reply[1]), 1u) << what << ": " << after << " " << reply[1];
                }
            }
        }
    }
}

// A Chess960 game from a start position whose KQkq name the outermost
// rooks, as in standard chess on the clock: every move and every expected
// reply is legal for stockfish playing Chess960.
TEST(Uci, Chess960GameWithClocksFromAStartPosition) {
    MoveOracle oracle;
    if (!oracle.start(true)) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-960-game"));
    EXPECT_EQ(uci.exchange("setoption name UCI_Chess960 value true"), std::vector<std::string>{});
    play_clocked_game(uci, oracle, 60, "fen qrknbbrn/pppppppp/8/8/8/8/PPPPPPPP/QRKNBBRN w KQkq - 0 1");
}

TEST(Uci, InfiniteSearchEndsOnlyOnStop) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-infinite"));
    uci.p.send("position startpos");
    uci.p.lines.clear();
    uci.p.send("go infinite");
    EXPECT_FALSE(uci.bestmove_within(500));
    // Answered during the search, which goes on; the search's own info
    // lines may come in between whenever an iteration ends.
    auto answers = [](std::vector<std::string> lines) {
        std::erase_if(lines, [](const std::string& l) { return starts_with(l, "info "); });
        return lines;
    };
    EXPECT_EQ(answers(uci.sync()), std::vector<std::string>{});
    std::vector<std::string> during = answers(uci.exchange("uci"));
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during.back(), "uciok");
    uci.p.send("stop");
    const int64_t sent = mono_ms();
    const std::string best = uci.await_bestmove(REPLY_MS);
    EXPECT_LT(mono_ms() - sent, slack_ms() + 200);
    std::vector<std::string> infos;
    for (const std::string& l : uci.p.lines) {
        if (starts_with(l, "info ")) infos.push_back(l);
    }
    EXPECT_TRUE(std::regex_match(best, std::regex("bestmove [a-h][1-8][a-h][1-8] ponder [a-h][1-8][a-h][1-8]")))
        << best;
    // Every iteration printed its line; the depths count up from 1.
    int depth = 0;
    for (const std::string& info : infos) {
        if (info.find(" score ") == std::string::npos || info.find("lowerbound") != std::string::npos) continue;
        EXPECT_EQ(std::stoi(field(info, "depth")), ++depth) << info;
        // No speed before the first millisecond.
        EXPECT_TRUE(std::regex_match(info, std::regex("info depth \\d+ seldepth \\d+ score cp -?\\d+ nodes \\d+( nps "
                                                      "\\d+)? time \\d+ hashfull \\d+ pv( [a-h][1-8][a-h][1-8])+")))
            << info;
        EXPECT_EQ(field(info, "nps").empty(), field(info, "time") == "0") << info;
    }
    EXPECT_GE(depth, 3);

    // A search that ends early (depth 2) still waits for "stop".
    uci.p.send("go infinite depth 2");
    EXPECT_FALSE(uci.bestmove_within(400));
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
    uci.p.send("stop");
    EXPECT_FALSE(uci.await_bestmove(REPLY_MS).empty());
    // One bestmove each, and a "stop" after the search is ignored.
    EXPECT_EQ(uci.exchange("stop"), std::vector<std::string>{});
}

TEST(Uci, PonderThenPonderhitOrStop) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-ponder"));
    // The interface expects 1...e5 and lets the engine ponder on it.
    uci.p.send("position startpos moves e2e4 e7e5");
    uci.p.send("go ponder wtime 3000 btime 3000 winc 0 binc 0");
    EXPECT_FALSE(uci.bestmove_within(700));   // far longer than its share of 3 s
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
    // The hit: the search goes on with the clock from now, so it answers
    // within the 3 seconds.
    uci.p.send("ponderhit");
    const int64_t hit = mono_ms();
    std::string best = uci.await_bestmove(REPLY_MS);
    EXPECT_FALSE(best.empty());
    EXPECT_LT(mono_ms() - hit, 3000);
    EXPECT_EQ(uci.exchange("ponderhit"), std::vector<std::string>{});

    // A miss: "stop" ends pondering with a bestmove at once.
    uci.p.send("position startpos moves e2e4 c7c5");
    uci.p.send("go ponder wtime 3000 btime 3000");
    EXPECT_FALSE(uci.bestmove_within(500));
    uci.p.send("stop");
    const int64_t stop = mono_ms();
    best = uci.await_bestmove(REPLY_MS);
    EXPECT_FALSE(best.empty());
    EXPECT_LT(mono_ms() - stop, slack_ms() + 200);

    // Pondering that ends early waits for the hit, then answers at once.
    uci.p.send("position startpos moves d2d4");
    uci.p.send("go ponder depth 2 wtime 3000 btime 3000");
    EXPECT_FALSE(uci.bestmove_within(400));
    uci.p.send("ponderhit");
    EXPECT_FALSE(uci.await_bestmove(REPLY_MS).empty());
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
}

TEST(Uci, GoLimitsAreHonoured) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-limits"));
    std::vector<std::string> infos;

    // depth: the last iteration is the one asked for.
    uci.p.send("position startpos moves d2d4 d7d5");
    uci.p.send("go depth 5");
    ASSERT_FALSE(uci.await_bestmove(REPLY_MS, &infos).empty());
    EXPECT_EQ(field(last_scored_info(infos), "depth"), "5");

    // nodes: the search stops at the count (the check that comes every
    // 1024 nodes comes at the count when that is nearer).
    infos.clear();
    uci.p.send("go nodes 20000");
    ASSERT_FALSE(uci.await_bestmove(REPLY_MS, &infos).empty());
    const std::string last = last_scored_info(infos);
    ASSERT_FALSE(last.empty());
    EXPECT_LE(std::stoull(field(last, "nodes")), 20000u);

    // movetime: the answer comes within the time given.
    uci.p.send("go movetime 400");
    const int64_t sent = mono_ms();
    ASSERT_FALSE(uci.await_bestmove(REPLY_MS).empty());
    EXPECT_LE(mono_ms() - sent, 400 + slack_ms());

    // mate: found and reported as moves to mate.
    infos.clear();
    uci.p.send("position fen r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1");
    uci.p.send("go mate 2");
    EXPECT_EQ(uci.await_bestmove(REPLY_MS, &infos).substr(0, 13), "bestmove e2e8");
    EXPECT_EQ(field(last_scored_info(infos), "mate"), "2");
    // The side that is mated sees a negative count.
    infos.clear();
    uci.p.send("position fen 7k/8/6K1/8/8/8/8/R7 b - - 0 1");
    uci.p.send("go depth 4");
    EXPECT_EQ(uci.await_bestmove(REPLY_MS, &infos), "bestmove h8g8 ponder a1a8");
    EXPECT_EQ(field(last_scored_info(infos), "mate"), "-1");

    // searchmoves: only those root moves; illegal ones among them are dropped.
    uci.p.send("position startpos");
    uci.p.send("go depth 4 searchmoves a2a3 h2h3 e2e5");
    std::string best = uci.await_bestmove(REPLY_MS);
    EXPECT_TRUE(starts_with(best, "bestmove a2a3") || starts_with(best, "bestmove h2h3")) << best;

    // No legal move: "bestmove 0000", also for a search that waits for stop.
    uci.p.send("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
    uci.p.send("go wtime 1000 btime 1000");
    std::vector<std::string> before;
    EXPECT_EQ(uci.await_bestmove(REPLY_MS, &before), "bestmove 0000");
    EXPECT_EQ(before, std::vector<std::string>{"info depth 0 score mate 0"});
    uci.p.send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");   // stalemate
    uci.p.send("go infinite");
    EXPECT_EQ(uci.p.wait_for("info depth", REPLY_MS), "info depth 0 score cp 0");
    EXPECT_FALSE(uci.bestmove_within(300));
    uci.p.send("stop");
    EXPECT_EQ(uci.await_bestmove(REPLY_MS), "bestmove 0000");
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
}

// A root without legal moves: one info line with its score ("mate 0" for
// the side mated, "cp 0" for a stalemate), then "bestmove 0000", whatever
// the limits and the lines asked for; a search that ends only on "stop"
// waits for it.
TEST(Uci, NoLegalMoveGivesOneInfoLine) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-no-moves"));
    const struct {
        const char* fen;
        const char* info;
    } positions[] = {
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"},
        {"R6k/6pp/8/8/8/8/8/6K1 b - - 0 1", "info depth 0 score mate 0"},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"},
    };
    const struct {
        const char* go;
        bool needs_stop;
    } searches[] = {
        {"go depth 5", false},      {"go nodes 5000", false}, {"go mate 3", false},
        {"go movetime 200", false}, {"go infinite", true},    {"go ponder wtime 1000 btime 1000", true},
    };
    for (const char* multipv : {"1", "3"}) {
        uci.exchange(std::string("setoption name MultiPV value ") + multipv);
        for (const auto& p : positions) {
            for (const auto& s : searches) {
                SCOPED_TRACE(std::string(p.fen) + "; " + s.go + "; MultiPV " + multipv);
                uci.p.send(std::string("position fen ") + p.fen);
                uci.p.send(s.go);
                std::vector<std::string> before;
                if (s.needs_stop) {
                    EXPECT_EQ(uci.p.wait_for("info", REPLY_MS), p.info);
                    EXPECT_FALSE(uci.bestmove_within(200));
                    uci.p.send("stop");
                    before.push_back(p.info);
                }
                EXPECT_EQ(uci.await_bestmove(REPLY_MS, &before), "bestmove 0000");
                EXPECT_EQ(before, std::vector<std::string>{p.info});
            }
        }
    }
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
}

// Negative, absurd and unreadable values of "go": a sensible search, a
// legal move, never a crash.
// Positions out of the book for the level tests: an opening, a middle game
// with captures about, an ending.
const char* const LEVEL_POSITIONS[] = {
    "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R1BQKB1R w KQ - 0 9",
    "position fen r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12",
    "position fen 8/5pk1/6p1/3P4/1p3P2/1P4P1/5K2/8 b - - 0 45",
};

// The nodes a search may count past its node limit: the roots of its
// iterations and lines, which the node check does not see.
constexpr uint64_t ROOT_NODES_UNCHECKED = 32;

// At a level the engine answers each position with a legal move, quickly:
// its search goes no deeper and counts no more nodes than the level allows
// when the clock leaves room, and on a short clock it answers within the
// clock whatever the level.
TEST(Uci, PlayingLevelsAnswerLegalMovesWithinTheirLimits) {
    MoveOracle oracle;
    ASSERT_TRUE(oracle.start());
    Uci uci;
    ASSERT_TRUE(uci.open("uci-levels"));
    EXPECT_EQ(uci.exchange("setoption name UCI_LimitStrength value true"), std::vector<std::string>{});
    struct Case {
        int elo;
        const char* clock;   // the go line's clocks
        bool limits_bind;    // the clock leaves room for the level's limits
    };
    const Case cases[] = {
        // clang-format off
        {1000, "wtime 60000 btime 60000", true},
        {1500, "wtime 60000 btime 60000", true},
        {1900, "wtime 60000 btime 60000 winc 1000 binc 1000", true},
        {2600, "wtime 1500 btime 1500", false},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uci.exchange("setoption name UCI_Elo value " + std::to_string(c.elo)), std::vector<std::string>{});
        const LevelPlan plan = level_plan(c.elo);
        for (const char* position : LEVEL_POSITIONS) {
            const std::string what = std::to_string(c.elo) + " " + position;
            uci.p.send(position);
            uci.p.send(std::string("go ") + c.clock);
            const int64_t sent = mono_ms();
            std::vector<std::string> infos;
            const std::vector<std::string> w = words(uci.await_bestmove(REPLY_MS, &infos));
            const int64_t took = mono_ms() - sent;
            ASSERT_GE(w.size(), 2u) << what;
            EXPECT_EQ(oracle.legal(position).count(w[1]), 1u) << what << ": " << w[1];
            const std::string last = last_scored_info(infos);
            ASSERT_FALSE(last.empty()) << what;
            // The level ranks several lines, but the interface asked for one.
            for (const std::string& info : infos)
                EXPECT_EQ(info.find(" multipv "), std::string::npos) << what << ": " << info;
            if (c.limits_bind) {
                EXPECT_LE(std::stoi(field(last, "depth")), plan.depth_limit) << what;
                // The root of each iteration counts without a check: a few nodes over.
                EXPECT_LE(std::stoull(field(last, "nodes")), plan.node_limit + ROOT_NODES_UNCHECKED) << what;
            }
            if (!sanitized()) {
                EXPECT_LT(took, c.limits_bind ? 2000 : 1500) << what;
            }
        }
    }
}

// With UCI_LimitStrength off the level's options change nothing: after
// setting a level and turning it off again the engine searches every
// iteration with the same nodes and plays the same move as an engine that
// was never told of levels. The moves failing high are left out of the
// comparison: they are shown only a second into a search, so which of
// them come depends on the machine's pace.
TEST(Uci, LevelOffSearchesAsWithoutTheOptions) {
    const std::vector<std::string> setups[] = {
        {},
        {"setoption name UCI_Elo value 1200", "setoption name UCI_LimitStrength value true",
         "setoption name UCI_LimitStrength value false"},
    };
    std::vector<std::string> seen[2];
    for (int k = 0; k < 2; k++) {
        Uci uci;
        ASSERT_TRUE(uci.open("uci-level-off"));
        for (const std::string& line : setups[k]) EXPECT_EQ(uci.exchange(line), std::vector<std::string>{});
        for (const char* position : LEVEL_POSITIONS) {
            uci.p.send(position);
            uci.p.send("go depth 6");
            std::vector<std::string> infos;
            const std::string best = uci.await_bestmove(REPLY_MS, &infos);
            ASSERT_FALSE(best.empty()) << position;
            for (const std::string& info : infos) {
                const std::vector<std::string> w = words(info);
                if (std::count(w.begin(), w.end(), "lowerbound") + std::count(w.begin(), w.end(), "upperbound") > 0) {
                    continue;
                }
                if (info.find(" score ") != std::string::npos) {
                    seen[k].push_back(field(info, "depth") + " " + field(info, "nodes"));
                }
            }
            seen[k].push_back(best);
        }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_GE(seen[0].size(), 3u * 7u);
}

TEST(Uci, AbsurdGoValuesSearchSensibly) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-absurd"));
    const std::string position = "position startpos moves e2e4 c7c5 g1f3";
    const std::set<std::string> legal = oracle.legal(position);
    uci.p.send(position);
    // Black is to move.
    enum { QUICK, ENDS, NEEDS_STOP };   // answer at once, in its own time, only on "stop"
    struct Case {
        const char* go;
        int kind;
    };
    const Case cases[] = {
        {"go wtime -5000 btime -5000", QUICK},
        {"go wtime 0 btime 0 winc -100 binc -100", QUICK},
        {"go wtime -1 btime -1 movestogo -3", QUICK},
        {"go btime 1 movestogo 0", QUICK},
        {"go wtime 1000", NEEDS_STOP},                           // no clock for the side to move
        {"go btime 99999999999999999999 wtime 5", NEEDS_STOP},   // a clock of weeks
        {"go wtime 1000 btime 1000 movestogo 99999999", ENDS},
        {"go depth -7", ENDS},
        {"go depth 0", ENDS},
        {"go depth 9999 movetime 300", ENDS},
        {"go nodes -5 depth 2", ENDS},
        {"go nodes banana depth 2", ENDS},
        {"go movetime -100", QUICK},
        {"go mate -2 depth 2", ENDS},
        {"go btime", NEEDS_STOP},
        {"go searchmoves", NEEDS_STOP},
        {"go searchmoves zz99 depth 2", ENDS},
        {"go ponder", NEEDS_STOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go);
        uci.p.send(c.go);
        if (c.kind == NEEDS_STOP) {
            EXPECT_FALSE(uci.bestmove_within(200));
            uci.p.send("stop");
        }
        const int64_t sent = mono_ms();
        const std::string best = uci.await_bestmove(REPLY_MS);
        const std::vector<std::string> w = words(best);
        ASSERT_GE(w.size(), 2u) << best;
        EXPECT_EQ(legal.count(w[1]), 1u) << best;
        // Very little time means an answer at once.
        if (c.kind != ENDS) {
            EXPECT_LT(mono_ms() - sent, slack_ms());
        }
    }
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
}

// Knight moves out and back, n times: a game as long as wanted that keeps
// returning to its first position (and never resets the fifty-move count).
static std::string knight_shuffles(int n) {
    std::string moves;
    for (int i = 0; i < n; i++) moves += " g1f3 g8f6 f3g1 f6g8";
    return moves;
}

// Lines of any length: a game longer than a console line, than the
// engine's game record and than a buffer of 16 KB is followed to its end,
// a long junk line before a position does no harm, and a FEN with a high
// move number takes all its moves. Each position has Black to move, so an
// answer for a stale position (White to move) is an illegal move.
TEST(Uci, LongLinesAreReadWhole) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-long"));
    struct Case {
        std::string before;   // a line sent first, or ""
        std::string position;
    } cases[] = {
        {"", "position startpos moves" + knight_shuffles(30) + " e2e4"},
        {"", "position startpos moves" + knight_shuffles(300) + " e2e4"},
        {"", "position startpos moves" + knight_shuffles(5000) + " e2e4 e7e5 g1f3"},
        {"", "position startpos moves e2e4 e7e5" + knight_shuffles(300) + " d2d4"},
        {std::string(300000, 'x'), "position startpos moves e2e4"},
        {"", "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 511 moves e1g1 e8d7 g1h1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.substr(0, 60) + " (" + std::to_string(c.position.size()) + " characters)");
        if (!c.before.empty()) {
            EXPECT_EQ(uci.exchange(c.before), std::vector<std::string>{});
        }
        EXPECT_EQ(uci.exchange(c.position), std::vector<std::string>{});
        uci.p.send("go depth 3");
        const std::vector<std::string> w = words(uci.await_bestmove(REPLY_MS));
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(oracle.legal(c.position).count(w[1]), 1u) << w[1];
    }
}

// A line arriving in pieces while a search runs does not hold the search
// up, even when it outgrows the reader's buffer: the search ends on its
// time and answers; the line, once complete, is carried out.
TEST(Uci, ALineArrivingInPiecesDuringASearch) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-pieces"));
    uci.p.send("position startpos");
    const std::string head = "position startpos moves" + knight_shuffles(10000);   // 200 KB
    const int64_t t0 = mono_ms();
    uci.p.send("go movetime 300");
    std::thread writer([&] {
        for (size_t done = 0; done < head.size();) {
            const ssize_t n = write(uci.p.to_engine, head.data() + done, std::min<size_t>(head.size() - done, 4096));
            if (n <= 0) return;
            done += (size_t)n;
        }
    });
    const std::vector<std::string> w = words(uci.await_bestmove(REPLY_MS));
    const int64_t took = mono_ms() - t0;
    writer.join();
    ASSERT_GE(w.size(), 2u);
    EXPECT_LT(took, 300 + 2 * slack_ms());
    // The end of the line: Black to move.
    uci.p.send(" e2e4");
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
    uci.p.send("go depth 2");
    const std::vector<std::string> reply = words(uci.await_bestmove(REPLY_MS));
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(oracle.legal(head + " e2e4").count(reply[1]), 1u) << reply[1];
}

// The address space of an idle engine in UCI mode, in KB: the most it took
// (at its start) and what it holds now.
struct AddressSpace {
    long long peak_kb = 0;
    long long size_kb = 0;
};

static AddressSpace engine_address_space(const std::string& dir) {
    AddressSpace space;
    EngineProcess p;
    if (!p.start(dir)) return space;
    p.send("uci");
    bool found = false;
    p.wait_for("uciok", REPLY_MS, &found);
    std::ifstream status("/proc/" + std::to_string(p.pid) + "/status");
    for (std::string line; found && std::getline(status, line);) {
        if (line.rfind("VmPeak:", 0) == 0) space.peak_kb = std::atoll(line.c_str() + 7);
        if (line.rfind("VmSize:", 0) == 0) space.size_kb = std::atoll(line.c_str() + 7);
    }
    p.send("quit");
    p.wait_exit(REPLY_MS);
    return space;
}

// Writes `head`, then `body` over and over up to `bytes`, then "\n".
static void send_long_line(EngineProcess* p, const std::string& head, const std::string& body, size_t bytes) {
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += body;
    std::string text = head;
    for (size_t sent = 0; sent < bytes; sent += text.size(), text = chunk) {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(p->to_engine, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += (size_t)n;
        }
    }
    p->send("");
}

// A line too long to hold in memory (the engine's address space held to a
// little more than it takes at its start) is dropped without an answer for
// a stale position: the "go" after a lost "position" says "bestmove 0000",
// a lost "go" is answered so at once, and a position sent again is searched.
TEST(Uci, ALineTooLongToHoldLeavesNoStalePosition) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    const std::string dir = make_temp_dir("uci-lost");
    write_file(dir + "/tovrik.conf", "hash = 1\n");
    const AddressSpace idle = engine_address_space(dir);
    ASSERT_GT(idle.size_kb, 0);
    // Room for the start and a little more; a line twice the room left
    // when idle cannot be held.
    const long long limit_kb = idle.peak_kb + 8 * 1024;
    const size_t line_bytes = (size_t)(limit_kb - idle.size_kb) * 1024 * 2;
    const std::string wrapper = dir + "/limited.sh";
    write_file(wrapper, "#!/bin/sh\nulimit -v " + std::to_string(limit_kb) + "\nexec " TOVRIK_BIN "\n");
    chmod(wrapper.c_str(), 0755);
    EngineProcess p;
    ASSERT_TRUE(p.start(dir, wrapper));
    p.send("uci");
    bool found = false;
    p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    p.send("position startpos moves e2e4");
    send_long_line(&p, "position startpos moves", " g1f3 g8f6 f3g1 f6g8", line_bytes);
    EXPECT_EQ(p.wait_for("info string ", REPLY_MS),
              "info string A line too long to hold in memory was dropped: no position is known until the next "
              "\"position\"");
    p.send("go depth 1");
    EXPECT_EQ(p.wait_for("bestmove", REPLY_MS), "bestmove 0000");
    send_long_line(&p, "go searchmoves", " e2e4", line_bytes);
    EXPECT_EQ(p.wait_for("info string ", REPLY_MS),
              "info string A line too long to hold in memory was dropped: its \"go\" is answered without a move");
    EXPECT_EQ(p.wait_for("bestmove", REPLY_MS), "bestmove 0000");
    p.send("position startpos moves e2e4");
    p.send("go depth 1");
    const std::vector<std::string> w = words(p.wait_for("bestmove", REPLY_MS));
    ASSERT_GE(w.size(), 2u);
    // A move of Black's: from the seventh or the eighth rank.
    EXPECT_TRUE(w[1].size() >= 4 && (w[1][1] == '7' || w[1][1] == '8')) << w[1];
    p.send("quit");
    EXPECT_EQ(p.wait_exit(REPLY_MS), 0);
    EXPECT_STREQ(game_ending_word(p.err_text), "") << p.err_text;
    remove_temp_dir(dir);
}

TEST(Uci, QuitAndEndOfInputDuringASearch) {
    {
        Uci uci;
        ASSERT_TRUE(uci.open("uci-quit"));
        uci.p.send("position startpos");
        uci.p.send("go infinite");
        EXPECT_FALSE(uci.bestmove_within(300));
        uci.p.send("quit");
        EXPECT_FALSE(uci.await_bestmove(REPLY_MS).empty());
        EXPECT_EQ(uci.p.wait_exit(REPLY_MS), 0);
    }
    {
        Uci uci;
        ASSERT_TRUE(uci.open("uci-eof"));
        uci.p.send("position startpos");
        uci.p.send("go ponder wtime 5000 btime 5000");
        EXPECT_FALSE(uci.bestmove_within(300));
        uci.p.close_input();
        EXPECT_FALSE(uci.await_bestmove(REPLY_MS).empty());
        EXPECT_EQ(uci.p.wait_exit(REPLY_MS), 0);
        EXPECT_EQ(uci.p.err_text, "");
    }
}

// What one "go" gave before the engine ended: the info lines with a
// score, the "bestmove" line, whether "readyok" came, how long the answer
// took after the end of input (or after the last line sent) and the exit
// status.
struct PipedGo {
    std::vector<std::string> scored;
    std::string best;
    bool readyok = false;
    int64_t answer_ms = -1;
    int exit_code = -1;
    std::string err;
};

// Sends the position, the "go" and the lines after it, then ends the input
// (or, without `close_input`, waits for the answer with the input open)
// and reads what the engine printed until it ends.
PipedGo run_go(const std::string& tag, const std::string& position, const std::string& go,
               const std::vector<std::string>& after, bool close_input) {
    PipedGo out;
    Uci uci;
    if (!uci.open(tag)) return out;
    uci.p.send(position);
    uci.p.send(go);
    for (const std::string& line : after) uci.p.send(line);
    const int64_t sent = mono_ms();
    if (close_input) uci.p.close_input();
    std::string line;
    while (uci.p.read_line(&line, REPLY_MS)) {
        if (line == "readyok") out.readyok = true;
        if (line.find(" score ") != std::string::npos) out.scored.push_back(line);
        if (starts_with(line, "bestmove")) {
            out.best = line;
            out.answer_ms = mono_ms() - sent;
            break;
        }
    }
    if (close_input) out.exit_code = uci.p.wait_exit(REPLY_MS);
    uci.p.drain_stderr();
    out.err = uci.p.err_text;
    return out;
}

// The iterations' info lines without their times and speeds: what a
// search to the same limits gives again on one thread, however long it
// takes. (A root move failing high is shown only after a while.)
std::vector<std::string> search_trace(const std::vector<std::string>& scored) {
    std::vector<std::string> trace;
    for (const std::string& line : scored) {
        if (line.find("bound") != std::string::npos) continue;
        const std::vector<std::string> w = words(line);
        std::string kept;
        for (size_t i = 0; i < w.size(); i++) {
            if ((w[i] == "time" || w[i] == "nps") && i + 1 < w.size()) {
                i++;
                continue;
            }
            kept += w[i] + " ";
        }
        trace.push_back(kept);
    }
    return trace;
}

// The end of input during a search. A search with a depth, node or mate
// limit and no clock goes on to its end, exactly as with the input open,
// and is answered; a search on a clock or a fixed time, one that ends only
// on "stop" ("infinite", pondering) and one without any limit answer at
// once, since nobody waits for them any more and no "stop" can come. Then
// the engine ends as at "quit". The lines sent before the end are carried
// out first ("isready" is answered, a "quit" ends the search at once).
TEST(Uci, EndOfInputDuringASearch) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    const std::string MIDDLE_GAME = "position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    const std::string MATE_IN_2 = "position fen r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1";
    // Long enough that an answer within ANSWER_MS shows the search ended
    // at the end of input: an hour on the clock, a minute a move.
    const std::string HOUR = " wtime 3600000 btime 3600000";
    const int ANSWER_MS = sanitized() ? 8000 : 2000;
    enum { TO_ITS_END, AT_ONCE };
    struct Case {
        std::string position, go;
        std::vector<std::string> after;
        int kind;
    };
    const Case cases[] = {
        {MIDDLE_GAME, "go depth 6", {"isready"}, TO_ITS_END},
        {MIDDLE_GAME, "go nodes 60000", {"isready"}, TO_ITS_END},
        {MATE_IN_2, "go mate 2", {}, TO_ITS_END},
        {MIDDLE_GAME, "go depth 5 searchmoves d2d3 b1c3", {}, TO_ITS_END},
        {MIDDLE_GAME, "go movetime 60000", {"isready"}, AT_ONCE},
        {MIDDLE_GAME, "go" + HOUR, {}, AT_ONCE},
        {MIDDLE_GAME, "go depth 40" + HOUR, {}, AT_ONCE},   // the clock counts, not the depth
        {MIDDLE_GAME, "go movetime 60000 nodes 90000000", {}, AT_ONCE},
        {MIDDLE_GAME, "go infinite", {"isready"}, AT_ONCE},
        {MIDDLE_GAME, "go infinite depth 40", {}, AT_ONCE},
        {MIDDLE_GAME, "go ponder" + HOUR, {}, AT_ONCE},
        {MIDDLE_GAME, "go", {}, AT_ONCE},                  // no limit at all
        {MIDDLE_GAME, "go depth 40", {"quit"}, AT_ONCE},   // a "quit" before the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go);
        const PipedGo piped = run_go("uci-eof-go", c.position, c.go, c.after, true);
        ASSERT_FALSE(piped.best.empty()) << "no bestmove";
        const std::vector<std::string> w = words(piped.best);
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(oracle.legal(c.position).count(w[1]), 1u) << piped.best;
        EXPECT_EQ(piped.exit_code, 0);
        EXPECT_EQ(piped.err, "");
        if (std::find(c.after.begin(), c.after.end(), "isready") != c.after.end()) {
            EXPECT_TRUE(piped.readyok);
        }
        if (c.kind == AT_ONCE) {
            EXPECT_LT(piped.answer_ms, ANSWER_MS);
        } else {
            // The same search with the input open, answered in its own time.
            const PipedGo open = run_go("uci-eof-open", c.position, c.go, c.after, false);
            EXPECT_EQ(search_trace(piped.scored), search_trace(open.scored));
            EXPECT_EQ(piped.best, open.best);
            ASSERT_FALSE(piped.scored.empty());
        }
    }
    // The depth and the mate asked for were reached.
    const PipedGo depth = run_go("uci-eof-depth", MIDDLE_GAME, "go depth 6", {}, true);
    ASSERT_FALSE(depth.scored.empty());
    EXPECT_EQ(field(depth.scored.back(), "depth"), "6");
    const PipedGo mate = run_go("uci-eof-mate", MATE_IN_2, "go mate 2", {}, true);
    ASSERT_FALSE(mate.scored.empty());
    EXPECT_EQ(field(mate.scored.back(), "mate"), "2");
    EXPECT_EQ(words(mate.best).at(1), "e2e8");
}

TEST(Uci, OptionsTakeEffect) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-options", "hash = 64\n"));
    // The configured size is the option's default.
    uci.p.lines.clear();
    uci.p.send("uci");
    bool found = false;
    uci.p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(uci.p.lines[2], "option name Hash type spin default 64 min 1 max 1048576");

    // A table filled by a search is empty after "Clear Hash".
    std::vector<std::string> infos;
    uci.p.send("position startpos");
    uci.p.send("go depth 9");
    ASSERT_FALSE(uci.await_bestmove(REPLY_MS * 3, &infos).empty());
    EXPECT_GT(std::stoi(field(last_scored_info(infos), "hashfull")), 0);
    uci.exchange("setoption name Clear Hash");
    infos.clear();
    uci.p.send("go depth 1");
    ASSERT_FALSE(uci.await_bestmove(REPLY_MS, &infos).empty());
    EXPECT_EQ(field(last_scored_info(infos), "hashfull"), "0");

    // A size beyond the machine is cut down, and the engine says so. The
    // table it takes is all written before "readyok" (a good part of the
    // machine's memory), and the engine lives on.
    uci.p.send("setoption name Hash value 1048576");
    std::vector<std::string> reply = uci.sync(REPLY_MS * 30);
    ASSERT_EQ(reply.size(), 1u) << testing::PrintToString(reply);
    EXPECT_TRUE(starts_with(reply[0], "info string Not enough memory for a hash table of 1048576 MB, using "))
        << reply[0];
    EXPECT_EQ(uci.exchange("setoption name Hash value 32"), std::vector<std::string>{});

    // Bitbases from a directory without the library: said as info.
    reply = uci.exchange("setoption name EgbbPath value " + uci.dir + "/none");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0], "info string Bitbases could not be loaded from " + uci.dir + "/none/");
    EXPECT_STREQ(game_ending_word(uci.p.err_text), "") << uci.p.err_text;
    uci.p.send("go depth 2");
    EXPECT_FALSE(uci.await_bestmove(REPLY_MS).empty());
}

namespace {

// The node count of a search of a position out of every book to depth 7:
// the same from run to run with one thread and an empty table.
uint64_t searched_nodes(Uci* uci) {
    uci->p.send("position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    uci->p.send("go depth 7");
    std::vector<std::string> infos;
    EXPECT_FALSE(uci->await_bestmove(REPLY_MS * 6, &infos).empty());
    uint64_t nodes = 0;
    for (const std::string& info : infos) {
        if (field(info, "depth") == "7" && !field(info, "nodes").empty()) nodes = std::stoull(field(info, "nodes"));
    }
    return nodes;
}

}   // namespace

// "readyok" comes once the table is ready: all of it in memory, at start-up
// and after "setoption name Hash", so that no search pays for its first
// touches on the clock. "ucinewgame" and "Clear Hash" empty it in place:
// the next search is a fresh engine's, node for node, and the memory stays.
TEST(Uci, ReadyOnceTheTableIsInMemory) {
    const int64_t MB = 1 << 20;
    Uci uci;
    ASSERT_TRUE(uci.open("uci-table-ready"));
    EXPECT_EQ(uci.sync(), std::vector<std::string>{});
    EXPECT_GE(resident_bytes(uci.p.pid), 127 * MB);
    EXPECT_EQ(uci.exchange("setoption name Hash value 384"), std::vector<std::string>{});
    EXPECT_GE(resident_bytes(uci.p.pid), 383 * MB);

    const uint64_t fresh = searched_nodes(&uci);
    ASSERT_GT(fresh, 0u);
    EXPECT_LT(searched_nodes(&uci), fresh);
    for (const char* emptying : {"ucinewgame", "setoption name Clear Hash"}) {
        SCOPED_TRACE(emptying);
        EXPECT_EQ(uci.exchange(emptying), std::vector<std::string>{});
        EXPECT_GE(resident_bytes(uci.p.pid), 383 * MB);
        EXPECT_EQ(searched_nodes(&uci), fresh);
    }
}

// --- win, draw and loss ----------------------------------------------------------

namespace {

// What an info line's score and chances say: the score's kind ("cp" or
// "mate") and value, and the three numbers after "wdl" when "wdl" follows
// the score (and its bound) at once.
struct ScoredInfo {
    std::string kind;
    int value = 0;
    bool has_wdl = false;
    int wdl[3] = {0, 0, 0};
};

ScoredInfo read_scored_info(const std::string& info) {
    ScoredInfo s;
    const std::vector<std::string> w = words(info);
    for (size_t i = 0; i + 2 < w.size(); i++) {
        if (w[i] != "score") continue;
        s.kind = w[i + 1];
        s.value = std::stoi(w[i + 2]);
        size_t at = i + 3;
        if (at < w.size() && (w[at] == "lowerbound" || w[at] == "upperbound")) at++;
        if (at + 3 < w.size() && w[at] == "wdl") {
            s.has_wdl = true;
            for (int k = 0; k < 3; k++) s.wdl[k] = std::stoi(w[at + 1 + k]);
        }
        break;
    }
    return s;
}

}   // namespace

// UCI_ShowWDL through UCI: off (the default) no line has "wdl"; on, every
// info line with a score has it right after the score, three chances that
// sum to 1000 and side with the score: more wins than losses for a plus,
// fewer for a minus, as many at 0, certain for a mate; the lines without a
// score (currmove) have none. A mated or stalemated root gets the certain
// result. Turned off again, the lines are as before.
TEST(Uci, ShowWdlGivesTheChancesOnEveryScoredLine) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-wdl"));
    const struct {
        const char* position;
        const char* go;
        const char* multipv;
    } searches[] = {
        // clang-format off
        {"position startpos", "go depth 7", "1"},
        {"position fen rnb1kbnr/pppppppp/8/8/3q4/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1", "go depth 6", "3"},   // a queen to take
        {"position fen rnb1kbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "go depth 6", "1"},    // a queen down
        {"position fen r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", "go depth 6", "1"},                      // mate in 2
        {"position fen 7k/8/6K1/8/8/8/8/R7 b - - 0 1", "go depth 5", "1"},                                // mated in 1
        {"position fen 8/5pk1/8/8/8/8/5PPK/8 w - - 0 40", "go movetime 300", "2"},                        // an ending
        {"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go depth 3", "1"},                               // stalemate
        {"position fen 6k1/5ppp/8/8/8/8/r4PPP/r5K1 w - - 0 1", "go depth 3", "1"},                        // mated
        // clang-format on
    };
    auto run = [&](bool on) {
        int scored = 0, plus = 0, minus = 0, mates = 0;
        for (const auto& c : searches) {
            SCOPED_TRACE(std::string(c.position) + " " + c.go + (on ? ", on" : ", off"));
            EXPECT_EQ(uci.exchange(std::string("setoption name MultiPV value ") + c.multipv),
                      std::vector<std::string>{});
            uci.p.send(c.position);
            uci.p.send(c.go);
            std::vector<std::string> infos;
            ASSERT_FALSE(uci.await_bestmove(REPLY_MS * 3, &infos).empty());
            for (const std::string& info : infos) {
                SCOPED_TRACE(info);
                const ScoredInfo s = read_scored_info(info);
                if (s.kind.empty()) {
                    EXPECT_EQ(info.find("wdl"), std::string::npos);
                    continue;
                }
                scored++;
                if (!on) {
                    EXPECT_EQ(info.find("wdl"), std::string::npos);
                    continue;
                }
                ASSERT_TRUE(s.has_wdl);
                const int w = s.wdl[0], d = s.wdl[1], l = s.wdl[2];
                EXPECT_TRUE(w >= 0 && d >= 0 && l >= 0);
                EXPECT_EQ(w + d + l, 1000);
                if (s.kind == "mate") {
                    mates++;
                    const std::vector<int> certain =
                        s.value > 0 ? std::vector<int>{1000, 0, 0} : std::vector<int>{0, 0, 1000};
                    EXPECT_EQ((std::vector<int>{w, d, l}), certain);
                } else if (s.value > 0) {
                    plus++;
                    EXPECT_GE(w, l);
                } else if (s.value < 0) {
                    minus++;
                    EXPECT_LE(w, l);
                } else if (info.find("depth 0 ") != std::string::npos) {
                    EXPECT_EQ((std::vector<int>{w, d, l}), (std::vector<int>{0, 1000, 0}));   // stalemate
                } else {
                    EXPECT_EQ(w, l);
                }
                // A queen up is a win, a queen down a loss.
                if (s.kind == "cp" && s.value > 900) {
                    EXPECT_GE(w, 950);
                }
                if (s.kind == "cp" && s.value < -900) {
                    EXPECT_GE(l, 950);
                }
            }
        }
        EXPECT_GT(scored, 30);
        if (on) {
            EXPECT_GT(plus, 0);
            EXPECT_GT(minus, 0);
            EXPECT_GT(mates, 2);
        }
    };
    run(false);
    EXPECT_EQ(uci.exchange("setoption name UCI_ShowWDL value true"), std::vector<std::string>{});
    run(true);
    EXPECT_EQ(uci.exchange("setoption name UCI_ShowWDL value false"), std::vector<std::string>{});
    run(false);
}

// --- several lines ---------------------------------------------------------------

namespace {

// The scored "info" lines of a search, by depth: each depth's lines in the
// order they came (fail-high lines left out).
std::vector<std::vector<std::string>> lines_by_depth(const std::vector<std::string>& infos) {
    std::vector<std::vector<std::string>> by_depth;
    for (const std::string& info : infos) {
        if (info.find(" score ") == std::string::npos || info.find("lowerbound") != std::string::npos) continue;
        const size_t depth = std::stoul(field(info, "depth"));
        if (by_depth.size() < depth) by_depth.resize(depth);
        by_depth[depth - 1].push_back(info);
    }
    return by_depth;
}

// The moves after " pv ", or none.
std::vector<std::string> pv_moves(const std::string& info) {
    const size_t at = info.find(" pv ");
    if (at == std::string::npos) return {};
    return words(info.substr(at + 4));
}

// The score of an info line in centipawns, a mate as +-100000.
int info_score(const std::string& info) {
    const std::vector<std::string> w = words(info);
    for (size_t i = 0; i + 2 < w.size(); i++) {
        if (w[i] != "score") continue;
        const int n = std::stoi(w[i + 2]);
        return w[i + 1] == "cp" ? n : (n > 0 ? 100000 - n : -100000 - n);
    }
    return 0;
}

// A search of MultiPV `lines` to a depth, through UCI: at every depth one
// "info ... multipv K" line for each of the expected lines, ranks 1 to K
// in order and scores falling, distinct first moves, every move of every
// line legal (the oracle), bestmove the first line's move at the last
// depth; returns the last depth's lines.
std::vector<std::string> expect_ranked_lines(Uci& uci, MoveOracle& oracle, const std::string& position,
                                             const std::string& lines, int depth, size_t expected) {
    SCOPED_TRACE(position + " MultiPV " + lines);
    EXPECT_EQ(uci.exchange("setoption name MultiPV value " + lines), std::vector<std::string>{});
    uci.p.send(position);
    uci.p.send("go depth " + std::to_string(depth));
    std::vector<std::string> infos;
    const std::vector<std::string> best = words(uci.await_bestmove(REPLY_MS * 3, &infos));
    EXPECT_GE(best.size(), 2u);
    if (best.size() < 2) return {};
    const std::vector<std::vector<std::string>> by_depth = lines_by_depth(infos);
    EXPECT_EQ(by_depth.size(), static_cast<size_t>(depth));
    const std::string moves_from = position.find(" moves ") == std::string::npos ? position + " moves" : position;
    for (size_t d = 0; d < by_depth.size(); d++) {
        SCOPED_TRACE("depth " + std::to_string(d + 1));
        const std::vector<std::string>& at = by_depth[d];
        // A single line on several threads may leave out depths that a
        // helper finished first; the last depth is always shown.
        if (expected > 1 || d + 1 == by_depth.size()) {
            EXPECT_EQ(at.size(), expected);
        } else {
            EXPECT_LE(at.size(), expected);
        }
        std::set<std::string> firsts;
        for (size_t k = 0; k < at.size(); k++) {
            SCOPED_TRACE(at[k]);
            EXPECT_EQ(field(at[k], "multipv"), expected > 1 ? std::to_string(k + 1) : "");
            if (k > 0) {
                EXPECT_LE(info_score(at[k]), info_score(at[k - 1]));
            }
            const std::vector<std::string> pv = pv_moves(at[k]);
            EXPECT_FALSE(pv.empty());
            if (pv.empty()) continue;
            firsts.insert(pv[0]);
            // Every move of the last depth's lines, the first moves of the others.
            const size_t check = d + 1 == by_depth.size() ? pv.size() : 1;
            std::string played = moves_from;
            for (size_t j = 0; j < check; j++) {
                EXPECT_EQ(oracle.legal(played).count(pv[j]), 1u) << "move " << j + 1 << " " << pv[j];
                played += " " + pv[j];
            }
        }
        EXPECT_EQ(firsts.size(), at.size());
    }
    if (by_depth.empty() || by_depth.back().empty()) return {};
    EXPECT_EQ(pv_moves(by_depth.back()[0]).at(0), best[1]);
    return by_depth.back();
}

// MultiPV through UCI: the winning capture is the first of three lines,
// a queen's worth above the others; a root with fewer moves than lines
// gives one line per move; MultiPV 1 (or a value held at 1) keeps the
// single line without a rank, as before the option; the interface's
// searchmoves bound the lines too.
void multipv_cases(Uci& uci, MoveOracle& oracle) {
    const std::string capture = "position fen rnb1kbnr/pppppppp/8/8/3q4/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1";
    const std::vector<std::string> top = expect_ranked_lines(uci, oracle, capture, "3", 6, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(pv_moves(top[0])[0], "e3d4");
    EXPECT_GT(info_score(top[0]) - info_score(top[1]), 500);

    const struct {
        std::string position, lines;
        int depth;
        size_t expected;
    } cases[] = {
        // clang-format off
        {"position fen 7k/8/8/8/8/8/8/K7 w - - 0 1", "5", 4, 3},
        {"position fen 7k/8/8/8/8/8/8/K7 w - - 0 1", "256", 3, 3},
        {"position startpos moves e2e4", "300", 2, 20},   // held at 256: every reply
        {capture, "1", 5, 1},
        {capture, "0", 5, 1},                            // held at 1
        {"position startpos", "2", 4, 2},
        // clang-format on
    };
    for (const auto& c : cases) expect_ranked_lines(uci, oracle, c.position, c.lines, c.depth, c.expected);

    // Two root moves allowed: two lines.
    uci.exchange("setoption name MultiPV value 4");
    uci.p.send("position startpos");
    uci.p.send("go depth 3 searchmoves g1f3 b2b3");
    std::vector<std::string> infos;
    EXPECT_FALSE(uci.await_bestmove(REPLY_MS, &infos).empty());
    for (const std::vector<std::string>& at : lines_by_depth(infos)) {
        ASSERT_EQ(at.size(), 2u);
        const std::set<std::string> firsts = {pv_moves(at[0]).at(0), pv_moves(at[1]).at(0)};
        EXPECT_EQ(firsts, (std::set<std::string>{"g1f3", "b2b3"}));
    }
    uci.exchange("setoption name MultiPV value 1");
}

// A search of several lines stopped at any time answers the move of the
// last first line it showed.
void multipv_stopped(Uci& uci) {
    uci.exchange("setoption name MultiPV value 3");
    for (int ms : {50, 300}) {
        uci.p.send("position startpos moves d2d4 d7d5");
        uci.p.send("go movetime " + std::to_string(ms));
        std::vector<std::string> infos;
        const std::vector<std::string> best = words(uci.await_bestmove(REPLY_MS, &infos));
        ASSERT_GE(best.size(), 2u);
        std::string first;
        for (const std::string& info : infos) {
            if (field(info, "multipv") == "1" && !pv_moves(info).empty()) first = pv_moves(info)[0];
        }
        EXPECT_EQ(first, best[1]) << ms << " ms";
    }
    uci.exchange("setoption name MultiPV value 1");
}

// The "info ... multipv K" lines of a search in the sets an interface
// sees: each starts at "multipv 1" and runs on while the ranks count up;
// false when a line below the first comes without the lines above it.
bool info_sets(const std::vector<std::string>& infos, std::vector<std::vector<std::string>>* sets) {
    for (const std::string& info : infos) {
        const std::string rank = field(info, "multipv");
        if (rank.empty()) continue;
        const int k = std::stoi(rank);
        if (k == 1) {
            sets->push_back({info});
        } else if (sets->empty() || std::stoi(field(sets->back().back(), "multipv")) + 1 != k) {
            return false;
        } else {
            sets->back().push_back(info);
        }
    }
    return true;
}

// Every report of several lines through UCI is a complete ranked set: as
// many lines as asked for, ranks 1 to K, distinct first moves, no line
// below the first a lone move after the first depth, the set's lines with
// one time and one node count; to a depth, and on "stop" once the search
// has run past a second (when the moves failing high show too); the move
// played is the last set's first. (A move failing high in a line once came
// alone in its slot, a one-move line that doubled the first line's move in
// an interface's rows.)
void expect_complete_sets(Uci& uci, MoveOracle& oracle) {
    const char* const positions[] = {
        "position fen r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12",
        "position startpos moves e2e4 c7c5 g1f3",
    };
    struct Run {
        const char* lines;
        const char* go;
        bool stop;   // sent once an info line comes past a second
    };
    const Run runs[] = {
        {"2", "go depth 8", false}, {"3", "go depth 8", false}, {"5", "go depth 7", false}, {"3", "go infinite", true}};
    for (const char* position : positions) {
        for (const Run& r : runs) {
            SCOPED_TRACE(std::string(position) + ", MultiPV " + r.lines + ", " + r.go);
            EXPECT_EQ(uci.exchange(std::string("setoption name MultiPV value ") + r.lines), std::vector<std::string>{});
            uci.p.send(position);
            uci.p.send(r.go);
            std::vector<std::string> infos;
            if (r.stop) {
                std::string line;
                while (uci.p.read_line(&line, REPLY_MS)) {
                    infos.push_back(line);
                    const std::string time = field(line, "time");
                    if (!time.empty() && std::stoll(time) > 1200) break;
                }
                uci.p.send("stop");
            }
            const std::vector<std::string> best = words(uci.await_bestmove(REPLY_MS * 3, &infos));
            ASSERT_GE(best.size(), 2u);
            std::vector<std::vector<std::string>> sets;
            ASSERT_TRUE(info_sets(infos, &sets));
            ASSERT_FALSE(sets.empty());
            const std::string moves_from = std::string(position).find(" moves ") == std::string::npos
                                               ? std::string(position) + " moves"
                                               : std::string(position);
            for (const std::vector<std::string>& set : sets) {
                SCOPED_TRACE(set[0]);
                EXPECT_EQ(set.size(), static_cast<size_t>(std::stoi(r.lines)));
                std::set<std::string> firsts;
                for (const std::string& info : set) {
                    SCOPED_TRACE(info);
                    EXPECT_EQ(field(info, "nodes"), field(set[0], "nodes"));
                    EXPECT_EQ(field(info, "time"), field(set[0], "time"));
                    const std::vector<std::string> pv = pv_moves(info);
                    ASSERT_FALSE(pv.empty());
                    firsts.insert(pv[0]);
                    if (&info != &set[0] && std::stoi(field(info, "depth")) > 1) {
                        EXPECT_GE(pv.size(), 2u);
                    }
                    EXPECT_EQ(oracle.legal(moves_from).count(pv[0]), 1u) << pv[0];
                }
                EXPECT_EQ(firsts.size(), set.size());
            }
            EXPECT_EQ(pv_moves(sets.back()[0]).at(0), best[1]);
        }
    }
    uci.exchange("setoption name MultiPV value 1");
}

}   // namespace

TEST(Uci, MultiPVGivesRankedLines) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-multipv"));
    multipv_cases(uci, oracle);
    multipv_stopped(uci);
}

TEST(Uci, MultiPVReportsCompleteRankedSets) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-multipv-sets"));
    expect_complete_sets(uci, oracle);
}

TEST(ParallelUci, MultiPVReportsCompleteRankedSetsOnFourThreads) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-multipv-sets-threads"));
    EXPECT_EQ(uci.exchange("setoption name Threads value 4"), std::vector<std::string>{});
    expect_complete_sets(uci, oracle);
}

// The same on four search threads: the lines shown are the main thread's,
// ranked, and the move played is the first line's.
TEST(ParallelUci, MultiPVOnFourThreads) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Uci uci;
    ASSERT_TRUE(uci.open("uci-multipv-threads"));
    EXPECT_EQ(uci.exchange("setoption name Threads value 4"), std::vector<std::string>{});
    multipv_cases(uci, oracle);
    multipv_stopped(uci);
}

// "Book File" naming something that is no book of the engine: a directory
// (which aborted the engine), a pipe (which kept "isready" from being
// answered), another program's book. Each is refused in the engine's own
// words at once, the engine searches without a book, and the file is left
// as it was; a book of its own given next is used again.
TEST(Uci, BookFileThatIsNoBookIsRefused) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-bookfile"));
    const std::string dir = uci.dir + "/books", pipe = uci.dir + "/pipe.bin", other = uci.dir + "/other.bin";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string other_book = polyglot_book(300);
    write_file(other, other_book);
    struct Case {
        std::string path, why;
    } cases[] = {
        {dir, "it is a directory"},
        {pipe, "it is not a regular file"},
        {other, "it is no book of this engine (its records are not in key order)"},
    };
    MoveOracle oracle;
    const bool have_oracle = oracle.start();
    for (const Case& c : cases) {
        EXPECT_EQ(uci.exchange("setoption name Book File value " + c.path),
                  std::vector<std::string>{"info string Can't use book file " + c.path + ": " + c.why +
                                           "; playing without a book"});
        uci.p.send("position startpos");
        uci.p.send("go depth 1");
        const std::vector<std::string> w = words(uci.await_bestmove(REPLY_MS));
        ASSERT_GE(w.size(), 2u) << c.path;
        if (have_oracle) {
            EXPECT_EQ(oracle.legal("position startpos").count(w[1]), 1u) << w[1];
        }
    }
    EXPECT_EQ(uci.exchange("setoption name Book File value " + uci.dir + "/new.bin"),
              std::vector<std::string>{"info string No opening book in " + uci.dir + "/new.bin: the book is empty"});
    uci.p.send("quit");
    EXPECT_EQ(uci.p.wait_exit(REPLY_MS), 0);
    EXPECT_STREQ(game_ending_word(uci.p.err_text), "") << uci.p.err_text;
    struct stat st;
    EXPECT_TRUE(stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_TRUE(stat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_EQ(read_file(other), other_book);
}

#ifdef TOVRIK_EGBB_DIR
// "EgbbPath" loads the bitbase library as "egtpath scorpio" does: a won
// three-man ending then scores as a bitbase win, far above any material.
TEST(Uci, EgbbPathLoadsTheBitbases) {
    Uci uci;
    ASSERT_TRUE(uci.open("uci-egbb"));
    const std::string dir = std::string(TOVRIK_EGBB_DIR);
    const std::vector<std::string> reply = uci.exchange("setoption name EgbbPath value " + dir);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0], "info string Bitbases loaded from " + dir);
    std::vector<std::string> infos;
    uci.p.send("position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
    uci.p.send("go depth 4");
    ASSERT_FALSE(uci.await_bestmove(REPLY_MS, &infos).empty());
    const std::string score = field(last_scored_info(infos), "cp");
    ASSERT_FALSE(score.empty()) << last_scored_info(infos);
    EXPECT_GT(std::stoi(score), 5000);
    EXPECT_EQ(uci.p.err_text, "");
}
#endif
