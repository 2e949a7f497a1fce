// The search: a fail-hard alpha-beta main search with principal-variation
// scouting, the quiescence search at its leaves, iterative deepening at the
// root with the thinking output, and the time management that stops it.
//
// Everything a node needs (its move list, the ordering scores, the line of
// its child) lives in the node's own stack frame; nothing is allocated in
// the tree. Input and the clock are looked at every 1024 main-search nodes.
#include "search/search.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/attack.h"
#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "egbb/egbb.h"
#include "eval/eval.h"
#include "frame/settings.h"
#include "frame/util.h"
#include "notation/notation.h"
#include "search/hash.h"

static const char MODULE[] = "search";

Move killers[MAX_PLY][2];

// --- tuning constants --------------------------------------------------------

// Ordering scores. Captures and promotions are ordered by their exchange value.
static constexpr int ORDER_HASH = 2000;
static constexpr int ORDER_CHECK = -150;
static constexpr int ORDER_KILLER1 = 4;
static constexpr int ORDER_KILLER2 = 3;
static constexpr int ORDER_PLAIN = -24000;
// Quiescence: captures losing this much or more by exchange are not searched
// (outside check); quiet checks come after every capture worth trying.
static constexpr int Q_LOSING_CAPTURE = -70;
static constexpr int Q_ORDER_CHECK = -1500;

static constexpr int NULL_MOVE_REDUCTION = 3;   // the null move is searched depth - 3
static constexpr int NULL_MOVE_MIN_DEPTH = 3;
static constexpr int NULL_MOVE_MIN_MATERIAL = 325;   // more than a lone knight
static constexpr int CANNOT_WIN_MATERIAL = 500;      // at most a king and one minor piece
static constexpr int IID_MIN_DEPTH = 3;
static constexpr int IID_REDUCTION = 2;
static constexpr int FUTILITY_MAX_DEPTH = 2;
static constexpr int FUTILITY_MARGIN = 100;   // per ply of remaining depth
static constexpr int LMR_MIN_MOVES = 3;       // moves taken before reductions start
static constexpr int LMR_MIN_DEPTH = 3;

static constexpr int NODES_PER_CHECK = 1024;
static constexpr int TIME_SAFETY_MS = 800;
static constexpr int MOVES_LEFT_GUESS = 45;
static constexpr int HARD_LIMIT_FACTOR = 6;

// The deepest line a search may reach, as a distance from the root. The
// board's record stack and the 8-bit depth field bound it; the root lowers
// it when the game is so long that 127 more plies would not fit on the stack.
static constexpr int MAX_SEARCH_PLY = MAX_PLY - 1;
static int ply_cap = MAX_SEARCH_PLY;

// --- small helpers -----------------------------------------------------------

// A pawn move to its seventh rank: white pawns arrive on row 1, black pawns
// on row 6 (neither colour's pawns can reach the other row).
static inline bool is_seventh_rank_push(Move m) {
    if (move_piece(m) != PAWN) return false;
    const int to = move_to(m);
    return (to >= 8 && to <= 15) || (to >= 48 && to <= 55);
}

// Pieces of equal class for the recapture extension: minor pieces form one class.
static inline int capture_class(int type) {
    return type == BISHOP ? KNIGHT : type;
}

// Takes the best-scored move not yet taken (the earliest among equals) and
// swaps it with its score into place i.
static inline void pick_move(MoveList* list, int* scores, int i) {
    int best = i;
    for (int j = i + 1; j < list->nmoves; j++) {
        if (scores[j] > scores[best]) best = j;
    }
    if (best != i) {
        const Move m = list->move[i];
        list->move[i] = list->move[best];
        list->move[best] = m;
        const int s = scores[i];
        scores[i] = scores[best];
        scores[best] = s;
    }
}

// The side to move can win nothing without pawns and with at most one minor
// piece: such a side's upper bound is a draw.
static inline bool cannot_win(const Board* b) {
    const int c = b->side;
    return b->pieces[c][PAWN] == 0 && b->material[c] < CANNOT_WIN_MATERIAL;
}

