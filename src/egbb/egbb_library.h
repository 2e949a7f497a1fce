// The calling convention of an endgame bitbase library: the two functions
// it exports, its piece codes and its answer for an unknown position. Shared
// by the loader and by the library built over the Gaviota tablebases.
#pragma once

// The library file looked for in the bitbase directory.
constexpr char EGBB_LIBRARY_FILE[] = "egbbso64.so";

// Squares run from a1 = 0, b1 = 1 .. h8 = 63; side 0 is White.
extern "C" {
typedef void (*EgbbLoadFunction)(const char* dir, int cache_size, int load_type);
typedef int (*EgbbProbeFunction)(int side, int wking, int bking, int p1, int s1, int p2, int s2, int p3, int s3);
}
constexpr char EGBB_LOAD_NAME[] = "load_egbb_5men";
constexpr char EGBB_PROBE_NAME[] = "probe_egbb_5men";

// Piece codes; the kings are passed by square only. 0 marks an empty slot.
enum {
    EGBB_EMPTY = 0,
    EGBB_WKING = 1,
    EGBB_WQUEEN = 2,
    EGBB_WROOK = 3,
    EGBB_WBISHOP = 4,
    EGBB_WKNIGHT = 5,
    EGBB_WPAWN = 6,
    EGBB_BKING = 7,
    EGBB_BQUEEN = 8,
    EGBB_BROOK = 9,
    EGBB_BBISHOP = 10,
    EGBB_BKNIGHT = 11,
    EGBB_BPAWN = 12,
};
// A black piece's code is the white one's plus this.
constexpr int EGBB_BLACK_OFFSET = EGBB_BKING - EGBB_WKING;
// Pieces besides the two kings in one probe.
constexpr int EGBB_SLOTS = 3;

// Answer for a position the library holds no table for, or cannot exist.
constexpr int EGBB_UNKNOWN = 99999;
// Every other answer lies from -EGBB_MAX_ANSWER (lost) through 0 (drawn) to
// EGBB_MAX_ANSWER (won), for the side to move; the engine takes anything
// else for unknown. Moved out by the engine's score band of 5000, the
// widest answer still stays short of its mate scores (29744 and beyond).
constexpr int EGBB_MAX_ANSWER = 24743;
