// FEN reading and writing, coordinate and SAN move text, board printing.
#include "notation/notation.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/attack.h"
#include "board/castling.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "base/util.h"

static const char MODULE[] = "notation";

static const char piece_letters[] = " PNBRQK";

// ---------------------------------------------------------------------------
// Squares and letters
// ---------------------------------------------------------------------------

int str_to_sq(const char* sq_str) {
    ASSERT(sq_str != NULL);
    if (sq_str[0] < 'a' || sq_str[0] > 'h') return -1;
    if (sq_str[1] < '1' || sq_str[1] > '8') return -1;
    return (sq_str[0] - 'a') + 8 * ('8' - sq_str[1]);
}

char file_to_char(int file) {
    return (file >= 0 && file <= 7) ? (char)('a' + file) : 0;
}

char rank_to_char(int row) {
    return (row >= 0 && row <= 7) ? (char)('8' - row) : 0;
}

char piece_to_char(int type) {
    return (type >= PAWN && type <= KING) ? piece_letters[type] : 0;
}

int char_to_piece(char c) {
    switch (c) {
    case 'P': return PAWN;
    case 'N': return KNIGHT;
    case 'B': return BISHOP;
    case 'R': return ROOK;
    case 'Q': return QUEEN;
    case 'K': return KING;
    default: return 0;
    }
}

char promotion_to_char(int type) {
    return (type >= KNIGHT && type <= QUEEN) ? piece_letters[type] : 0;
}

int char_to_promotion(char c) {
    switch (c) {
    case 'n': return KNIGHT;
    case 'b': return BISHOP;
    case 'r': return ROOK;
    case 'q': return QUEEN;
    default: return -1;
    }
}

// ---------------------------------------------------------------------------
// FEN
// ---------------------------------------------------------------------------

// A position parsed from FEN, held apart from the board so that a rejected
// text leaves the board untouched.
struct ParsedFen {
    int type[64];     // piece type per square, 0 when empty
    int colour[64];   // colour of the piece on the square
    uint64_t pieces[2][9];
    uint64_t occupied;
    int side;
    uint32_t castle;
    Castling castling;
    bool chess960;
    int ep_sq;
    int fifty;
    int ply_base;   // plies of the game before White's turn of this move number
};

// Whether square sq is attacked by colour by; the king of `by` counts only
// when with_king is set.
static bool square_attacked(const ParsedFen* p, int sq, int by, bool with_king) {
    const uint64_t* enemy = p->pieces[by];
    if (pawn_attacks[by ^ 1][sq] & enemy[PAWN]) return true;
    if (knight_attacks[sq] & enemy[KNIGHT]) return true;
    if (bishop_attacks(sq, p->occupied) & enemy[DIAG]) return true;
    if (rook_attacks(sq, p->occupied) & enemy[STRAIGHT]) return true;
    return with_king && (king_attacks[sq] & enemy[KING]);
}

// Reads a counter field with the C library's decimal conversion of its
// leading characters, held at MAX_GAME_COUNTER (held_counter); false when
// there are no digits. A negative value is left as it is, for the caller to
// refuse.
static bool read_counter(const char* field, long* value) {
    char* end;
    const long n = std::strtol(field, &end, 10);
    if (end == field) return false;
    *value = n < 0 ? n : held_counter(n);
    return true;
}

// Reads the piece placement into p; -1 on any syntax error.
static int parse_placement(const char* field, ParsedFen* p) {
    if (std::strlen(field) < 15) return -1;
    int k = 0, rank_start = 0;
    for (const char* c = field; *c; c++) {
        if (*c == '/') {
            if (k - rank_start != 8) return -1;
            rank_start = k;
        } else if (*c >= '0' && *c <= '9') {
            // The number beginning here; only this character is consumed, so
            // two digits in a row form one (too large) number and reject.
            long n = 0;
            for (const char* d = c; *d >= '0' && *d <= '9' && n <= 64; d++) n = n * 10 + (*d - '0');
            if (n < 1 || n > 8 || k + n > 64) return -1;
            k += (int)n;
        } else {
            const char* letter = std::strchr("PNBRQKpnbrqk", *c);
            if (letter == NULL || k >= NUM_SQUARES) return -1;
            int index = (int)(letter - "PNBRQKpnbrqk");
            p->type[k] = index % 6 + 1;
            p->colour[k] = index / 6;
            k++;
        }
    }
    if (k != 64 || k - rank_start != 8) return -1;
    return 0;
}