// Mate-distance bounds shared by both searches. Returns true with *result
// when the window closes. When the side to move is in check and the lower
// bound asks for it, the legal moves are generated into *list (and
// *generated set) so that the caller need not generate them again.
static inline bool mate_distance_bounds(Board* b, int ply, int* alpha, int* beta, MoveList* list,
                                        bool* generated, int* result) {
    int m = ply - (VAL_INF - 2);   // cannot be mated in fewer than two more plies
    if (m > *alpha) {
        if (b->posp->in_check) {
            gen_moves(b, list);
            *generated = true;
            if (list->nmoves == 0) m = ply - VAL_INF;   // mated now
        }
        if (m > *alpha) {
            *alpha = m;
            if (*alpha >= *beta) {
                *result = *alpha;
                return true;
            }
        }
    }
    const int u = VAL_INF - 1 - ply;   // cannot mate sooner than on the next ply
    if (u < *beta) {
        *beta = u;
        if (*alpha >= u) {
            *result = u;
            return true;
        }
    }
    return false;
}

// Bitbase probe shared by both searches (depth is the quiescence depth there).
static inline bool bitbase_probe(const Board* b, int ply, int depth, int alpha, int beta, int* result) {
    if (!egbb_loaded || alpha >= VAL_MATE_BAND || beta <= -VAL_MATE_BAND) return false;
    const int men = popcount(b->occupied);
    if (men > settings.egbb_max_men) return false;
    if (depth <= 0) {
        switch (settings.egbb_load_type) {
        case EGBB_NONE:
            return false;
        case EGBB_4MEN:
        case EGBB_SMART:
            if (men > 4) return false;
            break;
        case EGBB_5MEN:
            break;
        default:
            fatal_msg("Invalid egbb load type");
        }
    }
    // Probe near the end of the line, or right after a capture or pawn move
    // (when the material or pawn structure has just changed).
    const Move last = b->posp->move;
    if (!(ply >= 2 * (ply + depth) / 3 || move_capture(last) != 0 || move_piece(last) == PAWN)) return false;
    return probe_egbb(b, ply, result);
}

// --- main search -------------------------------------------------------------

