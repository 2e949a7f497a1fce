// Debian's stockfish as an independent move generator for the end-to-end
// tests: the legal moves of a position ("position ..." then "go perft 1"),
// in coordinate notation, remembered per position.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_process.h"

struct MoveOracle {
    EngineProcess sf;
    std::string dir;
    std::map<std::string, std::set<std::string>> cache;

    // False when stockfish cannot be started or does not answer. With
    // chess960 it reads and writes positions and castling as Chess960
    // (UCI_Chess960: castling as the king taking its own rook).
    bool start(bool chess960 = false);
    // After "position fen F moves M...".
    const std::set<std::string>& legal(const std::string& fen, const std::vector<std::string>& moves);
    // After a UCI position command as an interface sends it ("position
    // startpos moves e2e4").
    const std::set<std::string>& legal(const std::string& position);
    ~MoveOracle();
};
