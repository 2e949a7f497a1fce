// Debian's stockfish as an independent move generator for the end-to-end
// tests: the legal moves of a position ("position fen F moves ..." then
// "go perft 1"), in coordinate notation, remembered per position. Also the
// blank-delimited word splitter the protocol tests share with the engine.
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

    // False when stockfish cannot be started or does not answer.
    bool start();
    const std::set<std::string>& legal(const std::string& fen, const std::vector<std::string>& moves);
    ~MoveOracle();
};

// Word n (from 0) of a line split at blanks only, as the command handlers
// split it; "" when there is none.
std::string blank_word(const std::string& line, int n);