int search(Chess* chess, int alpha, int beta, int depth, int pv_node, PvLine* pv) {
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;

    // Step 1-3: abort test, empty line, node count with the periodic check.
    if (sd->stop_search) return VAL_ABORTED;
    if (pv) pv->count = 0;
    sd->nodes++;
    if (sd->nodes % NODES_PER_CHECK == 0 && check_time_and_input(chess)) return VAL_ABORTED;

    const PositionRecord* r = b->posp;
    const uint64_t key = r->key;
    const int ply = b->ply - sd->root_ply;
    const int side = b->side;
    const bool in_check = r->in_check != 0;

    // Step 4-5: fifty-move rule and repetition (one earlier occurrence is enough).
    if (r->fifty >= 100) return VAL_DRAW;
    if (count_repetitions(b, 1) > 0) return VAL_DRAW;

    // Step 6: a side that cannot win scores at most a draw.
    if (beta > 0 && cannot_win(b)) {
        if (alpha >= 0) return VAL_DRAW;
        beta = 0;
    }

    // Step 7: mate-distance bounds.
    MoveList list;
    bool generated = false;
    int result;
    if (mate_distance_bounds(b, ply, &alpha, &beta, &list, &generated, &result)) return result;

    // Step 8: table probe. A value cuts only outside the principal variation.
    Move hmove;
    int hvalue = 0;
    const int probe = hash_probe(sd, key, depth, ply, alpha, beta, &hvalue, &hmove);
    if (probe == PROBE_VALUE && !pv_node) return hvalue;
    const bool avoid_null = probe == PROBE_AVOID_NULL;

    // Step 9: endgame bitbases.
    if (bitbase_probe(b, ply, depth, alpha, beta, &result)) return result;

    // Step 10: horizon.
    if (depth <= 0 || ply >= ply_cap) return qsearch(chess, alpha, beta, 0);

    // Step 11: null move, with a one-ply extension when passing lets the
    // opponent mate.
    if (!avoid_null && !pv_node && r->move != NULLMOVE && !in_check && depth >= NULL_MOVE_MIN_DEPTH &&
        beta >= -VAL_MATE_BAND && beta <= VAL_MATE_BAND && b->material[side] > NULL_MOVE_MIN_MATERIAL &&
        evaluate(b) >= beta) {
        make_null_move(b);
        const int v = -search(chess, -beta, -beta + 1, depth - NULL_MOVE_REDUCTION, 0, nullptr);
        unmake_null_move(b);
        if (sd->stop_search) return VAL_ABORTED;
        if (v >= beta) {
            hash_store(key, depth, ply, sd->root_ply, beta, HASH_LOWER, NULLMOVE);
            return beta;
        }
        if (v < -VAL_MATE_BAND) depth += 1;
    }

    // Step 12.
    if (sd->stop_search) return VAL_ABORTED;

    // Step 13: the legal moves; mate, stalemate and the single-reply extension.
    // (The board is unchanged since the mate-distance test, whose list is reused.)
    if (!generated) gen_moves(b, &list);
    if (list.nmoves == 0) return in_check ? ply - VAL_INF : VAL_DRAW;
    if (list.nmoves == 1) {
        depth += 1;
        hmove = list.move[0];
    }

    // Step 14: internal iterative deepening finds a first move for a
    // principal-variation node the table knows nothing about.
    if (depth >= IID_MIN_DEPTH && pv_node && hmove == NULLMOVE) {
        const int v = search(chess, alpha, beta, depth - IID_REDUCTION, 1, nullptr);
        if (v <= alpha) search(chess, -VAL_INF, beta, depth - IID_REDUCTION, 1, nullptr);
        hmove = hash_move(key);
        if (sd->stop_search) return VAL_ABORTED;
    }

    // Step 15: ordering scores.
    int scores[256];
    const Move killer1 = killers[ply][0], killer2 = killers[ply][1];
    for (int i = 0; i < list.nmoves; i++) {
        const Move m = list.move[i];
        if (m == hmove) {
            scores[i] = ORDER_HASH;
        } else if (move_capture(m) || move_promotion(m)) {
            scores[i] = see(b, m, side);
        } else if (m & CHECK_FLAG) {
            scores[i] = ORDER_CHECK;
        } else if (m == killer1) {
            scores[i] = ORDER_KILLER1;
        } else if (m == killer2) {
            scores[i] = ORDER_KILLER2;
        } else {
            scores[i] = ORDER_PLAIN;
        }
    }

    // Step 16: the move loop.
    PvLine child;
    PvLine* child_line = pv ? &child : nullptr;
    int best = -VAL_INF;
    Move best_move = hmove;
    const int start_alpha = alpha;
    int futility = INT_MIN;   // not computed yet
    const int last_to = move_to(r->move);
    const int last_class = capture_class(move_capture(r->move));
    const Bitboard enemy_pawns = b->pieces[side ^ 1][PAWN];

    for (int i = 0; i < list.nmoves; i++) {
        pick_move(&list, scores, i);
        const Move m = list.move[i];
        const int score = scores[i];

        // Classification: extended, tactical, plain.
        bool extended = false, tactical = false;
        if ((m & CHECK_FLAG) || is_seventh_rank_push(m)) {
            extended = tactical = true;
        } else if (score > 0 && move_capture(m) != 0 && last_class != 0 && move_to(m) == last_to &&
                   capture_class(move_capture(m)) == last_class) {
            extended = tactical = true;   // a recapture
        } else if (move_capture(m) != 0) {
            tactical = true;
        } else if (move_piece(m) == PAWN && (span_ahead[side][move_to(m)] & enemy_pawns) == 0) {
            tactical = true;   // a passed-pawn push
        }
        const bool plain = score == ORDER_PLAIN;

        // Futility pruning of quiet moves near the horizon.
        if (depth <= FUTILITY_MAX_DEPTH && !in_check && !tactical && !pv_node && i > 0 &&
            alpha < VAL_MATE_BAND && plain) {
            if (futility == INT_MIN) futility = evaluate(b) + FUTILITY_MARGIN * depth;
            if (futility <= alpha) continue;
        }

        make_move(b, m);

        // Child depth, with late-move reductions of quiet moves.
        int cd = extended ? depth : depth - 1;
        bool reduced = false;
        if (!extended && i >= LMR_MIN_MOVES && depth >= LMR_MIN_DEPTH && !in_check && !pv_node && !tactical &&
            plain) {
            cd = depth - 2;
            reduced = true;
        }

        int v;
        if (pv_node) {
            if (best == -VAL_INF) {
                v = -search(chess, -beta, -alpha, cd, 1, child_line);
            } else {
                v = -search(chess, -alpha - 1, -alpha, cd, 0, nullptr);
                if (v > alpha && v < beta) v = -search(chess, -beta, -alpha, cd, 1, child_line);
            }
        } else {
            v = -search(chess, -beta, -alpha, cd, 0, nullptr);
            if (reduced && v >= beta) v = -search(chess, -beta, -alpha, depth - 1, 0, nullptr);
        }

        unmake_move(b);
        if (sd->stop_search) return VAL_ABORTED;

        if (v >= beta) {
            if (!in_check && !tactical && m != killers[ply][0]) {
                killers[ply][1] = killers[ply][0];
                killers[ply][0] = m;
            }
            hash_store(key, depth, ply, sd->root_ply, beta, HASH_LOWER, m);
            return beta;
        }
        if (v > best) {
            best = v;
            best_move = m;
            if (v > alpha) {
                alpha = v;
                if (pv) {
                    pv->moves[0] = m;
                    std::memcpy(pv->moves + 1, child.moves, sizeof(Move) * child.count);
                    pv->count = child.count + 1;
                }
            }
        }
    }

    // Step 17.
    hash_store(key, depth, ply, sd->root_ply, alpha, alpha > start_alpha ? HASH_EXACT : HASH_UPPER, best_move);
    return alpha;
}

