/*
 * Asks a Stockfish process over UCI for the legal moves of a position and keeps each answer.
 * start() has to succeed before legal() is called; the two-argument legal() only builds the
 * position command, which the other overload sends and also uses as its cache key.
 */
#include "move_oracle.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers.h"

namespace {

const char STOCKFISH[] = "/usr/games/stockfish";
const int ORACLE_MS = 20000;

}   // namespace

bool MoveOracle::start(bool chess960) {
    dir = make_temp_dir("oracle");
    if (!sf.start(dir, STOCKFISH)) return false;
    sf.send("uci");
    bool ok = false;
    sf.wait_for("uciok", ORACLE_MS, &ok);
    if (!ok || !chess960) return ok;
    sf.send("setoption name UCI_Chess960 value true");
    // setoption gets no reply of its own, so readyok is what shows that the option has been
    // processed.
    sf.send("isready");
    sf.wait_for("readyok", ORACLE_MS, &ok);
    return ok;
}

MoveOracle::~MoveOracle() {
    sf.send("quit");
    sf.wait_exit(2000);
    remove_temp_dir(dir);
}

const std::set<std::string>& MoveOracle::legal(const std::string& fen, const std::vector<std::string>& moves) {
    std::string pos = "position fen " + fen;
    if (!moves.empty()) {
        pos += " moves";
        for (const auto& m : moves) pos += " " + m;
    }
    return legal(pos);
}

const std::set<std::string>& MoveOracle::legal(const std::string& position) {
    auto it = cache.find(position);
    if (it != cache.end()) return it->second;
    std::set<std::string> result;
    sf.send(position);
    sf.send("go perft 1");
    std::string line;
    // One "e2e4: 1" line per legal move, then "Nodes searched: N", N being
    // the number of those lines.
    while (sf.read_line(&line, ORACLE_MS)) {
        if (starts_with(line, "Nodes searched: ")) {
            EXPECT_EQ(std::stoul(line.substr(16)), result.size())
                << "stockfish's moves were not all read: " << position;
            break;
        }
        // The colon's index is the move's length: 4 in "e2e4: 1", 5 in "a7a8q: 1". Other output is
        // skipped.
        const size_t colon = line.find(':');
        if (colon != std::string::npos && colon >= 4 && colon <= 5) result.insert(line.substr(0, colon));
    }
    // Map entries stay put when others are added, so returned references outlive later queries.
    return cache[position] = result;
}
