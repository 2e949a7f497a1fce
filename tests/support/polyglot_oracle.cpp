// The Polyglot oracle of the tests.
#include "support/polyglot_oracle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/book_files.h"

namespace polyglot_oracle {

uint16_t stored(const std::string& text) {
    auto sq = [&](int at) { return (text[at + 1] - '1') * 8 + (text[at] - 'a'); };
    const std::string promotions = " nbrq";
    const int promotion = text.size() > 4 ? (int)promotions.find(text[4]) : 0;
    return (uint16_t)(promotion << 12 | sq(0) << 6 | sq(2));
}

std::string polyglot_book_bytes(const std::vector<PolyglotEntry>& entries) {
    std::string out;
    for (const PolyglotEntry& e : entries) out += polyglot_record(e.key, e.move, e.weight, e.learn);
    return out;
}

std::string polyglot_bytes(const std::vector<PolyglotLine>& lines) {
    std::vector<PolyglotEntry> entries;
    for (const PolyglotLine& l : lines) {
        Replay r;
        for (const std::string& m : l.before) EXPECT_TRUE(r.play(m)) << m;
        entries.push_back({polyglot_key(&r.board), stored(l.move), l.weight, 0});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PolyglotEntry& a, const PolyglotEntry& b) { return a.key < b.key; });
    return polyglot_book_bytes(entries);
}

namespace {

// Runs a shell command; false when it failed.
bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

bool is_result(const std::string& t) {
    return t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*";
}

// The SAN moves of a move text: comments, variations, move numbers,
// annotation glyphs and results left out, check and quality marks cut off.
std::vector<std::string> move_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&]() {
        size_t at = 0;
        while (at < word.size() && (std::isdigit((unsigned char)word[at]) || word[at] == '.')) at++;
        // "1-0" and "1/2-1/2" begin with a digit that is no move number.
        if (is_result(word)) at = word.size();
        std::string san = word.substr(at);
        while (!san.empty() && std::strchr("+#!?", san.back())) san.pop_back();
        if (!san.empty() && san[0] != '$' && !is_result(san)) words.push_back(san);
        word.clear();
    };
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '{') {
            flush();
            i = text.find('}', i);
            if (i == std::string::npos) break;
        } else if (c == '(') {
            flush();
            for (int depth = 1; depth > 0 && ++i < text.size();) depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
        } else if (c == ';') {
            flush();
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (std::isspace((unsigned char)c)) {
            flush();
        } else {
            word.push_back(c);
        }
    }
    flush();
    return words;
}

}   // namespace

std::vector<PgnGame> read_games(const std::string& text) {
    std::vector<PgnGame> games;
    std::istringstream in(text);
    std::string line, moves;
    PgnGame game;
    bool in_moves = false;
    auto finish = [&]() {
        game.sans = move_words(moves);
        games.push_back(game);
        game = PgnGame{};
        moves.clear();
        in_moves = false;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            if (in_moves) finish();
            if (line.rfind("[Result \"", 0) == 0) game.result = line.substr(9, line.find('"', 9) - 9);
            continue;
        }
        if (line.find_first_not_of(" \t\r") != std::string::npos) in_moves = true;
        moves += line + "\n";
    }
    if (in_moves) finish();
    return games;
}

// The position as the format tells positions apart: placement, side,
// castling rights, and the en-passant square only with a pawn of the side to
// move beside the pawn that made the double step (looked up on the board's
// squares, apart from the key's own code).
std::string position_id(const Board* b) {
    char fen[TEXT_SIZE];
    board_to_fen(b, fen);
    std::istringstream fields(fen);
    std::string placement, side, castling, ep;
    fields >> placement >> side >> castling >> ep;
    if (ep != "-") {
        const int target = b->posp->ep_sq;
        const int pushed = target + (b->side == WHITE ? ROW_STEP : -ROW_STEP);
        bool beside = false;
        for (int df : {-1, 1}) {
            const int f = sq_file(pushed) + df;
            if (f < FILE_A || f > FILE_H) continue;
            const int s = pushed + df;
            beside |= b->mailbox[s] == PAWN && (b->pieces[b->side][ALL] & bit(s));
        }
        // assign(), since g++ 12 warns falsely (-Wrestrict) on ep = "-" here.
        if (!beside) ep.assign(1, '-');
    }
    return placement + " " + side + " " + castling + " " + ep;
}

