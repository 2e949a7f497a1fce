// Chess types shared by every module: colours, pieces, squares, the Board
// with its record stack, the 32-bit move encoding and the bit utilities.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

typedef uint64_t Bitboard;
typedef uint32_t Move;

enum { WHITE = 0, BLACK = 1 };
// Piece types, also the slots 1..6 of Board::pieces; ALL, DIAG and STRAIGHT
// are the extra slots.
enum { ALL = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6, DIAG = 7, STRAIGHT = 8 };

enum { CASTLE_WK = 1, CASTLE_WQ = 2, CASTLE_BK = 4, CASTLE_BQ = 8 };

constexpr int MAX_RECORDS = 1024;   // size of the record stack
constexpr int max_phase = 24;

constexpr Move NULLMOVE = 0;
constexpr Move CASTLING_FLAG = 0x08000000u;
constexpr Move QUEENSIDE_FLAG = 0x10000000u;
constexpr Move CHECK_FLAG = 0x20000000u;

struct PositionRecord {
    uint32_t castle;
    int32_t ep_sq;      // en-passant target square, 0 for none
    int32_t fifty;
    int32_t in_check;
    uint32_t move;      // move that produced this position
    uint64_t pawn_key;
    uint64_t key;
};

struct Board {
    int32_t ply;
    int32_t side;
    int32_t king_sq[2];
    int32_t mailbox[64];
    int32_t material[2];
    int32_t phase;
    uint64_t occupied;
    uint64_t pieces[2][9];
    PositionRecord* posp;
    PositionRecord pos[MAX_RECORDS];
};

struct MoveList {
    Move move[256];
    int32_t nmoves;
};

// Material values (exchange evaluator, material field) and phase weights.
constexpr int piece_value[8] = {0, 70, 325, 326, 500, 975, 10000, 0};
constexpr int phase_weight[8] = {0, 0, 1, 1, 2, 4, 0, 0};

constexpr Bitboard NOT_FILE_H = 0x7f7f7f7f7f7f7f7fULL;
constexpr Bitboard NOT_FILE_A = 0xfefefefefefefefeULL;

// --- move fields ---------------------------------------------------------
inline int move_from(Move m) { return m & 0x3f; }
inline int move_to(Move m) { return (m >> 6) & 0x3f; }
inline int move_piece(Move m) { return (m >> 12) & 7; }
inline int move_capture(Move m) { return (m >> 15) & 7; }
inline int move_promotion(Move m) { return (m >> 18) & 7; }
inline int move_ep_sq(Move m) { return (m >> 21) & 0x3f; }
inline bool move_is_castling(Move m) { return (m & CASTLING_FLAG) != 0; }
inline bool move_is_queenside(Move m) { return (m & QUEENSIDE_FLAG) != 0; }
inline bool move_is_check_flag(Move m) { return (m & CHECK_FLAG) != 0; }

// --- squares -------------------------------------------------------------
inline int sq_file(int s) { return s & 7; }
inline int sq_row(int s) { return s >> 3; }

// --- bit utilities -------------------------------------------------------
constexpr std::array<Bitboard, 64> make_bit_masks() {
    std::array<Bitboard, 64> a{};
    for (int s = 0; s < 64; s++) a[s] = 1ULL << s;
    return a;
}
// The single-square bitboards.
inline constexpr std::array<Bitboard, 64> bit_mask = make_bit_masks();

inline Bitboard bit(int s) { return bit_mask[s]; }
inline int popcount(Bitboard b) { return __builtin_popcountll(b); }
inline int lsb(Bitboard b) { return __builtin_ctzll(b); }
inline int pop_lsb(Bitboard* b) {
    int s = __builtin_ctzll(*b);
    *b &= *b - 1;
    return s;
}

// Copies the whole board and points posp into the copy's own stack.
inline void copy_board(Board* dst, const Board* src) {
    // Only the records up to the current one carry information.
    size_t head = offsetof(Board, pos);
    std::memcpy(dst, src, head + sizeof(PositionRecord) * (src->ply + 1));
    dst->posp = &dst->pos[dst->ply];
}