// --- quiescence search -------------------------------------------------------

int qsearch(Chess* chess, int alpha, int beta, int qdepth) {
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;
    const int ply = b->ply - sd->root_ply;
    const int side = b->side;
    const bool in_check = b->posp->in_check != 0;

    // Step 1-4: count, cannot-win rule, mate-distance bounds, bitbases.
    sd->qnodes++;
    if (beta > 0 && cannot_win(b)) {
        if (alpha >= 0) return VAL_DRAW;
        beta = 0;
    }
    MoveList list;
    bool generated = false;
    int result;
    if (mate_distance_bounds(b, ply, &alpha, &beta, &list, &generated, &result)) return result;
    if (bitbase_probe(b, ply, qdepth, alpha, beta, &result)) return result;

    // Step 5: the line is as long as it may get.
    if (ply >= ply_cap) return evaluate(b);

    // Step 6-7: every move in check; otherwise stand pat, then all moves on
    // the first quiescence ply (for the quiet checks) and captures deeper.
    if (in_check) {
        if (!generated) gen_moves(b, &list);
        if (list.nmoves == 0) return ply - VAL_INF;
    } else {
        const int e = evaluate(b);
        if (e > alpha) {
            if (e >= beta) return beta;
            alpha = e;
        }
        if (qdepth >= 0) {
            gen_moves(b, &list);
            if (list.nmoves == 0) return VAL_DRAW;
        } else {
            gen_captures(b, &list);
            if (list.nmoves == 0) return alpha;
        }
    }

    // Step 8: ordering scores.
    int scores[256];
    for (int i = 0; i < list.nmoves; i++) {
        const Move m = list.move[i];
        if (move_capture(m) || move_promotion(m)) {
            const int s = see(b, m, side);
            scores[i] = s > Q_LOSING_CAPTURE ? s : ORDER_PLAIN;
        } else if (m & CHECK_FLAG) {
            scores[i] = Q_ORDER_CHECK;
        } else {
            scores[i] = ORDER_PLAIN;
        }
    }

    // Step 9: the moves, best first; outside check the first move scored as
    // plain ends the loop, because every remaining one is plain as well.
    for (int i = 0; i < list.nmoves; i++) {
        pick_move(&list, scores, i);
        if (!in_check && scores[i] == ORDER_PLAIN) return alpha;
        make_move(b, list.move[i]);
        const int v = -qsearch(chess, -beta, -alpha, qdepth - 1);
        unmake_move(b);
        if (v > alpha) {
            if (v >= beta) return beta;
            alpha = v;
        }
    }
    return alpha;
}