// What polyglot make-book stores for games: each move of a position weighs
// 2 for a won game and 1 for a drawn one, summed over the games; moves of
// weight 0 are left out.
BookView weights_from_games(const std::vector<PgnGame>& games, int* failed) {
    BookView view;
    *failed = replay_games(games, [&](Board* board, Move move, int points) {
        PositionMoves& p = view[position_id(board)];
        if (p.fen.empty()) {
            char fen[TEXT_SIZE];
            board_to_fen(board, fen);
            p.fen = fen;
        }
        p.moves[move] += points;
        return true;
    });
    for (auto& [id, p] : view) {
        std::erase_if(p.moves, [](const auto& m) { return m.second == 0; });
    }
    return view;
}

// polyglot make-book over a PGN file, every move kept (-min-game 1). Empty
// when it fails or complains about the games.
std::string make_book(const TempDir& dir, const std::string& pgn, const std::string& name) {
    const std::string bin = dir.file(name), log = dir.file(name + ".log");
    const std::string make = std::string(POLYGLOT) + " make-book -pgn " + pgn + " -bin " + bin + " -min-game 1";
    if (!run(make + " >" + log + " 2>&1")) return "";
    const std::string said = read_file(log);
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
    return access(bin.c_str(), R_OK) == 0 ? bin : "";
}

// Every game of data/pgn in one file, as make-book takes one.
std::string data_pgn(const TempDir& dir) {
    std::string all;
    for (const char* name : {"games_fischer.pgn", "games_carlsen_online.pgn"}) {
        all += read_file(std::string(TOVRIK_SOURCE_DIR) + "/data/pgn/" + name) + "\n";
    }
    write_file(dir.file("games.pgn"), all);
    return all;
}

// The lines polyglot dump-book writes for both colours of a book, "N: 1. e4{66%}
// c6 2. d4{42%} ...": the moves of the dumped colour carry their share of
// the position's weight. Replayed (each line from where it leaves the one
// before), they give the dumped colour's moves of every position on them.
// False when dump-book fails; *failed counts moves that did not replay.
bool dump_book(const TempDir& dir, const std::string& bin, BookView* view, int* lines, int* failed) {
    const std::string white = dir.file("dump-white.txt"), black = dir.file("dump-black.txt");
    const std::string dump = std::string(POLYGLOT) + " dump-book -bin " + bin + " -color ";
    if (!run("(" + dump + "white -out " + white + " & " + dump + "black -out " + black + " & wait) >/dev/null 2>&1")) {
        return false;
    }
    *lines = *failed = 0;
    auto board = new_board(START_FEN);
    for (const std::string& path : {white, black}) {
        std::istringstream in(read_file(path));
        std::vector<std::string> before;
        fen_to_board(board.get(), START_FEN);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word;
            if (!(words >> word) || word.back() != ':') continue;   // the heading
            ++*lines;
            std::vector<std::string> tokens;
            // A line ends in "{trans: ...}" or "{cycle: ...}" where it meets a
            // position met before.
            while (words >> word && word[0] != '{') {
                if (word.back() != '.') tokens.push_back(word);
            }
            size_t common = 0;
            while (common < tokens.size() && common < before.size() && tokens[common] == before[common]) common++;
            while ((size_t)board->ply > common) unmake_move(board.get());
            before.resize(common);
            for (size_t i = common; i < tokens.size(); i++) {
                const size_t brace = tokens[i].find('{');
                std::string san = tokens[i].substr(0, brace);
                while (!san.empty() && std::strchr("+#", san.back())) san.pop_back();
                const Move move = san_to_move(board.get(), san.c_str());
                if (move == NULLMOVE) {
                    ++*failed;
                    break;
                }
                if (brace != std::string::npos) {
                    PositionMoves& p = (*view)[position_id(board.get())];
                    if (p.fen.empty()) {
                        char fen[TEXT_SIZE];
                        board_to_fen(board.get(), fen);
                        p.fen = fen;
                    }
                    const int percent = std::atoi(tokens[i].c_str() + brace + 1);
                    const auto [at, fresh] = p.moves.emplace(move, percent);
                    EXPECT_EQ(at->second, percent) << "the dump gives two shares for one move: " << line;
                }
                make_move(board.get(), move);
                before.push_back(tokens[i]);
            }
        }
    }
    return true;
}

}   // namespace polyglot_oracle
