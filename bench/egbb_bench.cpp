// Micro-benchmark of the bitbase probe: nanoseconds per probe of the
// library built over the Gaviota tablebases, called through the engine's
// loader and probe (encoding, call, score conversion), on random legal
// three-man positions (fixed seeds).
//
//  - answer table: 1000 positions asked again, answered from the library's
//    table of answers already given;
//  - block cache: positions asked for the first time, their table blocks
//    already unpacked in the cache (warmed by other positions); the library
//    is given 4 MB, half for answers and half for blocks;
//  - uncached: the smallest cache the tablebase library allows (32 KB), so
//    most probes read and unpack a block of the table file (from the
//    operating system's file cache);
//  - no table: four men with only three-man tables.
//
// Usage: egbb_bench [library directory] [positions]
//        (defaults build/egbb/ and 20000)
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/options.h"
#include "board/attack.h"
#include "board/keys.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"

static double now_ns() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Random legal positions of two kings and one more man, as FEN.
static std::vector<std::string> random_positions(size_t count, const char* extra_men, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    Board board;
    while (out.size() < count) {
        std::string cells(64, '.');
        std::string men = std::string("Kk") + extra_men[rng() % std::strlen(extra_men)];
        bool ok = true;
        for (char m : men) {
            int sq = (int)(rng() % 64);
            if (cells[sq] != '.' || ((m == 'P' || m == 'p') && (sq < 8 || sq >= 56))) ok = false;
            cells[sq] = m;
        }
        if (!ok) continue;
        // Placement from a8; a run of empty squares counts up its digit.
        std::string fen;
        for (int sq = 0; sq < 64; sq++) {
            char c = cells[sq];
            bool run = !fen.empty() && fen.back() >= '1' && fen.back() < '8';
            if (c != '.') fen += c;
            else if (run) fen.back()++;
            else fen += '1';
            if (sq % 8 == 7 && sq < 63) fen += '/';
        }
        fen += rng() % 2 ? " b - - 0 1" : " w - - 0 1";
        if (fen_to_board(&board, fen.c_str()) != 0) continue;
        // Kings apart, and the side not to move not in check.
        if (king_attacks[board.king_sq[WHITE]] & bit(board.king_sq[BLACK])) continue;
        if (attack_map(&board, board.side) & bit(board.king_sq[board.side ^ 1])) continue;
        out.push_back(fen);
    }
    return out;
}

static bool load(const char* dir, long long cache_bytes) {
    unload_egbb();
    copy_string(settings.egbb_dir, dir, TEXT_SIZE);
    settings.egbb_cache_bytes = cache_bytes;
    settings.egbb_load_type = EGBB_4MEN;
    return load_egbb() == 1;
}

// The probe reads only the live part of a board (everything before the
// record stack), so many positions are kept as that part alone.
static constexpr size_t HEAD = (offsetof(Board, pos) + 63) / 64 * 64;

struct Boards {
    std::vector<unsigned char> bytes;
    size_t count = 0;
    const Board* at(size_t i) const { return reinterpret_cast<const Board*>(bytes.data() + i * HEAD); }
};

static Boards make_boards(const std::vector<std::string>& fens) {
    Boards out;
    out.bytes.resize(fens.size() * HEAD);
    static Board board;
    for (const std::string& fen : fens) {
        fen_to_board(&board, fen.c_str());
        std::memcpy(out.bytes.data() + out.count++ * HEAD, &board, offsetof(Board, pos));
    }
    return out;
}

// Nanoseconds per probe over the boards, `passes` times; *known counts the
// answers the library knew in one pass.
static double time_probes(const Boards& boards, int passes, long* known) {
    long hits = 0;
    int score = 0;
    double t0 = now_ns();
    for (int p = 0; p < passes; p++) {
        for (size_t i = 0; i < boards.count; i++) hits += probe_egbb(boards.at(i), 0, &score);
    }
    double t = now_ns() - t0;
    *known = hits / passes;
    return t / ((double)boards.count * passes);
}

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "build/egbb/";
    if (dir.empty() || dir.back() != '/') dir += '/';
    const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
    if (count < 1) return 1;
    set_option_defaults();
    init_attack_tables();
    init_pawn_masks();
    init_keys();

    const char* men = "QRBNPqrbnp";
    Boards warm = make_boards(random_positions(count, men, 1));
    Boards fresh = make_boards(random_positions(count, men, 2));
    Boards again = make_boards(random_positions(1000, men, 3));
    Boards no_table = make_boards({"8/8/8/4k3/8/8/4p3/R3K3 w - - 0 1"});
    std::printf("random legal three-man positions, library in %s\n", dir.c_str());

    long known = 0;
    char label[TEXT_SIZE];
    if (!load(dir.c_str(), 4LL << 20)) return 1;
    time_probes(warm, 1, &known);   // unpacks every table block into the cache
    time_probes(again, 1, &known);
    double answered = time_probes(again, 20, &known);
    std::snprintf(label, sizeof label, "answer table (%zu positions again)", again.count);
    std::printf("%-44s %10.1f ns per probe\n", label, answered);
    double blocks = time_probes(fresh, 1, &known);
    std::snprintf(label, sizeof label, "block cache (%zu new positions)", fresh.count);
    std::printf("%-44s %10.1f ns per probe (%ld known)\n", label, blocks, known);
    double none = time_probes(no_table, 100000, &known);
    std::printf("%-44s %10.1f ns per probe\n", "no table (four men)", none);
    if (!load(dir.c_str(), 0)) return 1;
    double uncached = time_probes(fresh, 1, &known);
    std::snprintf(label, sizeof label, "uncached (%zu positions, 32 KB cache)", fresh.count);
    std::printf("%-44s %10.1f ns per probe (%ld known)\n", label, uncached, known);
    unload_egbb();
    return 0;
}
