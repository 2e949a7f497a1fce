// Move ordering: the scores that rank the moves of a node, and the picking
// of the moves best first. Shared by the node searches and the root's
// move loop; everything here is inline, on the hot path of both.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "board/see.h"

// Ordering scores. Captures and promotions are ordered by their exchange value.
constexpr int ORDER_HASH = 2000;
constexpr int ORDER_CHECK = -150;
constexpr int ORDER_KILLER1 = 4;
constexpr int ORDER_KILLER2 = 3;
constexpr int ORDER_PLAIN = -24000;
// Quiescence: captures losing this much or more by exchange are not searched
// (outside check); quiet checks come after every capture worth trying.
constexpr int Q_LOSING_CAPTURE = -70;
constexpr int Q_ORDER_CHECK = -1500;

// Takes the best-scored move not yet taken (the earliest among equals) and
// swaps it with its score into place i; the moves are taken in order 0, 1,
// 2, .. . ORDER_PLAIN is the lowest score there is (exchange values stay
// above the loss of a king), so once the move taken last was plain, every
// move left is plain too and already stands in the order they are taken in.
inline void swap_moves(MoveList* list, int* scores, int a, int b) {
    const Move m = list->move[a];
    list->move[a] = list->move[b];
    list->move[b] = m;
    const int s = scores[a];
    scores[a] = scores[b];
    scores[b] = s;
}

inline void pick_move(MoveList* list, int* scores, int i) {
    if (i > 0 && scores[i - 1] == ORDER_PLAIN) return;
    int best = i;
    for (int j = i + 1; j < list->nmoves; j++) {
        if (scores[j] > scores[best]) best = j;
    }
    if (best != i) swap_moves(list, scores, i, best);
}

// Takes the moves of a scored list in the very order of pick_move, without
// scanning the plain moves again and again: it keeps the places of the
// moves not yet taken that score above ORDER_PLAIN, and only those compete.
// The swaps are those of pick_move, so the plain moves end up in the same
// order; once no scored move is left, the rest are taken as they stand.
struct MovePicker {
    MoveList* list = nullptr;
    int* scores = nullptr;
    int count = 0;   // scored moves not yet taken
    static constexpr int PLACES = 256;
    uint8_t places[PLACES];   // their places in the list, in no particular order

    // Starts on a list whose scored moves are then named by add(), in any
    // order, leaving out those already taken (score_moves does it).
    void start(MoveList* l, int* s) {
        list = l;
        scores = s;
        count = 0;
    }
    void add(int place) { places[count++] = static_cast<uint8_t>(place); }

    // Moves the best move not yet taken into place i (after places 0 .. i-1).
    void pick(int i) {
        if (count == 0) return;
        // The higher score wins, then the earlier place: one rank per move.
        const auto rank = [&](int k) { return scores[places[k]] * PLACES - places[k]; };
        int k_best = 0, r_best = rank(0);
        for (int k = 1; k < count; k++) {
            const int r = rank(k);
            k_best = r > r_best ? k : k_best;
            r_best = r > r_best ? r : r_best;
        }
        const int best = places[k_best];
        places[k_best] = places[--count];
        if (best == i) return;
        // The move at place i goes to the best move's place; when it is a
        // scored one, its entry follows it.
        if (scores[i] != ORDER_PLAIN) {
            for (int k = 0; k < count; k++) {
                if (places[k] == i) {
                    places[k] = static_cast<uint8_t>(best);
                    break;
                }
            }
        }
        swap_moves(list, scores, i, best);
    }
};

// Ordering scores of the moves, best first: the table move, then captures
// and promotions by their exchange value, checks, the two killers and the
// plain moves. In the quiescence search captures losing Q_LOSING_CAPTURE or
// more count as plain (they are not searched) and checks come after every
// capture worth trying; it has no table move and no killers.
template <bool Quiescence>
inline void score_moves(const Board* b, MoveList* list, int* scores, Move hash_move, Move killer1, Move killer2,
                        int first = 0, MovePicker* picker = nullptr) {
    if (picker) picker->start(list, scores);
    for (int i = first; i < list->nmoves; i++) {
        const Move m = list->move[i];
        if (!Quiescence && m == hash_move) {
            scores[i] = ORDER_HASH;
        } else if (move_capture(m) || move_promotion(m)) {
            const int s = see(b, m, b->side);
            scores[i] = Quiescence && s <= Q_LOSING_CAPTURE ? ORDER_PLAIN : s;
        } else if (m & CHECK_FLAG) {
            scores[i] = Quiescence ? Q_ORDER_CHECK : ORDER_CHECK;
        } else if (!Quiescence && m == killer1) {
            scores[i] = ORDER_KILLER1;
        } else if (!Quiescence && m == killer2) {
            scores[i] = ORDER_KILLER2;
        } else {
            scores[i] = ORDER_PLAIN;
        }
        if (picker && scores[i] != ORDER_PLAIN) picker->add(i);
    }
}