// An en-passant square is kept only when a double step can just have
// produced it: the pawn that moved stands right in front of it and the
// square itself and the one the pawn came from are empty. Any other square
// would let the generator capture a pawn that is not there.
static int plausible_ep_sq(const ParsedFen* p, int sq) {
    if (p->side == WHITE) {
        if (sq_row(sq) != 2) return 0;
        if (p->type[sq + 8] != PAWN || p->colour[sq + 8] != BLACK) return 0;
        if (p->type[sq] || p->type[sq - 8]) return 0;
    } else {
        if (sq_row(sq) != 5) return 0;
        if (p->type[sq - 8] != PAWN || p->colour[sq - 8] != WHITE) return 0;
        if (p->type[sq] || p->type[sq + 8]) return 0;
    }
    return sq;
}

// Men of a side in the starting position, and how many of each piece type
// it starts with; anything beyond that set came from a promotion.
static constexpr int MAX_MEN = 16;
static constexpr int MAX_PAWNS = 8;
static constexpr int start_count[7] = {0, 8, 2, 2, 2, 1, 1};

// True when promotions can account for the material of every side: at most
// 16 men and 8 pawns, and no more promoted pieces than pawns missing. Other
// positions cannot come from a game (and may hold more moves than a move
// list has room for).
static bool material_reachable(const ParsedFen* p) {
    for (int c = WHITE; c <= BLACK; c++) {
        const int pawns = popcount(p->pieces[c][PAWN]);
        if (popcount(p->pieces[c][ALL]) > MAX_MEN || pawns > MAX_PAWNS) return false;
        int promoted = 0;
        for (int t = KNIGHT; t <= QUEEN; t++) {
            const int n = popcount(p->pieces[c][t]);
            if (n > start_count[t]) promoted += n - start_count[t];
        }
        if (promoted > MAX_PAWNS - pawns) return false;
    }
    return true;
}

// The square of the rook a castling letter of colour c names, with its wing,
// or -1 when no rook of c can castle as the letter says (no king or no such
// rook on the back rank): such a right could never be used and is dropped.
// A file letter (Shredder-FEN, also X-FEN) names the rook on that file. K
// and Q name the rook in the corner with the king on e1/e8 in standard
// chess, and the outermost rook on that side of the king in Chess960 (X-FEN).
static int castling_rook(const ParsedFen* p, int c, char letter, bool chess960, int* wing) {
    const int king = lsb(p->pieces[c][KING]);
    const int back_rank = king_home[c] - sq_file(king_home[c]);   // the square on file a
    if (king - sq_file(king) != back_rank) return -1;
    const Bitboard rooks = p->pieces[c][ROOK];
    if (letter == 'k' || letter == 'q') {
        *wing = letter == 'k' ? KINGSIDE : QUEENSIDE;
        const int corner = rook_corner[c][*wing];
        if (!chess960) return king == king_home[c] && (rooks & bit(corner)) ? corner : -1;
        const int step = *wing == KINGSIDE ? -1 : 1;   // from the corner towards the king
        for (int sq = corner; sq != king; sq += step) {
            if (rooks & bit(sq)) return sq;
        }
        return -1;
    }
    const int sq = back_rank + (letter - 'a');
    if (sq == king || !(rooks & bit(sq))) return -1;
    *wing = sq_file(sq) > sq_file(king) ? KINGSIDE : QUEENSIDE;
    return sq;
}

