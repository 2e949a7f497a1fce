// The book tree: AVL insertion with its rotations, lookup, the balanced
// tree of a sorted file's records and the weight of a position.
#include "book/tree.h"

#include <algorithm>
#include <new>

#include "base/util.h"

// Keeps book positions in a search tree ordered by key, smaller keys to the left, with sibling
// heights at most 1 apart. Insertion and the rotations return the root of the changed subtree,
// which the caller must store in place of the old one. Stored heights drive the balancing, so both
// ways of building a tree set them from the children upwards. Recording a game looks the key up
// first and inserts only when it is absent.
static const char MODULE[] = "tree";

// The counts of a save fill the padding after the counters.
static_assert(sizeof(BookNode) == 40, "a book node stays 40 bytes");

// With -1 for an empty subtree, a leaf comes out at 1 + max(-1, -1) = 0.
int node_height(const BookNode* node) {
    return node != nullptr ? node->height : -1;
}

static inline void update_height(BookNode* node) {
    node->height = 1 + std::max(node_height(node->left), node_height(node->right));
}

static BookNode* rotate_with_left(BookNode* k) {
    BookNode* l = k->left;
    k->left = l->right;
    l->right = k;
    // k now hangs below l, so its height must be renewed before l's is derived from it.
    update_height(k);
    l->height = 1 + std::max(node_height(l->left), k->height);
    return l;
}

static BookNode* rotate_with_right(BookNode* k) {
    BookNode* r = k->right;
    k->right = r->left;
    r->left = k;
    update_height(k);
    r->height = 1 + std::max(node_height(r->right), k->height);
    return r;
}

// For 30, 10, 20 inserted in that order, a single rotation would put 10 on top and stay lopsided;
// lifting 20 above 10 first makes 20 the root.
static BookNode* double_with_left(BookNode* k) {
    k->left = rotate_with_right(k->left);
    return rotate_with_left(k);
}

static BookNode* double_with_right(BookNode* k) {
    k->right = rotate_with_left(k->right);
    return rotate_with_right(k);
}

static BookNode* new_node(uint64_t key, uint16_t games, uint16_t wins) {
    BookNode* node = new (std::nothrow) BookNode{key, games, wins, 0, 0, nullptr, nullptr, 0};
    if (node == nullptr) fatal_msg("Couldn't allocate memory");
    return node;
}

BookNode* tree_insert(BookNode* node, uint64_t key, uint16_t games, uint16_t wins) {
    if (node == nullptr) return new_node(key, games, wins);
    if (key < node->key) {
        node->left = tree_insert(node->left, key, games, wins);
        // Inserting 30, 20, 10 gives 1 - (-1) = 2 at node 30, and a single rotation makes 20 the
        // root.
        if (node_height(node->left) - node_height(node->right) == 2) {
            node = key < node->left->key ? rotate_with_left(node) : double_with_left(node);
        }
    } else if (key > node->key) {
        node->right = tree_insert(node->right, key, games, wins);
        if (node_height(node->right) - node_height(node->left) == 2) {
            node = key > node->right->key ? rotate_with_right(node) : double_with_right(node);
        }
    }
    update_height(node);
    return node;
}

BookNode* tree_find(BookNode* node, uint64_t key) {
    while (node != nullptr && node->key != key) node = key < node->key ? node->left : node->right;
    return node;
}

void tree_free(BookNode* node) {
    if (node == nullptr) return;
    tree_free(node->left);
    tree_free(node->right);
    delete node;
}

// A perfectly balanced tree of the sorted entries lo..hi.
static BookNode* build_balanced(const BookEntry* entries, int64_t lo, int64_t hi) {
    if (lo > hi) return nullptr;
    // The halves differ by at most one entry, so the result meets the balance rule tree_insert
    // relies on later.
    const int64_t mid = lo + (hi - lo) / 2;
    BookNode* node = new_node(entries[mid].key, entries[mid].games, entries[mid].wins);
    node->left = build_balanced(entries, lo, mid - 1);
    node->right = build_balanced(entries, mid + 1, hi);
    update_height(node);
    return node;
}

BookNode* tree_of_entries(const BookEntry* entries, size_t count) {
    bool sorted = true;
    // Strict comparison sends duplicate keys to the insertion path, which drops repeats.
    for (size_t i = 1; i < count && sorted; i++) sorted = entries[i - 1].key < entries[i].key;
    if (sorted) return build_balanced(entries, 0, (int64_t)count - 1);
    BookNode* root = nullptr;
    for (size_t i = 0; i < count; i++) root = tree_insert(root, entries[i].key, entries[i].games, entries[i].wins);
    return root;
}

int tree_add_game(BookNode** tree, uint64_t key, int points) {
    ASSERT(points == 0 || points == 2);
    ASSERT(tree != NULL);
    BookNode* node = tree_find(*tree, key);
    if (node != nullptr) {
        // At saturation wins stop too, keeping the ratio, and games cannot wrap to 0.
        if (node->games != BOOK_GAMES_SATURATED) {
            node->games++;
            if (points == 2) node->wins++;
        }
        return 0;
    }
    *tree = tree_insert(*tree, key, 1, points == 2 ? 1 : 0);
    return 1;
}

int book_score(uint16_t games, uint16_t wins) {
    // Records written by other programs may hold no games, or more wins
    // than games; neither may divide by zero or outweigh a real position.
    if (games == 0) return 0;
    // The square of 65535 still fits 32 unsigned bits. Division truncates: 3 wins in 4 games give
    // 9 / 4 = 2, 1 in 4 gives 0.
    const uint32_t w = std::min(wins, games);
    return (int)(w * w / games);
}