// --- time management -----------------------------------------------------------

void set_time_limits(Chess* chess) {
    SearchData* sd = &chess->sd;
    if (chess->analyzing) {
        sd->soft_limit = sd->hard_limit = INT64_MAX;
        return;
    }
    const int64_t now = now_ms();
    const int64_t deadline = chess->clock_deadline_ms > TIME_SAFETY_MS ? chess->clock_deadline_ms - TIME_SAFETY_MS : 0;
    // The share is planned in 32 bits; a clock further away than that range
    // is held at its end instead of wrapping around.
    int64_t left64 = deadline > 0 ? deadline - now : 0;
    if (left64 > INT32_MAX) left64 = INT32_MAX;
    if (left64 < INT32_MIN) left64 = INT32_MIN;
    const int32_t left = static_cast<int32_t>(left64);

    int32_t t;
    if (chess->tc_moves < 1) {
        t = left / MOVES_LEFT_GUESS;
    } else {
        // board ply / 2 counts the full moves played in the game.
        const int nmoves = chess->tc_moves - ((chess->board.ply / 2) % chess->tc_moves);
        ASSERT(nmoves > 0);
        t = left / nmoves;
    }
    int64_t share = t;
    if (chess->last_move_from_book) share *= 2;   // the first search out of the book gets more

    sd->soft_limit = now + share + chess->tc_increment_ms;
    sd->hard_limit = now + HARD_LIMIT_FACTOR * share + chess->tc_increment_ms;
    if (deadline > 0 && deadline < sd->hard_limit) sd->hard_limit = deadline;
}

bool check_time_and_input(Chess* chess) {
    SearchData* sd = &chess->sd;
    const int64_t now = now_ms();
    if (now > sd->hard_limit) {
        sd->stop_search = 1;
        return true;
    }
    // Past the soft limit a new iteration is not worth finishing while it
    // is still on its first root move; later in the iteration it goes on.
    if (now > sd->soft_limit && sd->root_moves_left == sd->root_moves) {
        sd->stop_search = 1;
        return true;
    }
    const int action = input_in_search(chess);
    if (action == CMDT_FINISH || action == CMDT_CANCEL) {
        sd->stop_search = 1;
        sd->cmd_type = action;
        return true;
    }
    return false;
}

// --- root search ---------------------------------------------------------------

// Moves to mate for a score beyond the mate band: positive when the side to
// move mates, negative when it is mated; 0 for any other score. A score of
// VAL_INF - p mates after p plies, one of p - VAL_INF is mated after p.
int mate_in_moves(int score) {
    if (score > VAL_MATE_BAND) return (VAL_INF - score + 1) / 2;
    if (score < -VAL_MATE_BAND) return -((VAL_INF + score) / 2);
    return 0;
}

// The score of an xboard thinking line: centipawns, or the protocol's
// 100000 + N for a mate in N moves and -100000 - N for mated in N.
static int xboard_score(int score) {
    static constexpr int XBOARD_MATE = 100000;
    if (score > VAL_MATE_BAND) return XBOARD_MATE + mate_in_moves(score);
    if (score < -VAL_MATE_BAND) return -XBOARD_MATE + mate_in_moves(score);
    return score;
}

