// Chess types shared by every module: colours, pieces, squares, the Board
// with its record stack, the 32-bit move encoding and the bit utilities.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

typedef uint64_t Bitboard;
typedef uint32_t Move;

// Colours; NO_SIDE where a side is asked for and none applies (the engine
// playing neither colour).
enum { WHITE = 0, BLACK = 1, NO_SIDE = 2 };
// Piece types, also the slots 1..6 of Board::pieces; ALL, DIAG and STRAIGHT
// are the extra slots.
enum { ALL = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6, DIAG = 7, STRAIGHT = 8 };

// Squares as the board counts them: a8 = 0, b8 = 1, .. h8 = 7, a7 = 8, ..
// h1 = 63. Row 0 is rank 8: sq_row(s) is 8 minus the rank, sq_file(s) the
// file (0 = a), and s XOR 56 mirrors the rank (a8 <-> a1).
enum Square {
    // clang-format off
    A8, B8, C8, D8, E8, F8, G8, H8,
    A7, B7, C7, D7, E7, F7, G7, H7,
    A6, B6, C6, D6, E6, F6, G6, H6,
    A5, B5, C5, D5, E5, F5, G5, H5,
    A4, B4, C4, D4, E4, F4, G4, H4,
    A3, B3, C3, D3, E3, F3, G3, H3,
    A2, B2, C2, D2, E2, F2, G2, H2,
    A1, B1, C1, D1, E1, F1, G1, H1,
    // clang-format on
};
enum { FILE_A = 0, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H };
constexpr int NUM_SQUARES = 64;
constexpr int ROW_STEP = 8;     // s + ROW_STEP: the square one rank nearer rank 1
constexpr int FLIP_RANK = 56;   // s ^ FLIP_RANK: the same file on the mirrored rank

enum { CASTLE_WK = 1, CASTLE_WQ = 2, CASTLE_BK = 4, CASTLE_BQ = 8 };

// Castling by colour and wing: the king's and the rook's start squares in
// standard chess, the squares both end on whatever their start squares (so
// also in Chess960), and the right itself.
enum { KINGSIDE = 0, QUEENSIDE = 1 };
constexpr int king_home[2] = {E1, E8};
constexpr int castle_king_to[2][2] = {{G1, C1}, {G8, C8}};
constexpr int rook_corner[2][2] = {{H1, A1}, {H8, A8}};
constexpr int castle_rook_to[2][2] = {{F1, D1}, {F8, D8}};
constexpr uint32_t castle_rights[2][2] = {{CASTLE_WK, CASTLE_WQ}, {CASTLE_BK, CASTLE_BQ}};
constexpr uint32_t colour_rights[2] = {CASTLE_WK | CASTLE_WQ, CASTLE_BK | CASTLE_BQ};

constexpr int MAX_RECORDS = 1024;   // size of the record stack
// The largest Board::ply_base (even): the game's ply count stays within 32
// bits with a whole record stack above it.
constexpr int32_t MAX_PLY_BASE = (INT32_MAX - MAX_RECORDS) & ~1;
// The largest halfmove clock and move number the engine reads or writes. A
// FEN counter above it reads as it, and a game played on beyond it goes on
// showing it (held_counter), so that every FEN the engine writes reads back
// as itself. No game comes near it: the ply count a move number above it
// would give stays within MAX_PLY_BASE, and the halfmove clock, counted on
// by every move, stays far from the end of its 32 bits.
constexpr int32_t MAX_GAME_COUNTER = 1000000000;
static_assert(2 * (MAX_GAME_COUNTER - 1) <= MAX_PLY_BASE, "a move number's plies must fit the game ply");
// The game phase with only kings and pawns left (see Board::phase).
constexpr int max_phase = 24;

constexpr Move NULLMOVE = 0;
constexpr Move CASTLING_FLAG = 0x08000000u;
constexpr Move QUEENSIDE_FLAG = 0x10000000u;
constexpr Move CHECK_FLAG = 0x20000000u;

struct PositionRecord {
    uint32_t castle;
    int32_t ep_sq;   // en-passant target square, 0 for none (a8 never is one)
    int32_t fifty;
    int32_t in_check;
    uint32_t move;   // move that produced this position
    uint64_t pawn_key;
    uint64_t key;
};

// The castling set-up of a game, fixed when its first position is set up
// (board/castling.h): the king's start square and, for each right, the start
// square of the rook it names (the corner in standard chess, any rook of the
// back rank in Chess960, where a king may have two rooks on one side), with
// what castling with that rook needs. Only the entries of rights still held
// mean anything: a right is never gained back.
struct Castling {
    int32_t king_from[2];      // [colour]
    int32_t rook_from[2][2];   // [colour][wing]
    Bitboard empty[2][2];      // must be empty but for the king and that rook
    Bitboard safe[2][2];       // the king's start, the squares it crosses and its destination
    // Squares beyond the rook as seen from the king's destination: a rook or
    // queen there attacks the destination once the rook has left (the rook
    // on b1 with the king going to c1). Empty in standard chess.
    Bitboard behind[2][2];
    uint64_t key[2][2];   // what the held right adds to the position key
};

