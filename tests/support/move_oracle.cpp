#include "move_oracle.h"

#include <filesystem>

namespace {

const char STOCKFISH[] = "/usr/games/stockfish";
const int ORACLE_MS = 20000;

}  // namespace

bool MoveOracle::start() {
    dir = make_temp_dir("oracle");
    if (!sf.start(dir, STOCKFISH)) return false;
    sf.send("uci");
    bool ok = false;
    sf.wait_for("uciok", ORACLE_MS, &ok);
    return ok;
}

MoveOracle::~MoveOracle() {
    sf.send("quit");
    sf.wait_exit(2000);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

const std::set<std::string>& MoveOracle::legal(const std::string& fen, const std::vector<std::string>& moves) {
    std::string pos = "position fen " + fen;
    if (!moves.empty()) {
        pos += " moves";
        for (const auto& m : moves) pos += " " + m;
    }
    auto it = cache.find(pos);
    if (it != cache.end()) return it->second;
    std::set<std::string> result;
    sf.send(pos);
    sf.send("go perft 1");
    std::string line;
    // One "e2e4: 1" line per legal move, then "Nodes searched: N".
    while (sf.read_line(&line, ORACLE_MS)) {
        if (line.rfind("Nodes searched", 0) == 0) break;
        const size_t colon = line.find(':');
        if (colon != std::string::npos && colon >= 4 && colon <= 5) result.insert(line.substr(0, colon));
    }
    return cache[pos] = result;
}

std::string blank_word(const std::string& line, int n) {
    size_t pos = 0;
    for (int i = 0;; i++) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string::npos) return "";
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        if (i == n) return line.substr(pos, end - pos);
        pos = end;
    }
}