// Prints the thinking line of a finished iteration: depth, score, time,
// nodes and the variation, extended from the table past the stored line.
static void print_thinking(Chess* chess, int depth, int score, uint64_t nodes_total) {
    const SearchData* sd = &chess->sd;
    const int64_t e = now_ms() - sd->start_time;
    char line[4096];
    int len;
    if (chess->xboard_on) {
        len = std::snprintf(line, sizeof(line), "%d %d %d %" PRIu64, depth, xboard_score(score), static_cast<int>(e / 10),
                            nodes_total);
    } else {
        len = std::snprintf(line, sizeof(line), "%2d  %s%.2f  %.2d:%.2d  %10" PRIu64 " ", depth,
                            score >= 0 ? "+" : "", score * 0.01, static_cast<int>(e / 60000),
                            static_cast<int>((e % 60000) / 1000), nodes_total);
    }

    static Board copy;   // the variation is played out on a copy of the game board
    copy_board(&copy, &chess->board);
    MoveList legal;
    char san[TEXT_SIZE];
    for (int j = 0; j < depth && copy.ply < MAX_RECORDS - 1; j++) {
        Move m;
        if (j < sd->pv.count) {
            m = sd->pv.moves[j];
        } else {
            // Moves from the table may come from another position with a
            // clashing index; only a legal one continues the line.
            m = hash_move(copy.posp->key);
            if (m == NULLMOVE) break;
            gen_moves(&copy, &legal);
            if (!move_in_list(&legal, m)) break;
        }
        if (m == NULLMOVE) break;
        move_to_san(san, &copy, m);
        if (len + 1 + static_cast<int>(std::strlen(san)) + 2 >= static_cast<int>(sizeof(line))) break;
        len += std::snprintf(line + len, sizeof(line) - len, " %s", san);
        make_move(&copy, m);
    }
    line[len++] = '\n';
    line[len] = '\0';
    std::fputs(line, stdout);
}

// Plays the first legal move without searching (no room for a search).
static Move first_legal_move(Board* b) {
    MoveList list;
    gen_moves(b, &list);
    return list.nmoves > 0 ? list.move[0] : NULLMOVE;
}

