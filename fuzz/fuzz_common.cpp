/*
 * Sets up the engine for a fuzz run and supplies the checks that turn a broken rule into an abort.
 * The set-up runs first and leaves the process inside a fresh scratch directory, whose path is
 * kept for the exit handler that deletes it. The board check recounts what the board stores
 * incrementally, then reads the board's own FEN into a second board and compares keys, check flag
 * and counters. The book check walks the tree recursively, narrowing the allowed key range at each
 * step. Both report through the same require function, so the first failure ends the process.
 */
#include "fuzz_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "board/attack.h"
#include "board/keys.h"
#include "board/verify.h"
#include "book/tree.h"
#include "eval/eval.h"
#include "base/options.h"
#include "base/settings.h"
#include "notation/notation.h"
#include "search/hash.h"

// Empty until the directory has been made and entered; the exit handler takes empty as nothing to
// remove.
static std::string scratch_dir;

static void remove_scratch() {
    if (scratch_dir.empty()) return;
    // Both calls report into `ec` and the result is ignored, so a failed clean-up cannot throw
    // during exit. The process steps out of the directory before deleting it.
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(scratch_dir, ec);
}

const std::string& fuzz_scratch_dir() {
    return scratch_dir;
}

void fuzz_init_engine() {
    // A second pass would make another directory and overwrite the path of the first, which would
    // then never be removed.
    static bool done = false;
    if (done) return;
    done = true;
    set_option_defaults();
    init_attack_tables();
    init_pawn_masks();
    pawn_cache_alloc();
    init_keys();
    hash_init(FUZZ_HASH_MB);

    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        close(null_fd);
    }
    // A name of the same length on every machine, as every path a run
    // holds (fuzz/run.sh --check).
    char tmpl[] = "/tmp/tovrik-fuzz-XXXXXX";
    // mkdtemp writes the final name over the X's in `tmpl`, so it must be a writable array, and
    // chdir then sees the finished name.
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) {
        std::fprintf(stderr, "fuzz: cannot make a scratch directory\n");
        std::abort();
    }
    scratch_dir = tmpl;
    // Runs on a normal exit only: abort skips such handlers, so a failed check leaves its
    // directory behind.
    std::atexit(remove_scratch);
    // The engine ends a fatal error through quick_exit, which libFuzzer does
    // not watch as it watches exit: an abort makes it keep the input as a
    // crash (and fails the replay).
    std::at_quick_exit([] {
        std::fprintf(stderr, "fuzz: the engine ended on a fatal error\n");
        std::abort();
    });
}

void fuzz_require(bool ok, const char* what, const std::string& detail) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

static std::string fen_of(const Board* board) {
    char fen[TEXT_SIZE];
    board_to_fen(board, fen);
    return fen;
}

