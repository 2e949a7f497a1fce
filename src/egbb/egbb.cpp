// The outside endgame bitbase library: loaded at run time from egbb_dir,
// probed with the library's own square and piece numbering.
#include "egbb/egbb.h"

#include <dlfcn.h>

#include "egbb/egbb_library.h"
#include "base/settings.h"
#include "base/util.h"

static const char MODULE[] = "egbb";

int egbb_loaded = 0;
static void* library = nullptr;
static EgbbProbeFunction probe_function = nullptr;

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
    append_string(path, EGBB_LIBRARY_FILE, TEXT_SIZE);

    // The loader's own text is left out: it would name the system's reason
    // (such as a missing file), which interfaces take for a failed start.
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error_msg("Can't load egbb library %s", path);
        return 0;
    }
    EgbbLoadFunction load_function = (EgbbLoadFunction)dlsym(library, EGBB_LOAD_NAME);
    if (load_function == nullptr) {
        unload_egbb();
        error_msg("Can't find bitbase load function");
        return 0;
    }
    probe_function = (EgbbProbeFunction)dlsym(library, EGBB_PROBE_NAME);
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

// White's piece codes by type (pawn .. queen); Black's follow at an offset.
static const int egbb_piece[7] = {EGBB_EMPTY, EGBB_WPAWN,  EGBB_WKNIGHT, EGBB_WBISHOP,
                                  EGBB_WROOK, EGBB_WQUEEN, EGBB_EMPTY};

bool probe_egbb(const Board* board, int ply, int* score) {
    ASSERT(board != NULL);
    ASSERT(score != NULL);
    if (!egbb_loaded || probe_function == nullptr) return false;

    int piece[EGBB_SLOTS] = {EGBB_EMPTY, EGBB_EMPTY, EGBB_EMPTY};
    int square[EGBB_SLOTS] = {0, 0, 0};
    int n = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        Bitboard others = board->pieces[c][ALL] & ~board->pieces[c][KING];
        while (others) {
            int sq = pop_lsb(&others);
            ASSERT(n < EGBB_SLOTS);
            piece[n] = egbb_piece[board->mailbox[sq]] + EGBB_BLACK_OFFSET * c;
            square[n] = egbb_square(sq);
            n++;
        }
    }
    int r = probe_function(board->side, egbb_square(board->king_sq[WHITE]), egbb_square(board->king_sq[BLACK]),
                           piece[0], square[0], piece[1], square[1], piece[2], square[2]);
    // Beyond the range (the unknown answer among them) the library knows
    // nothing; checked first, so that the band is never added to a value
    // that would overflow or reach the mate scores.
    if (r < -EGBB_MAX_ANSWER || r > EGBB_MAX_ANSWER) return false;
    // Wins and losses lie beyond the adjustment band; nearer ones score higher.
    if (r > 0) {
        *score = r - ply + EGBB_SCORE_BAND;
    } else if (r < 0) {
        *score = r + ply - EGBB_SCORE_BAND;
    } else {
        *score = 0;
    }
    return true;
}