// Reads the castling field into the rights and the castling set-up of p;
// -1 on a syntax error. The field is "-" or one to four letters from KQkq
// and the file letters, upper case for white; the first letter read for a
// wing is the one that counts. A right other than a standard one makes the
// position a Chess960 one.
static int read_castling(ParsedFen* p, const char* field, bool chess960) {
    p->castle = 0;
    p->chess960 = chess960;
    set_standard_castling(&p->castling);
    const size_t len = std::strlen(field);
    if (len < 1 || len > 4) return -1;
    if (std::strcmp(field, "-") == 0) return 0;
    for (const char* ch = field; *ch; ch++) {
        if (std::strchr("KQkqABCDEFGHabcdefgh", *ch) == NULL) return -1;
        const int c = std::isupper((unsigned char)*ch) ? WHITE : BLACK;
        int wing = KINGSIDE;
        const int rook = castling_rook(p, c, (char)std::tolower((unsigned char)*ch), chess960, &wing);
        if (rook < 0 || (p->castle & castle_rights[c][wing])) continue;
        p->castle |= castle_rights[c][wing];
        set_castling_right(&p->castling, c, wing, lsb(p->pieces[c][KING]), rook);
        if (!is_standard_right(&p->castling, c, wing)) p->chess960 = true;
    }
    return 0;
}

int fen_to_board(Board* board, const char* fen, bool chess960) {
    ASSERT(board != NULL);
    ASSERT(fen != NULL);

    // A text longer than the room is no FEN: cut, it could read as another.
    char buf[TEXT_SIZE];
    if (std::strlen(fen) >= sizeof buf) return -1;
    std::strncpy(buf, fen, TEXT_SIZE - 1);
    buf[TEXT_SIZE - 1] = 0;

    // Fields are separated by runs of spaces; tabs belong to a field.
    char* fields[6];
    int nfields = 0;
    for (char* c = buf; *c && nfields < 6;) {
        while (*c == ' ') c++;
        if (!*c) break;
        fields[nfields++] = c;
        while (*c && *c != ' ') c++;
        if (*c) *c++ = 0;
    }
    if (nfields < 4) return -1;

    ParsedFen p;
    std::memset(&p, 0, sizeof(p));
    if (parse_placement(fields[0], &p) < 0) return -1;

    if (std::strcmp(fields[1], "w") == 0) p.side = WHITE;
    else if (std::strcmp(fields[1], "b") == 0) p.side = BLACK;
    else return -1;

    int ep = 0;
    if (fields[3][0] != '-') {
        ep = str_to_sq(fields[3]);
        if (ep < 0) return -1;
    }

    // The halfmove clock may be 100 or more: the game can then be claimed
    // drawn, and the game flow and the search know it. A field without
    // digits reads as 0.
    p.fifty = 0;
    if (nfields >= 5) {
        long n = 0;
        if (read_counter(fields[4], &n) && n < 0) return -1;
        p.fifty = (int)n;
    }
    // The fullmove number only counts the game's moves (0, which some
    // programs write, is the first move); the record stack starts low
    // whatever it is, with the whole stack left for the rest of the game.
    p.ply_base = 0;
    if (nfields >= 6) {
        long n;
        if (!read_counter(fields[5], &n) || n < 0) return -1;
        if (n > 1) p.ply_base = 2 * ((int)n - 1);
    }

    // Bitboards of the parsed position, for the king count and the checks.
    for (int s = 0; s < 64; s++) {
        if (!p.type[s]) continue;
        p.pieces[p.colour[s]][ALL] |= bit(s);
        p.pieces[p.colour[s]][p.type[s]] |= bit(s);
    }
    for (int c = WHITE; c <= BLACK; c++) {
        p.pieces[c][DIAG] = p.pieces[c][BISHOP] | p.pieces[c][QUEEN];
        p.pieces[c][STRAIGHT] = p.pieces[c][ROOK] | p.pieces[c][QUEEN];
        if (popcount(p.pieces[c][KING]) != 1) return -1;
    }
    if (!material_reachable(&p)) return -1;
    p.occupied = p.pieces[WHITE][ALL] | p.pieces[BLACK][ALL];
    if (read_castling(&p, fields[2], chess960) < 0) return -1;

    // The side that has just moved may not stand in check (kings next to
    // each other included): the generator would offer to capture its king.
    const int other = p.side ^ 1;
    if (square_attacked(&p, lsb(p.pieces[other][KING]), p.side, true)) return -1;

    p.ep_sq = ep ? plausible_ep_sq(&p, ep) : 0;

    // Everything is read; build the board. pos[0] is White's turn, so a
    // position with Black to move is pos[1] above an empty record.
    board->side = p.side;
    board->ply = p.side;
    board->ply_base = p.ply_base;
    std::memset(board->pos, 0, sizeof(PositionRecord) * p.side);
    PositionRecord* r = &board->pos[p.side];
    board->posp = r;
    std::memset(r, 0, sizeof(*r));
    r->castle = p.castle;
    r->ep_sq = p.ep_sq;
    r->fifty = p.fifty;
    r->move = NULLMOVE;

    std::memcpy(board->mailbox, p.type, sizeof(board->mailbox));
    std::memcpy(board->pieces, p.pieces, sizeof(board->pieces));
    board->occupied = p.occupied;
    board->chess960 = p.chess960;
    board->castling = p.castling;
    board->phase = max_phase;
    for (int c = WHITE; c <= BLACK; c++) {
        board->king_sq[c] = lsb(p.pieces[c][KING]);
        board->material[c] = 0;
        for (int t = KNIGHT; t <= QUEEN; t++) {
            int n = popcount(p.pieces[c][t]);
            board->material[c] += n * piece_value[t];
            board->phase -= n * phase_weight[t];
        }
    }

    r->in_check = square_attacked(&p, board->king_sq[p.side], other, false) ? 1 : 0;

    uint64_t pawn_key = 0, key = 0;
    for (int s = 0; s < 64; s++) {
        if (!p.type[s]) continue;
        uint64_t k = piece_key[p.colour[s]][p.type[s]][s];
        if (p.type[s] == PAWN) pawn_key ^= k;
        else key ^= k;
    }
    key ^= pawn_key;
    for (int c = WHITE; c <= BLACK; c++) {
        for (int wing = KINGSIDE; wing <= QUEENSIDE; wing++) {
            if (p.castle & castle_rights[c][wing]) key ^= p.castling.key[c][wing];
        }
    }
    if (p.ep_sq) key ^= ep_key[p.ep_sq];
    if (p.side == BLACK) key ^= side_key;
    r->pawn_key = pawn_key;
    r->key = key;
    return 0;
}