// The position with its history. Squares are numbered as the Square enum
// above (a8 = 0 .. h1 = 63).
//
// The record stack holds the game from its first position: pos[0] is the
// position of White's turn at game ply ply_base, so that a position set up
// with a move number keeps the whole stack for the rest of its game. The
// game's move numbers come from game_ply() and fullmove_number(), never
// from ply alone.
struct Board {
    int32_t ply;        // the current record: plies played since pos[0]
    int32_t ply_base;   // plies of the game before pos[0]; always even
    int32_t side;       // the side to move
    int32_t king_sq[2];
    int32_t mailbox[64];   // the piece type on each square, 0 when empty
    // Non-pawn material of each colour by piece_value (knight 325, bishop
    // 326, rook 500, queen 975); pawns and the king count 0 here.
    int32_t material[2];
    // Game phase: 0 with every piece on the board, rising by phase_weight as
    // pieces leave, max_phase (24) with only kings and pawns; promotions can
    // take it below 0.
    int32_t phase;
    uint64_t occupied;
    uint64_t pieces[2][9];   // [colour][ALL, PAWN .. KING, DIAG, STRAIGHT]
    // A Chess960 game: castling is written as the king taking its own rook,
    // and the FEN letters KQkq name the outermost rooks (see notation.h).
    int32_t chess960;
    Castling castling;
    PositionRecord* posp;   // the current record, pos[ply]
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
// from 0-5, to 6-11, piece 12-14, captured piece 15-17, promotion 18-20,
// the square of a pawn taken en passant 21-26, then the three flags.
// Castling is the king's move from its start square to its destination (g1,
// c1, g8 or c8) with CASTLING_FLAG, and QUEENSIDE_FLAG on the queen side; it
// captures nothing. In Chess960 the same: the rook is the one the board's
// castling set-up names for that wing, and the king's start square may be
// its destination.
inline Move make_move_code(int from, int to, int piece, int capture, int promotion, int ep_sq = 0) {
    return (Move)from | (Move)to << 6 | (Move)piece << 12 | (Move)capture << 15 | (Move)promotion << 18 |
           (Move)ep_sq << 21;
}
inline int move_from(Move m) {
    return m & 0x3f;
}
inline int move_to(Move m) {
    return (m >> 6) & 0x3f;
}
inline int move_piece(Move m) {
    return (m >> 12) & 7;
}
inline int move_capture(Move m) {
    return (m >> 15) & 7;
}
inline int move_promotion(Move m) {
    return (m >> 18) & 7;
}
inline int move_ep_sq(Move m) {
    return (m >> 21) & 0x3f;
}
inline bool move_is_castling(Move m) {
    return (m & CASTLING_FLAG) != 0;
}
inline bool move_is_queenside(Move m) {
    return (m & QUEENSIDE_FLAG) != 0;
}
inline int castling_wing(Move m) {
    return (m & QUEENSIDE_FLAG) ? QUEENSIDE : KINGSIDE;
}
inline bool move_is_check_flag(Move m) {
    return (m & CHECK_FLAG) != 0;
}

// --- squares -------------------------------------------------------------
inline int sq_file(int s) {
    return s & 7;
}
inline int sq_row(int s) {
    return s >> 3;
}

// --- bit utilities -------------------------------------------------------
constexpr std::array<Bitboard, 64> make_bit_masks() {
    std::array<Bitboard, 64> a{};
    for (int s = 0; s < 64; s++) a[s] = 1ULL << s;
    return a;
}
// The single-square bitboards.
inline constexpr std::array<Bitboard, 64> bit_mask = make_bit_masks();

inline Bitboard bit(int s) {
    return bit_mask[s];
}
inline int popcount(Bitboard b) {
    return __builtin_popcountll(b);
}
inline int lsb(Bitboard b) {
    return __builtin_ctzll(b);
}
inline int pop_lsb(Bitboard* b) {
    int s = __builtin_ctzll(*b);
    *b &= *b - 1;
    return s;
}

// A halfmove clock or move number as the engine reads and writes it: held
// at MAX_GAME_COUNTER (n is never negative).
inline int32_t held_counter(int64_t n) {
    return n < MAX_GAME_COUNTER ? static_cast<int32_t>(n) : MAX_GAME_COUNTER;
}

// Plies of the game up to the current position, counted from White's first
// move: the game's own count, for what needs the moves actually played.
inline int game_ply(const Board* b) {
    return b->ply_base + b->ply;
}
// The fullmove number and the halfmove clock of the current position as FEN,
// the game log and the PGN record show them, held at MAX_GAME_COUNTER. The
// board keeps counting past it (make_move adds to the clock unchecked), so
// only what reports a counter holds it.
inline int fullmove_number(const Board* b) {
    return held_counter(game_ply(b) / 2 + 1);
}
inline int halfmove_clock(const Board* b) {
    return held_counter(b->posp->fifty);
}

// Copies the whole board and points posp into the copy's own stack.
inline void copy_board(Board* dst, const Board* src) {
    // Only the records up to the current one carry information.
    size_t head = offsetof(Board, pos);
    std::memcpy(dst, src, head + sizeof(PositionRecord) * (src->ply + 1));
    dst->posp = &dst->pos[dst->ply];
}
