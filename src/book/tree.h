// The book in memory: a height-balanced (AVL) tree of positions keyed by
// their hash key, each with its game and win counts, and the weight a
// position carries in the choice of a book move.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t BOOK_GAMES_SATURATED = 65535;   // such a node takes no more games
constexpr int NOT_IN_BOOK = -32767;                // the weight of a position the book lacks

// One position of the book. `wins` counts the games won by the side that
// made the move into the position. `saved_games` and `saved_wins` are the
// part of the counts the book file already holds from this process (as
// loaded or as last saved; 0 for a position this run created): a save adds
// only the rest to what the file holds then, so that it keeps what another
// engine saved meanwhile.
struct BookNode {
    uint64_t key;
    uint16_t games;
    uint16_t wins;
    uint16_t saved_games;
    uint16_t saved_wins;
    BookNode* left;
    BookNode* right;
    int32_t height;   // 0 for a leaf; an empty subtree counts -1
};

// A position as a record of the book file holds it.
struct BookEntry {
    uint64_t key;
    uint16_t games;
    uint16_t wins;
};

// AVL insertion; returns the new subtree root. An existing key is kept as
// it is.
BookNode* tree_insert(BookNode* node, uint64_t key, uint16_t games, uint16_t wins);
BookNode* tree_find(BookNode* node, uint64_t key);
void tree_free(BookNode* node);
int node_height(const BookNode* node);
// The tree of the entries of a book file, in the file's order: built
// directly when their keys are strictly increasing, as the book file's
// writer leaves them; otherwise inserted one by one, the first entry of a
// key winning. Null for none.
BookNode* tree_of_entries(const BookEntry* entries, size_t count);
// Counts one game for a position; points 2 when the side that moved into it
// won, else 0. A node whose games are saturated stays as it is. Returns 1
// when a node was created, 0 otherwise.
int tree_add_game(BookNode** tree, uint64_t key, int points);
// The weight of a position for move choice: wins * wins / games; 0 for a
// record without games.
int book_score(uint16_t games, uint16_t wins);