// The castling field: KQkq for the standard rights, the rook's file letter
// (Shredder-FEN) for any other, white first and the king side first. So a
// standard position is written as always, and the FEN of a Chess960 position
// names each rook without the reader having to know the game is Chess960
// (where xboard, X-FEN and Shredder-FEN readers all take file letters).
static char* write_castling(const Board* board, char* out) {
    const uint32_t castle = board->posp->castle;
    if (!(castle & (colour_rights[WHITE] | colour_rights[BLACK]))) *out++ = '-';
    for (int c = WHITE; c <= BLACK; c++) {
        for (int wing = KINGSIDE; wing <= QUEENSIDE; wing++) {
            if (!(castle & castle_rights[c][wing])) continue;
            const char letter = is_standard_right(&board->castling, c, wing)
                                    ? "KQ"[wing]
                                    : (char)std::toupper(file_to_char(sq_file(board->castling.rook_from[c][wing])));
            *out++ = c == WHITE ? letter : (char)std::tolower(letter);
        }
    }
    return out;
}

void board_to_fen(const Board* board, char* fen) {
    ASSERT(board != NULL);
    ASSERT(fen != NULL);
    char* out = fen;
    int empty = 0;
    for (int s = 0; s < 64; s++) {
        if (s && (s & 7) == 0) {
            if (empty) *out++ = (char)('0' + empty);
            empty = 0;
            *out++ = '/';
        }
        int type = board->mailbox[s];
        if (!type) {
            empty++;
            continue;
        }
        if (empty) *out++ = (char)('0' + empty);
        empty = 0;
        char letter = piece_to_char(type);
        *out++ = (board->pieces[WHITE][ALL] & bit(s)) ? letter : (char)std::tolower(letter);
    }
    if (empty) *out++ = (char)('0' + empty);

    const PositionRecord* r = board->posp;
    *out++ = ' ';
    *out++ = board->side == WHITE ? 'w' : 'b';
    *out++ = ' ';
    out = write_castling(board, out);
    *out++ = ' ';
    if (r->ep_sq) {
        *out++ = file_to_char(sq_file(r->ep_sq));
        *out++ = rank_to_char(sq_row(r->ep_sq));
    } else {
        *out++ = '-';
    }
    std::snprintf(out, (size_t)(TEXT_SIZE - (out - fen)), " %d %d", halfmove_clock(board), fullmove_number(board));
}