int search_root(Chess* chess, Move target) {
    ASSERT(chess != NULL);
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;

    // Preparation.
    sd->start_time = now_ms();
    sd->stop_search = 0;
    set_time_limits(chess);
    copy_board(b, &chess->board);
    sd->cmd_type = 0;
    sd->best_move = NULLMOVE;
    sd->root_ply = b->ply;
    sd->pv.count = 0;
    std::memset(killers, 0, sizeof(killers));

    // Room left on the record stack above the root, kept one record short of
    // the end; a depth limit beyond what the 8-bit table depth holds is capped.
    ply_cap = MAX_RECORDS - 2 - sd->root_ply;
    if (ply_cap > MAX_SEARCH_PLY) ply_cap = MAX_SEARCH_PLY;
    const int depth_limit = chess->depth_limit < MAX_SEARCH_PLY ? chess->depth_limit : MAX_SEARCH_PLY;

    if (depth_limit < 1 || ply_cap < 1) {
        sd->branching_factor = 0;
        sd->nodes = sd->qnodes = sd->hash_hits = sd->hash_probes = 0;
        // The game needs a move whenever there is one, searched or not.
        sd->best_move = first_legal_move(b);
        return 0;
    }
    sd->depth = 1;

    const uint64_t root_key = b->posp->key;
    Move search_best = NULLMOVE;
    int search_score = 0;
    uint64_t total_nodes = 0, total_qnodes = 0, total_probes = 0, total_hits = 0;
    uint64_t prev_total_nodes = 0;   // the main nodes without the last completed iteration
    bool interrupted = false;
    MoveList list;
    int scores[256];
    PvLine root_line;

    for (;;) {
        const int d = sd->depth;
        ASSERT(d > 0);

        // Step 1-3: counters, first move, legal moves.
        sd->nodes = 1;
        sd->qnodes = 0;
        sd->hash_probes = 0;
        sd->hash_hits = 0;
        sd->root_moves = 0;
        sd->root_moves_left = 0;
        gen_moves(b, &list);
        Move first = search_best;
        if (first == NULLMOVE) {
            first = hash_move(root_key);
            sd->hash_probes = 1;
            if (first != NULLMOVE) sd->hash_hits = 1;
            // A move from another position sharing the index is of no use.
            if (!move_in_list(&list, first)) first = NULLMOVE;
        }
        sd->root_moves = list.nmoves;

        // Step 4: ordering (no killers at the root).
        for (int i = 0; i < list.nmoves; i++) {
            const Move m = list.move[i];
            if (m == first) {
                scores[i] = ORDER_HASH;
            } else if (move_capture(m) || move_promotion(m)) {
                scores[i] = see(b, m, b->side);
            } else if (m & CHECK_FLAG) {
                scores[i] = ORDER_CHECK;
            } else {
                scores[i] = ORDER_PLAIN;
            }
        }

        // Step 5: every root move, the previous best with an open window and
        // the others with a scout window, re-searched when they beat it.
        const int beta = VAL_INF;
        int best = -VAL_INF;
        Move iter_best = first;
        int k = 0;
        for (; k < list.nmoves; k++) {
            pick_move(&list, scores, k);
            const Move m = list.move[k];
            sd->root_moves_left = sd->root_moves - k;
            move_to_san(sd->root_move_str, b, m);
            make_move(b, m);
            const int cd = ((m & CHECK_FLAG) || is_seventh_rank_push(m)) ? d : d - 1;
            int val;
            if (k == 0) {
                val = -search(chess, -VAL_INF, VAL_INF, cd, 1, &root_line);
            } else {
                val = -search(chess, -best - 1, -best, cd, 0, nullptr);
                if (val > best && val < VAL_INF) val = -search(chess, -VAL_INF, -best, cd, 1, &root_line);
            }
            unmake_move(b);
            if (sd->stop_search) break;
            ASSERT(val < beta);
            if (val > best) {
                best = val;
                iter_best = m;
                sd->pv.moves[0] = m;
                std::memcpy(sd->pv.moves + 1, root_line.moves, sizeof(Move) * root_line.count);
                sd->pv.count = root_line.count + 1;
            }
        }

        if (sd->stop_search) {
            // Interrupted during root move k. A move that beat the previous
            // choice in this iteration replaces it (never the score).
            if (search_best != NULLMOVE && k > 0) {
                search_best = iter_best;
                hash_store(root_key, d, 0, sd->root_ply, best, HASH_LOWER, iter_best);
            } else if (search_best == NULLMOVE) {
                // Not even the first iteration finished: the best move
                // searched to the end, else the one being searched.
                search_best = k > 0 ? iter_best : list.move[k];
            }
            total_qnodes += sd->qnodes;
            total_probes += sd->hash_probes;
            total_hits += sd->hash_hits;
            interrupted = true;
            break;
        }

        // Step 7-9: store the iteration, the clock test, the totals.
        hash_store(root_key, d, 0, sd->root_ply, best, HASH_EXACT, iter_best);
        if (sd->soft_limit < now_ms()) sd->hard_limit = sd->soft_limit;
        prev_total_nodes = total_nodes;
        total_nodes += sd->nodes;
        total_qnodes += sd->qnodes;
        total_probes += sd->hash_probes;
        total_hits += sd->hash_hits;
        search_score = best;
        search_best = iter_best;

        // Step 10-12.
        if (chess->show_thinking && d >= 2) print_thinking(chess, d, best, total_nodes + total_qnodes);
        if (iter_best != NULLMOVE && iter_best == target) break;
        if (d + 1 > depth_limit) break;
        sd->depth = d + 1;
    }

    // Finish.
    sd->branching_factor = prev_total_nodes > 0 ? static_cast<double>(total_nodes) / prev_total_nodes
                                                : static_cast<double>(total_nodes);
    if (interrupted) total_nodes += sd->nodes;
    sd->nodes = total_nodes;
    sd->qnodes = total_qnodes;
    sd->hash_probes = total_probes;
    sd->hash_hits = total_hits;
    sd->best_move = search_best;
    return chess->board.side == BLACK ? -search_score : search_score;
}