void fuzz_check_board(const Board* board, const char* where) {
    fuzz_require(board_is_ok(board), where, "board_is_ok fails: " + fen_of(board));
    const char* fault = board_fault(board);
    // The message is built even when the check passes, and a std::string must not be made from a
    // null pointer, hence the inner test.
    fuzz_require(fault == nullptr, where, std::string(fault != nullptr ? fault : "") + ": " + fen_of(board));
    // The range comes first because the next check indexes `pos` with `ply`.
    fuzz_require(board->ply >= 0 && board->ply < MAX_RECORDS, where, "ply outside the record stack");
    fuzz_require(board->posp == &board->pos[board->ply], where, "posp is not the record of ply");

    Bitboard all[2] = {0, 0};
    int material[2] = {0, 0};
    // Counts down from the full value as pieces are found, with no clamping, so the stored phase
    // must match exactly.
    int phase = max_phase;
    for (int c = WHITE; c <= BLACK; c++) {
        for (int t = PAWN; t <= KING; t++) {
            const Bitboard b = board->pieces[c][t];
            all[c] |= b;
            if (t != PAWN && t != KING) material[c] += popcount(b) * piece_value[t];
            phase -= popcount(b) * phase_weight[t];
        }
        const Bitboard diag = board->pieces[c][BISHOP] | board->pieces[c][QUEEN];
        const Bitboard straight = board->pieces[c][ROOK] | board->pieces[c][QUEEN];
        fuzz_require(all[c] == board->pieces[c][ALL], where, "ALL board differs from its pieces");
        fuzz_require(diag == board->pieces[c][DIAG], where, "DIAG board differs");
        fuzz_require(straight == board->pieces[c][STRAIGHT], where, "STRAIGHT board differs");
        fuzz_require(board->material[c] == material[c], where, "material differs: " + fen_of(board));
    }
    fuzz_require(board->phase == phase, where, "phase differs: " + fen_of(board));
    fuzz_require((all[WHITE] | all[BLACK]) == board->occupied, where, "occupied differs");
    for (int s = 0; s < 64; s++) {
        // 0 is expected on an empty square. The mailbox holds the type without the colour: a
        // knight of either side gives KNIGHT.
        int type = 0;
        for (int t = PAWN; t <= KING; t++) {
            if ((board->pieces[WHITE][t] | board->pieces[BLACK][t]) & bit(s)) type = t;
        }
        fuzz_require(board->mailbox[s] == type, where,
                     "mailbox differs at square " + std::to_string(s) + ": " + fen_of(board));
    }

    // Keys from scratch: the FEN reader computes them anew, and reads back
    // whatever counters the writer gives, those a game played on past their
    // largest value included.
    const PositionRecord* r = board->posp;
    // Shared by all calls and overwritten by each, so two threads must not check boards at once.
    static Board fresh;
    const std::string fen = fen_of(board);
    fuzz_require(fen_to_board(&fresh, fen.c_str()) == 0, where, "own FEN not read back: " + fen);
    fuzz_require(fresh.posp->key == r->key, where, "key differs from scratch: " + fen);
    fuzz_require(fresh.posp->pawn_key == r->pawn_key, where, "pawn key differs from scratch: " + fen);
    fuzz_require(fresh.posp->in_check == r->in_check, where, "check flag differs: " + fen);
    fuzz_require(fullmove_number(&fresh) == fullmove_number(board), where, "move number differs: " + fen);
    fuzz_require(halfmove_clock(&fresh) == halfmove_clock(board), where, "halfmove clock differs: " + fen);
}

std::vector<std::string> fuzz_split_lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < size; i++) {
        const char c = static_cast<char>(data[i]);
        // Each end character closes a line, so "a\r\nb" gives "a", "" and "b", while "a\n" gives
        // just "a".
        if (c == '\n' || c == '\r') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// The subtree's nodes lie strictly between the bounds that are set.
static int check_book_subtree(const BookNode* n, uint64_t lo, uint64_t hi, bool has_lo, bool has_hi) {
    if (n == nullptr) return 0;
    // Strict comparison also rejects duplicate keys. With root 50 and left child 30, that child's
    // right subtree must lie between 30 and 50.
    fuzz_require(!has_lo || n->key > lo, "book tree", "keys out of order");
    fuzz_require(!has_hi || n->key < hi, "book tree", "keys out of order");
    // The children's stored heights are used before they are verified; the recursion below then
    // checks them in turn.
    const int hl = node_height(n->left), hr = node_height(n->right);
    fuzz_require(n->height == 1 + (hl > hr ? hl : hr), "book tree", "height not kept");
    fuzz_require(hl - hr <= 1 && hr - hl <= 1, "book tree", "not balanced");
    return 1 + check_book_subtree(n->left, lo, n->key, has_lo, true) +
           check_book_subtree(n->right, n->key, hi, true, has_hi);
}

int fuzz_check_book_tree(const BookNode* root) {
    // The root has no bounds: both flags are false, so the zeros are not compared and any key is
    // accepted there.
    return check_book_subtree(root, 0, 0, false, false);
}