bool board_is_ok(const Board* board) {
    ASSERT(board != NULL);
    if (board->side != WHITE && board->side != BLACK) return false;
    for (int c = WHITE; c <= BLACK; c++) {
        if (board->king_sq[c] < 0 || board->king_sq[c] >= NUM_SQUARES) return false;
    }
    for (int s = 0; s < 64; s++) {
        int count[2] = {0, 0};
        for (int c = WHITE; c <= BLACK; c++) {
            for (int slot = ALL; slot <= KING; slot++) {
                if (board->pieces[c][slot] & bit(s)) count[c]++;
            }
        }
        bool occupied = (board->occupied & bit(s)) != 0;
        bool one_piece = (count[WHITE] == 2 && count[BLACK] == 0) || (count[WHITE] == 0 && count[BLACK] == 2);
        bool empty = count[WHITE] == 0 && count[BLACK] == 0;
        if (!(one_piece && occupied) && !(empty && !occupied)) return false;
    }
    for (int c = WHITE; c <= BLACK; c++) {
        if (!(board->pieces[c][KING] & bit(board->king_sq[c]))) return false;
        if (popcount(board->pieces[c][KING]) != 1) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Coordinate moves
// ---------------------------------------------------------------------------

void move_to_str(Move move, char* str_move) {
    ASSERT(str_move != NULL);
    ASSERT(move != NULLMOVE);
    const int from = move_from(move), to = move_to(move);
    char* out = str_move;
    *out++ = file_to_char(sq_file(from));
    *out++ = rank_to_char(sq_row(from));
    *out++ = file_to_char(sq_file(to));
    *out++ = rank_to_char(sq_row(to));
    if (move_promotion(move)) *out++ = (char)std::tolower(promotion_to_char(move_promotion(move)));
    *out = 0;
}

void board_move_to_str(const Board* board, Move move, char* str_move) {
    ASSERT(board != NULL);
    move_to_str(move, str_move);
    if (board->chess960 && move_is_castling(move)) {
        // The castling king stands on its own back rank, so a move of either
        // side (a line played out from the board) names its own rook.
        const int c = sq_row(move_from(move)) == sq_row(king_home[WHITE]) ? WHITE : BLACK;
        const int rook = board->castling.rook_from[c][castling_wing(move)];
        str_move[2] = file_to_char(sq_file(rook));
        str_move[3] = rank_to_char(sq_row(rook));
    }
}

// The promotion type of a coordinate word's fifth character: 0 when the word
// has four characters, -1 when the fifth is not a promotion letter or more
// characters follow it ("e7e8qq" names no move, whatever its first five say).
static int word_promotion(const char* word) {
    if (!word[4]) return 0;
    if (word[5]) return -1;
    return char_to_promotion(word[4]);
}

Move str_to_move(Board* board, const char* str_move) {
    ASSERT(str_move != NULL);
    const int from = str_to_sq(str_move);
    if (from < 0) return MOVE_ERROR;
    const int to = str_to_sq(str_move + 2);
    if (to < 0) return MOVE_ERROR;
    const int promotion = word_promotion(str_move);
    if (promotion < 0) return MOVE_ERROR;

    const int type = board->mailbox[from];
    if (!type) return NULLMOVE;
    const int c = board->side;
    int king_to = to, wing = -1;
    // What castling the text may name: on a Chess960 board the king taking
    // its own rook names that rook's castling and nothing else; the king's
    // destination names castling only where no king step has the same
    // squares, whatever the position, so that a text never means a king
    // step on one board and castling on another (b1c1 is always Kc1). On a
    // standard board castling is the king's two-square move.
    bool castling_allowed = true;
    if (board->chess960 && type == KING) {
        if (board->pieces[c][ROOK] & bit(to)) {
            for (int w = KINGSIDE; w <= QUEENSIDE; w++) {
                if ((board->posp->castle & castle_rights[c][w]) && board->castling.rook_from[c][w] == to) wing = w;
            }
            if (wing < 0) return NULLMOVE;
            king_to = castle_king_to[c][wing];
        } else {
            castling_allowed = !(king_attacks[from] & bit(to));
        }
    }
    MoveList list;
    gen_pc_moves(board, &list, type, king_to);
    for (int i = 0; i < list.nmoves; i++) {
        Move m = list.move[i];
        if (move_from(m) != from || move_promotion(m) != promotion) continue;
        if (move_is_castling(m) ? castling_allowed && (wing < 0 || castling_wing(m) == wing) : wing < 0) return m;
    }
    return NULLMOVE;
}

bool is_move_word(const char* word) {
    if (word == NULL) return false;
    if (str_to_sq(word) < 0) return false;
    if (str_to_sq(word + 2) < 0) return false;
    return word_promotion(word) >= 0;
}

int castling_word_wing(const char* word) {
    if (word == NULL) return -1;
    // The letter of the word's first part, the same in every part.
    const char o = word[0];
    if (o != 'O' && o != '0' && o != 'o') return -1;
    int parts = 1;
    const char* c = word + 1;
    while (c[0] == '-' && c[1] == o) {
        parts++;
        c += 2;
    }
    if (*c == '+' || *c == '#') c++;
    if (*c != '\0') return -1;
    return parts == 2 ? KINGSIDE : parts == 3 ? QUEENSIDE : -1;
}

Move castling_move(Board* board, int wing) {
    ASSERT(board != NULL);
    ASSERT(wing == KINGSIDE || wing == QUEENSIDE);
    // Among the king's moves to the destination, castling alone: a plain
    // king move to the same square (which Chess960 can have) is no castling.
    MoveList list;
    gen_pc_moves(board, &list, KING, castle_king_to[board->side][wing]);
    for (int i = 0; i < list.nmoves; i++) {
        if (move_is_castling(list.move[i]) && castling_wing(list.move[i]) == wing) return list.move[i];
    }
    return NULLMOVE;
}

// ---------------------------------------------------------------------------
// SAN
// ---------------------------------------------------------------------------

void move_to_san(char* san_move, Board* board, Move move) {
    ASSERT(san_move != NULL);
    ASSERT(board != NULL);
    ASSERT(move != NULLMOVE);

    // The check suffix: play the move and see whether any reply exists. The
    // record above the current one is scratch space for make_move; it is put
    // back so that the call leaves the whole board as it found it.
    const char* suffix = "";
    if (move & CHECK_FLAG) {
        PositionRecord scratch = board->pos[board->ply + 1];
        make_move(board, move);
        ASSERT(board->posp->in_check);
        MoveList replies;
        gen_moves(board, &replies);
        unmake_move(board);
        board->pos[board->ply + 1] = scratch;
        suffix = replies.nmoves ? "+" : "#";
    }

    char* out = san_move;
    if (move_is_castling(move)) {
        std::sprintf(out, "%s%s", move_is_queenside(move) ? "O-O-O" : "O-O", suffix);
        return;
    }

    const int from = move_from(move), to = move_to(move), piece = move_piece(move);
    if (piece != PAWN) {
        *out++ = piece_to_char(piece);
        // Other pieces of the same type that can legally reach the square.
        MoveList list;
        gen_pc_moves(board, &list, piece, to);
        bool others = false, same_file = false, same_rank = false;
        for (int i = 0; i < list.nmoves; i++) {
            int other = move_from(list.move[i]);
            if (other == from) continue;
            others = true;
            if (sq_file(other) == sq_file(from)) same_file = true;
            if (sq_row(other) == sq_row(from)) same_rank = true;
        }
        if (others) {
            if (!same_file) {
                *out++ = file_to_char(sq_file(from));
            } else if (!same_rank) {
                *out++ = rank_to_char(sq_row(from));
            } else {
                *out++ = file_to_char(sq_file(from));
                *out++ = rank_to_char(sq_row(from));
            }
        }
        if (move_capture(move)) *out++ = 'x';
    } else if (move_capture(move)) {
        *out++ = file_to_char(sq_file(from));
        *out++ = 'x';
    }
    *out++ = file_to_char(sq_file(to));
    *out++ = rank_to_char(sq_row(to));
    if (move_promotion(move)) {
        *out++ = '=';
        *out++ = promotion_to_char(move_promotion(move));
    }
    std::strcpy(out, suffix);
}

// Length of a SAN text without its check or mate mark.
static size_t san_length_unmarked(const char* san) {
    size_t n = std::strlen(san);
    if (n > 0 && (san[n - 1] == '+' || san[n - 1] == '#')) n--;
    return n;
}

// SAN texts compared without their check and mate marks: files from other
// programs differ on them, and they never tell two moves apart.
static bool san_equal_unmarked(const char* a, const char* b) {
    const size_t n = san_length_unmarked(a);
    return n == san_length_unmarked(b) && std::strncmp(a, b, n) == 0;
}

Move san_to_move(Board* board, const char* san_move) {
    ASSERT(board != NULL);
    ASSERT(san_move != NULL);
    if (!std::isalpha((unsigned char)san_move[0])) return NULLMOVE;

    const int wing = std::strncmp(san_move, "O-O-O", 5) == 0 ? QUEENSIDE
                     : std::strncmp(san_move, "O-O", 3) == 0 ? KINGSIDE
                                                             : -1;
    if (wing >= 0) return castling_move(board, wing);

    MoveList list;

    int end = (int)san_length_unmarked(san_move) - 1;
    int type = char_to_piece(san_move[0]);
    if (type == 0 || type == PAWN) {
        type = PAWN;
        // A promotion ends in "=" and a piece letter.
        if (end >= 0 && char_to_piece(san_move[end])) end -= 2;
    }
    if (end < 1) return NULLMOVE;
    const int to = str_to_sq(san_move + end - 1);
    if (to < 0) return NULLMOVE;

    gen_pc_moves(board, &list, type, to);
    // Any other text never names castling.
    int n = 0;
    for (int i = 0; i < list.nmoves; i++) {
        if (!move_is_castling(list.move[i])) list.move[n++] = list.move[i];
    }
    list.nmoves = n;
    if (list.nmoves == 1) return list.move[0];
    for (int i = 0; i < list.nmoves; i++) {
        char text[TEXT_SIZE];
        move_to_san(text, board, list.move[i]);
        if (san_equal_unmarked(text, san_move)) return list.move[i];
    }
    return NULLMOVE;
}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void print_board(const Board* board) {
    ASSERT(board != NULL);
    for (int s = 0; s < 64; s++) {
        if ((s & 7) == 0) std::printf("\n");
        char c = '.';
        if (board->mailbox[s]) {
            c = piece_to_char(board->mailbox[s]);
            if (!(board->pieces[WHITE][ALL] & bit(s))) c = (char)std::tolower(c);
        }
        if ((s & 7) == 7) std::printf("%c", c);
        else std::printf("%c ", c);
    }
    std::printf("\n\n");
    char fen[TEXT_SIZE];
    board_to_fen(board, fen);
    std::printf("Fen: %s\n", fen);
}

// The letter of a piece type as a printable text, "none" for no piece.
static const char* piece_text(int type, char* buf) {
    buf[0] = piece_to_char(type);
    buf[1] = '\0';
    return buf[0] ? buf : "none";
}

void print_move_info(const Board* board, Move move) {
    ASSERT(board != NULL);
    char text[TEXT_SIZE];
    char letter[2];
    board_move_to_str(board, move, text);
    std::printf("Move: %s\n", text);
    std::printf("Moving piece: %s\n", piece_text(move_piece(move), letter));
    std::printf("Captured piece: %s\n", piece_text(move_capture(move), letter));
    std::printf("From square: %u\n", (unsigned)move_from(move));
    std::printf("To square: %u\n", (unsigned)move_to(move));
    std::printf("Promotion: %s\n", piece_text(move_promotion(move), letter));
}
