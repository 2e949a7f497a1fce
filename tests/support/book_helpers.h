#pragma once
// What the tests of the opening book share: the tree's checks and contents,
// the keys along a line, PGN game texts and their import, and the fixture
// that points the book at a scratch file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/util.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "book/book_file.h"
#include "book/pgn.h"
#include "book/tree.h"
#include "notation/notation.h"
#include "support/book_files.h"
#include "support/helpers.h"
#include "support/test_tables.h"

// Checks order, heights and balance of a subtree; returns its node count.
inline int check_subtree(const BookNode* node, const uint64_t* lo, const uint64_t* hi, bool* ok) {
    if (node == nullptr) return 0;
    if ((lo && node->key <= *lo) || (hi && node->key >= *hi)) *ok = false;
    int n = 1 + check_subtree(node->left, lo, &node->key, ok) + check_subtree(node->right, &node->key, hi, ok);
    int hl = node_height(node->left), hr = node_height(node->right);
    if (node->height != 1 + std::max(hl, hr) || std::abs(hl - hr) > 1) *ok = false;
    return n;
}

// True when the tree is an AVL tree of `count` nodes.
inline bool is_avl(const BookNode* root, int count) {
    bool ok = true;
    int n = check_subtree(root, nullptr, nullptr, &ok);
    return ok && n == count;
}

inline void collect(const BookNode* node, std::map<uint64_t, std::pair<int, int>>* out) {
    if (node == nullptr) return;
    collect(node->left, out);
    (*out)[node->key] = {node->games, node->wins};
    collect(node->right, out);
}

inline std::map<uint64_t, std::pair<int, int>> contents(const BookNode* root) {
    std::map<uint64_t, std::pair<int, int>> out;
    collect(root, &out);
    return out;
}

struct Tree {
    BookNode* root = nullptr;
    ~Tree() { tree_free(root); }
};

// The file at `path` holds one record.
inline std::string one_record_file(const std::string& path) {
    std::string old;
    put_book_record(&old, 5, 1, 1);
    write_file(path, old);
    return old;
}

// The position keys along a line of SAN moves from a position.
inline std::vector<uint64_t> keys_from(const std::string& fen, const std::vector<std::string>& sans) {
    init_test_tables();
    static Board board;
    EXPECT_EQ(fen_to_board(&board, fen.c_str()), 0) << fen;
    std::vector<uint64_t> keys;
    for (const std::string& san : sans) {
        Move m = san_to_move(&board, san.c_str());
        EXPECT_NE(m, NULLMOVE) << san;
        if (m == NULLMOVE) break;
        make_move(&board, m);
        keys.push_back(board.posp->key);
    }
    return keys;
}

// The same from the start position.
inline std::vector<uint64_t> keys_after(const std::vector<std::string>& sans) {
    return keys_from(START_FEN, sans);
}

// A move text of SAN moves with move numbers.
inline std::string move_text(const std::vector<std::string>& sans) {
    std::string text;
    for (size_t i = 0; i < sans.size(); i++) {
        if (i % 2 == 0) text += std::to_string(i / 2 + 1) + ". ";
        text += sans[i] + " ";
    }
    return text;
}

inline std::string game(const std::string& result, const std::string& moves) {
    return "[Event \"?\"]\n[Site \"?\"]\n[Result \"" + result + "\"]\n[ECO \"C40\"]\n\n" + moves + " " + result +
           "\n\n";
}

// A legal game of 80 plies without a repeated position: at every ply the
// first generated move that leads somewhere new.
inline std::vector<std::string> long_game() {
    init_test_tables();
    static Board board;
    fen_to_board(&board, START_FEN);
    std::vector<uint64_t> seen = {board.posp->key};
    std::vector<std::string> sans;
    while (sans.size() < 80) {
        MoveList list;
        gen_moves(&board, &list);
        bool moved = false;
        for (int i = 0; i < list.nmoves && !moved; i++) {
            make_move(&board, list.move[i]);
            MoveList next;
            gen_moves(&board, &next);
            const bool fresh = std::find(seen.begin(), seen.end(), board.posp->key) == seen.end();
            unmake_move(&board);
            if (!fresh || next.nmoves == 0) continue;
            char san[TEXT_SIZE];
            move_to_san(san, &board, list.move[i]);
            sans.push_back(san);
            make_move(&board, list.move[i]);
            seen.push_back(board.posp->key);
            moved = true;
        }
        if (!moved) break;
    }
    EXPECT_EQ(sans.size(), 80u);
    return sans;
}

// Imports a PGN text through a file; the count of new positions.
inline int import_text(const TempDir& dir, const std::string& text, BookNode** tree, const char* name = "games.pgn") {
    std::string path = dir.file(name);
    write_file(path, text);
    testing::internal::CaptureStdout();
    int n = pgn_to_book(path.c_str(), tree);
    testing::internal::GetCapturedStdout();
    return n;
}

class BookTest : public testing::Test {
protected:
    Settings saved = settings;
    TempDir dir{"book"};
    void SetUp() override {
        init_test_tables();
        book_dirty = 0;
        book_swap_bytes = 0;
        settings.book_mode = BOOK_MEM;
        settings.book_learning = 1;
        set_logging(false);
        copy_string(settings.book_path, dir.file("book.bin").c_str(), TEXT_SIZE);
    }
    void TearDown() override {
        settings = saved;
        set_logging(false);
    }
};

// A game with tags before and after its result tag.
inline std::string tagged_game(const std::string& before, const std::string& result, const std::string& after,
                               const std::string& moves) {
    return "[Event \"?\"]\n" + before + "[Result \"" + result + "\"]\n" + after + "\n" + moves + " " + result + "\n\n";
}

inline std::string fen_tags(const std::string& fen) {
    return "[SetUp \"1\"]\n[FEN \"" + fen + "\"]\n";
}

inline const char OPENING_FEN[] = "rnbq1rk1/ppp1ppbp/3p1np1/8/2P5/1P3NP1/PB1PPP1P/RN1QKB1R w KQ - 0 6";
inline const char ENDING_FEN[] = "8/8/8/6K1/B2k4/4n3/6P1/8 b - - 0 60";
