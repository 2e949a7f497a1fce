// The outside endgame bitbase library: loaded at run time from egbb_dir,
// probed with the library's own square and piece numbering.
#include "egbb/egbb.h"

#include <dlfcn.h>

#include "frame/settings.h"
#include "frame/util.h"

static const char MODULE[] = "egbb";

static const char EGBB_LIBRARY[] = "egbbdll.dll";

typedef void (*LoadFunction)(char* path, int cache_size, int load_type);
typedef int (*ProbeFunction)(int player, int w_king, int b_king, int piece1, int square1,
                             int piece2, int square2, int piece3, int square3);

// The library's answer for a position it does not hold.
static const int EGBB_UNKNOWN = 99999;

int egbb_loaded = 0;
static void* library = nullptr;
static ProbeFunction probe_function = nullptr;

int load_egbb() {
    int cache_size = (int)settings.egbb_cache_bytes;
    ASSERT(cache_size >= 0);
    int load_type = settings.egbb_load_type;
    ASSERT(load_type != EGBB_OFF);

    if (egbb_loaded) {
        error_msg("Bitbases are already loaded");
        return 0;
    }
    char path[TEXT_SIZE];
    copy_string(path, settings.egbb_dir, TEXT_SIZE);
    append_string(path, EGBB_LIBRARY, TEXT_SIZE);

    // The loader's own text is left out: it would name the system's reason
    // (such as a missing file), which interfaces take for a failed start.
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error_msg("Can't load egbb library %s", path);
        return 0;
    }
    LoadFunction load_function = (LoadFunction)dlsym(library, "load_egbb_5men");
    if (load_function == nullptr) {
        unload_egbb();
        error_msg("Can't find bitbase load function");
        return 0;
    }
    probe_function = (ProbeFunction)dlsym(library, "probe_egbb_5men");
    if (probe_function == nullptr) {
        unload_egbb();
        error_msg("Can't find bitbase probe function");
        return 0;
    }
    load_function(settings.egbb_dir, cache_size, load_type);
    egbb_loaded = 1;
    return 1;
}

void unload_egbb() {
    if (library != nullptr) dlclose(library);
    library = nullptr;
    probe_function = nullptr;
    egbb_loaded = 0;
}

// The library numbers squares from a1 = 0 to h8 = 63: the row is mirrored.
static int egbb_square(int sq) {
    return 8 * (7 - sq_row(sq)) + sq_file(sq);
}

// Piece codes by type (pawn .. queen); Black's are 6 higher.
static const int egbb_piece[7] = {0, 6, 5, 4, 3, 2, 0};

bool probe_egbb(const Board* board, int ply, int* score) {
    ASSERT(board != NULL);
    ASSERT(score != NULL);
    if (!egbb_loaded || probe_function == nullptr) return false;

    int piece[3] = {0, 0, 0};
    int square[3] = {0, 0, 0};
    int n = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        Bitboard others = board->pieces[c][ALL] & ~board->pieces[c][KING];
        while (others) {
            int sq = pop_lsb(&others);
            ASSERT(n < 3);
            piece[n] = egbb_piece[board->mailbox[sq]] + 6 * c;
            square[n] = egbb_square(sq);
            n++;
        }
    }
    int r = probe_function(board->side, egbb_square(board->king_sq[WHITE]),
                           egbb_square(board->king_sq[BLACK]), piece[0], square[0], piece[1],
                           square[1], piece[2], square[2]);
    if (r == EGBB_UNKNOWN) return false;
    // Wins and losses lie beyond the adjustment band; nearer ones score higher.
    if (r > 0) {
        *score = r - ply + 5000;
    } else if (r < 0) {
        *score = r + ply - 5000;
    } else {
        *score = 0;
    }
    return true;
}
