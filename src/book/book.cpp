// The book tree, the book file (memory and disk mode), book move choice and
// learning.
#include "book/book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "board/draw.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "base/host.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/util.h"
#include "book/polyglot.h"
#include "notation/notation.h"

static const char MODULE[] = "book";

int book_swap_bytes = 0;
int book_dirty = 0;

// --- the tree ------------------------------------------------------------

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

int book_score(uint16_t games, uint16_t wins) {
    // Records written by other programs may hold no games, or more wins
    // than games; neither may divide by zero or outweigh a real position.
    if (games == 0) return 0;
    const uint32_t w = std::min(wins, games);
    return (int)(w * w / games);
}

int book_add(uint64_t key, int points, BookNode** tree) {
    ASSERT(points == 0 || points == 2);
    ASSERT(tree != NULL);
    book_dirty = 1;
    BookNode* node = tree_find(*tree, key);
    if (node != nullptr) {
        if (node->games != BOOK_GAMES_SATURATED) {
            node->games++;
            if (points == 2) node->wins++;
        }
        return 0;
    }
    *tree = tree_insert(*tree, key, 1, points == 2 ? 1 : 0);
    return 1;
}

// --- the book file -------------------------------------------------------

struct BookRecord {
    uint64_t key;
    uint16_t games;
    uint16_t wins;
};

// The counts of this run fill the padding after the counters.
static_assert(sizeof(BookNode) == 40, "a book node stays 40 bytes");

constexpr int RECORDS_PER_CHUNK = 4096;   // records read or written at a time
constexpr mode_t NEW_FILE_MODE = 0666;    // read and write for all, less the umask
constexpr mode_t PERMISSION_BITS = 07777;
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
// The longest a save waits for another engine's save in the same directory.
constexpr int SAVE_LOCK_WAIT_MS = 5000;

static const char NOT_REGULAR[] = "it is not a regular file";
static const char NOT_WHOLE_RECORDS[] = "it is no book of this engine (its size is no whole number of records)";
static const char NOT_IN_KEY_ORDER[] = "it is no book of this engine (its records are not in key order)";

static void decode_record(const unsigned char* p, BookRecord* r) {
    std::memcpy(&r->key, p, 8);
    std::memcpy(&r->games, p + 8, 2);
    std::memcpy(&r->wins, p + 10, 2);
    if (book_swap_bytes) {
        r->key = __builtin_bswap64(r->key);
        r->games = __builtin_bswap16(r->games);
        r->wins = __builtin_bswap16(r->wins);
    }
}

static void encode_record(const BookRecord& r, unsigned char* p) {
    uint64_t key = r.key;
    uint16_t games = r.games, wins = r.wins;
    if (book_swap_bytes) {
        key = __builtin_bswap64(key);
        games = __builtin_bswap16(games);
        wins = __builtin_bswap16(wins);
    }
    std::memcpy(p, &key, 8);
    std::memcpy(p + 8, &games, 2);
    std::memcpy(p + 10, &wins, 2);
}

int64_t book_count_positions(FILE* fp) {
    ASSERT(fp != NULL);
    const off_t here = ftello(fp);
    if (here < 0 || fseeko(fp, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(fp);
    fseeko(fp, here, SEEK_SET);
    return size > 0 ? (int64_t)(size / BOOK_RECORD_BYTES) : 0;
}

// Opens a book file for reading. Only a regular file can hold a book: a
// directory has no records, and a pipe or a device would wait for a writer
// or never end, so the name is looked at before it is opened and the open
// itself does not wait. Null with the reason in *why.
static FILE* open_book_file(const char* filename, const char** why) {
    struct stat st;
    if (stat(filename, &st) != 0) {
        *why = file_error_text(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? file_error_text(EISDIR) : NOT_REGULAR;
        return nullptr;
    }
    const int fd = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = file_error_text(errno);
        return nullptr;
    }
    // The name may have changed hands in between.
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        *why = !known ? file_error_text(errno) : S_ISDIR(st.st_mode) ? file_error_text(EISDIR) : NOT_REGULAR;
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* fp = fdopen(fd, "rb");
    if (fp == nullptr) {
        *why = file_error_text(errno);
        close(fd);
    }
    return fp;
}

// A perfectly balanced tree of the sorted records lo..hi.
static BookNode* build_balanced(const std::vector<BookRecord>& recs, int64_t lo, int64_t hi) {
    if (lo > hi) return nullptr;
    const int64_t mid = lo + (hi - lo) / 2;
    BookNode* node = new_node(recs[mid].key, recs[mid].games, recs[mid].wins);
    node->left = build_balanced(recs, lo, mid - 1);
    node->right = build_balanced(recs, mid + 1, hi);
    update_height(node);
    return node;
}

// The tree of the records as read: built directly when they are strictly
// increasing, as the writer leaves them; otherwise inserted one by one, the
// first record of a key winning.
static BookNode* records_to_tree(const std::vector<BookRecord>& recs) {
    bool sorted = true;
    for (size_t i = 1; i < recs.size() && sorted; i++) sorted = recs[i - 1].key < recs[i].key;
    if (sorted) return build_balanced(recs, 0, (int64_t)recs.size() - 1);
    BookNode* root = nullptr;
    for (const BookRecord& r : recs) root = tree_insert(root, r.key, r.games, r.wins);
    return root;
}

// Records that the counts of a subtree are in the book file.
static void mark_saved(BookNode* node) {
    for (; node != nullptr; node = node->right) {
        mark_saved(node->left);
        node->saved_games = node->games;
        node->saved_wins = node->wins;
    }
}

// Reads the first npos records of an open book file in chunks and hands
// each to fn, until fn returns false. False after a short read (errno tells
// why; 0 when the file ended early).
template <typename F>
static bool for_each_record(FILE* fp, int64_t npos, F&& fn) {
    std::vector<unsigned char> buf(RECORDS_PER_CHUNK * BOOK_RECORD_BYTES);
    for (int64_t done = 0; done < npos;) {
        const int want = (int)std::min<int64_t>(RECORDS_PER_CHUNK, npos - done);
        errno = 0;
        const size_t got = std::fread(buf.data(), BOOK_RECORD_BYTES, want, fp);
        const int err = std::ferror(fp) ? errno : 0;
        for (size_t i = 0; i < got; i++) {
            BookRecord r;
            decode_record(buf.data() + i * BOOK_RECORD_BYTES, &r);
            if (!fn(r)) return true;
        }
        done += (int64_t)got;
        if ((int)got < want) {
            errno = err;
            return false;
        }
    }
    return true;
}

// book_file_check; with `keep` a book of ours is left open in *keep, at its
// start.
static BookFileCheck check_book_file(const char* filename, FILE** keep) {
    if (keep != nullptr) *keep = nullptr;
    struct stat st;
    if (stat(filename, &st) != 0 && errno == ENOENT) return {BOOK_FILE_NONE, false, ""};
    const char* why = "";
    FILE* fp = open_book_file(filename, &why);
    if (fp == nullptr) return {BOOK_FILE_REFUSED, false, why};
    BookFileCheck check{BOOK_FILE_OURS, false, ""};
    // This engine writes whole records in increasing key order. Another
    // program's book, with records of another size, has either a size that
    // is no multiple of ours or keys out of order when read as ours.
    if (fstat(fileno(fp), &st) != 0) {
        check = {BOOK_FILE_REFUSED, false, file_error_text(errno)};
    } else if (st.st_size % BOOK_RECORD_BYTES != 0) {
        check = {BOOK_FILE_REFUSED, false, NOT_WHOLE_RECORDS};
    } else {
        bool sorted = true, first = true;
        uint64_t last = 0;
        const bool read = for_each_record(fp, (int64_t)(st.st_size / BOOK_RECORD_BYTES), [&](const BookRecord& r) {
            sorted = first || r.key > last;
            first = false;
            last = r.key;
            return sorted;
        });
        if (!sorted) check = {BOOK_FILE_REFUSED, false, NOT_IN_KEY_ORDER};
        else if (!read) check = {BOOK_FILE_REFUSED, false, file_error_text(errno)};
    }
    if (check.kind == BOOK_FILE_OURS) {
        // Write permission by the file's mode bits as well, which hold for
        // a process that may write anything (root) too: a book made
        // read-only is not to be learned into.
        check.writable = access(filename, W_OK) == 0 && (st.st_mode & WRITE_BITS) != 0;
    }
    if (check.kind == BOOK_FILE_OURS && keep != nullptr) {
        std::rewind(fp);
        *keep = fp;
    } else {
        close_file_or_exit(fp, filename);
    }
    return check;
}

BookFileCheck book_file_check(const char* filename) {
    ASSERT(filename != NULL);
    return check_book_file(filename, nullptr);
}

// The book file last reported as one that is not written, so that each is
// reported once.
static char unwritten_told[TEXT_SIZE];

static bool told_before(const char* filename) {
    if (std::strcmp(unwritten_told, filename) == 0) return true;
    copy_string(unwritten_told, filename, TEXT_SIZE);
    return false;
}

void book_tell_read_only(const char* filename) {
    ASSERT(filename != NULL);
    if (!told_before(filename)) error_msg("The book file %s is read-only: changes to the book are not saved", filename);
}

void book_tell_shared(const char* filename) {
    ASSERT(filename != NULL);
    if (!told_before(filename)) {
        error_msg("The book file %s is not in the working directory: changes to the book are not saved", filename);
    }
}

void book_tell_polyglot(const char* filename) {
    ASSERT(filename != NULL);
    if (!told_before(filename)) {
        error_msg("The book file %s is a Polyglot book, which this engine only reads: games are not added to it",
                  filename);
    }
}

int book_load(const char* filename, BookNode** tree) {
    ASSERT(filename != NULL);
    ASSERT(tree != NULL);
    const char* why = "";
    FILE* fp = open_book_file(filename, &why);
    if (fp == nullptr) {
        error_msg("Can't open file %s: %s", filename, why);
        return -1;
    }
    tree_free(*tree);
    *tree = nullptr;

    // A trailing partial record is not counted.
    const int64_t npos = book_count_positions(fp);
    std::vector<BookRecord> recs;
    // A size beyond the memory is reported here, not thrown at the caller.
    try {
        recs.reserve((size_t)npos);
    } catch (const std::exception&) {
        error_msg("Can't read file %s: %s", filename, file_error_text(ENOMEM));
        close_file_or_exit(fp, filename);
        return -1;
    }
    int result = 0;
    if (!for_each_record(fp, npos, [&](const BookRecord& r) {
            recs.push_back(r);
            return true;
        })) {
        error_msg("Can't read file %s: %s", filename, file_error_text(errno));
        result = -1;
    }
    close_file_or_exit(fp, filename);
    *tree = records_to_tree(recs);
    mark_saved(*tree);
    return result;
}

// The records of the book file as it is when a save begins, one at a time
// in key order, for the merge with the tree.
struct RecordStream {
    FILE* fp;
    int64_t left;   // records not yet read into the buffer
    std::vector<unsigned char> buf;
    int count, at;   // records in the buffer, the next one
    bool has;        // `rec` is the next record
    BookRecord rec;
    const char* why;   // why the file could not be read to its end in order, or null
};

static void stream_next(RecordStream* s) {
    if (s->why != nullptr) {
        s->has = false;
        return;
    }
    if (s->at == s->count) {
        const int want = (int)std::min<int64_t>(RECORDS_PER_CHUNK, s->left);
        errno = 0;
        const size_t got = want > 0 ? std::fread(s->buf.data(), BOOK_RECORD_BYTES, want, s->fp) : 0;
        if ((int)got < want) s->why = file_error_text(std::ferror(s->fp) ? errno : 0);
        s->left -= want;
        s->count = (int)got;
        s->at = 0;
        if (got == 0) {
            s->has = false;
            return;
        }
    }
    const bool first = !s->has;
    const uint64_t last = s->rec.key;
    decode_record(s->buf.data() + (size_t)s->at++ * BOOK_RECORD_BYTES, &s->rec);
    // A record out of order means the file is not what was checked: the
    // merge is abandoned rather than written wrong.
    if (!first && s->rec.key <= last) {
        s->why = NOT_IN_KEY_ORDER;
        s->has = false;
        return;
    }
    s->has = true;
}

// Writes records in key order through a buffer: the tree, merged with the
// book file as it is now when there is one.
struct BookWriter {
    FILE* fp;
    int count;
    bool failed;
    std::vector<unsigned char> buf;
    RecordStream* old;   // null when there is no book file to merge with
};

static void writer_flush(BookWriter* w) {
    if (w->count > 0 && !w->failed) {
        if (std::fwrite(w->buf.data(), BOOK_RECORD_BYTES, w->count, w->fp) != (size_t)w->count) w->failed = true;
    }
    w->count = 0;
}

static void writer_put(BookWriter* w, const BookRecord& r) {
    encode_record(r, w->buf.data() + (size_t)w->count * BOOK_RECORD_BYTES);
    if (++w->count == RECORDS_PER_CHUNK) writer_flush(w);
}

// Copies the records of the old file with keys below `key`.
static void copy_old_below(BookWriter* w, uint64_t key) {
    RecordStream* old = w->old;
    while (old->has && old->rec.key < key && !w->failed) {
        writer_put(w, old->rec);
        stream_next(old);
    }
}

static void copy_old_rest(BookWriter* w) {
    while (w->old->has && !w->failed) {
        writer_put(w, w->old->rec);
        stream_next(w->old);
    }
}

// A count of the file plus one of this run, saturated as book_add does.
static uint16_t add_counts(uint16_t file, int added) {
    return (uint16_t)std::min<int>(BOOK_GAMES_SATURATED, file + added);
}

// The record of a position: as the tree holds it without a file; else the
// file's record (if any) plus what this run added since the load or the
// last save, so that what another engine saved meanwhile stays.
static void write_position(BookWriter* w, const BookNode* node) {
    if (w->old == nullptr) {
        writer_put(w, BookRecord{node->key, node->games, node->wins});
        return;
    }
    copy_old_below(w, node->key);
    const int games = std::max(0, node->games - node->saved_games);
    const int wins = std::max(0, node->wins - node->saved_wins);
    RecordStream* old = w->old;
    if (old->has && old->rec.key == node->key) {
        BookRecord r = old->rec;
        if (r.games != BOOK_GAMES_SATURATED) r = {r.key, add_counts(r.games, games), add_counts(r.wins, wins)};
        writer_put(w, r);
        stream_next(old);
    } else if (games > 0 || wins > 0) {
        writer_put(w, BookRecord{node->key, (uint16_t)games, (uint16_t)wins});
    }
}

static void write_subtree(BookWriter* w, const BookNode* node) {
    if (node == nullptr || w->failed) return;
    write_subtree(w, node->left);
    write_position(w, node);
    write_subtree(w, node->right);
}

// The directory that holds a file name.
static std::string directory_of(const char* filename) {
    const char* slash = std::strrchr(filename, '/');
    if (slash == nullptr) return ".";
    if (slash == filename) return "/";
    return std::string(filename, (size_t)(slash - filename));
}

// Locks the directory of the book, so that engines sharing it save one at
// a time; the directory itself, since each save replaces the book file by
// another. The descriptor to unlock, -1 when the file system keeps no locks
// (the save goes on without), or -2 when another engine held the lock too
// long (reported).
static int lock_book_directory(const char* filename) {
    const int fd = open(directory_of(filename).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int err = file_lock(fd, SAVE_LOCK_WAIT_MS);
    if (err == 0) return fd;
    close(fd);
    if (err != EWOULDBLOCK) return -1;
    error_msg("Can't write to file %s: another program kept its directory locked", filename);
    return -2;
}

static void unlock_book_directory(int fd) {
    if (fd < 0) return;
    file_unlock(fd);
    close(fd);
}

// The merge and the write of book_save, with the directory locked.
static int save_locked(const char* filename, BookNode* root) {
    // Only a book of this engine is written over, and only when it may be.
    FILE* old_fp = nullptr;
    const BookFileCheck check = check_book_file(filename, &old_fp);
    if (check.kind == BOOK_FILE_REFUSED) {
        error_msg("Can't write to file %s: %s", filename, check.why);
        return -1;
    }
    if (check.kind == BOOK_FILE_OURS && !check.writable) {
        close_file_or_exit(old_fp, filename);
        book_tell_read_only(filename);
        return -1;
    }
    RecordStream old{old_fp, 0, {}, 0, 0, false, BookRecord{0, 0, 0}, nullptr};
    if (old_fp != nullptr) {
        old.left = book_count_positions(old_fp);
        old.buf.resize(RECORDS_PER_CHUNK * BOOK_RECORD_BYTES);
        stream_next(&old);
    }

    // The new book is written beside the old one and replaces it only when
    // it is complete: a full disk or a lost write never costs the old book.
    const std::string temp = std::string(filename) + "." + std::to_string(process_id()) + ".tmp";
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
    if (fd < 0) {
        error_msg("Can't open file %s: %s", filename, file_error_text(errno));
        if (old_fp != nullptr) close_file_or_exit(old_fp, filename);
        return -1;
    }
    // The new book keeps the permissions of the old one.
    struct stat old_file;
    if (old_fp != nullptr && fstat(fileno(old_fp), &old_file) == 0) fchmod(fd, old_file.st_mode & PERMISSION_BITS);
    FILE* fp = fdopen(fd, "wb");
    if (fp == nullptr) {
        error_msg("Can't open file %s: %s", filename, file_error_text(errno));
        close(fd);
        unlink(temp.c_str());
        if (old_fp != nullptr) close_file_or_exit(old_fp, filename);
        return -1;
    }

    BookWriter writer{fp, 0, false, std::vector<unsigned char>(RECORDS_PER_CHUNK * BOOK_RECORD_BYTES),
                      old_fp != nullptr ? &old : nullptr};
    write_subtree(&writer, root);
    if (writer.old != nullptr) copy_old_rest(&writer);
    writer_flush(&writer);
    bool ok = !writer.failed;
    int err = errno;
    if (ok && std::fflush(fp) != 0) ok = false, err = errno;
    if (ok && fsync(fileno(fp)) != 0) ok = false, err = errno;
    if (std::fclose(fp) != 0 && ok) ok = false, err = errno;
    const char* why = ok ? old.why : file_error_text(err);
    if (old_fp != nullptr) close_file_or_exit(old_fp, filename);
    if (why == nullptr && std::rename(temp.c_str(), filename) != 0) why = file_error_text(errno);
    if (why != nullptr) {
        unlink(temp.c_str());
        error_msg("Can't write to file %s: %s", filename, why);
        return -1;
    }
    return 0;
}

int book_save(const char* filename, BookNode* root) {
    ASSERT(filename != NULL);
    if (root == nullptr) return -1;
    if (!book_dirty) return 0;
    const int lock = lock_book_directory(filename);
    if (lock == -2) return -1;
    const int result = save_locked(filename, root);
    unlock_book_directory(lock);
    if (result != 0) return -1;
    // What this run added is in the file now: a later save adds only what
    // comes after.
    mark_saved(root);
    book_dirty = 0;
    log_line("Book file saved: %s\n", filename);
    return 0;
}

// Reads record `index` of an open book file; false on a short read.
static bool read_record(FILE* fp, int64_t index, BookRecord* r) {
    unsigned char raw[BOOK_RECORD_BYTES];
    const ssize_t got = pread(fileno(fp), raw, sizeof raw, (off_t)(index * BOOK_RECORD_BYTES));
    if (got != (ssize_t)sizeof raw) {
        if (got >= 0) errno = 0;
        return false;
    }
    decode_record(raw, r);
    return true;
}

// The bisection of book_disk_score; false after a read error (reported).
static bool disk_lookup(FILE* fp, uint64_t key, int64_t npos, int* score) {
    *score = NOT_IN_BOOK;
    int64_t lo = 0, hi = npos - 1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        BookRecord r;
        if (!read_record(fp, mid, &r)) {
            error_msg("Can't read book file: %s", file_error_text(errno));
            return false;
        }
        if (key < r.key) {
            hi = mid - 1;
        } else if (key > r.key) {
            lo = mid + 1;
        } else {
            *score = book_score(r.games, r.wins);
            return true;
        }
    }
    return true;
}

int book_disk_score(FILE* fp, uint64_t key, int64_t npos) {
    ASSERT(fp != NULL);
    ASSERT(npos > 0);
    int score;
    disk_lookup(fp, key, npos, &score);
    return score;
}

int book_file_sorted(const char* filename) {
    ASSERT(filename != NULL);
    const char* why = "";
    FILE* fp = open_book_file(filename, &why);
    if (fp == nullptr) return -1;
    bool sorted = true, first = true;
    uint64_t last = 0;
    const bool read = for_each_record(fp, book_count_positions(fp), [&](const BookRecord& r) {
        sorted = first || r.key > last;
        first = false;
        last = r.key;
        return sorted;
    });
    close_file_or_exit(fp, filename);
    if (!sorted) return 0;
    return read ? 1 : -1;
}

// --- finding and opening the book -----------------------------------------

// The directory `make install` puts the default book in; a build that does
// not say where it is installed looks in none.
#ifndef TOVRIK_DATA_DIR_INSTALLED
#define TOVRIK_DATA_DIR_INSTALLED ""
#endif

// Whether something stands under a name: anything but a missing file or a
// missing directory on its path counts, so that a book that cannot be read
// is refused with its reason rather than passed over for another.
static bool name_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

int book_locate(const char* name, const char* binary_dir, const char* data_dir, char* path, int size) {
    ASSERT(name != NULL && path != NULL && size > 0);
    copy_string(path, name, size);
    if (name[0] == '/') return name_exists(name) ? BOOK_PLACE_GIVEN : BOOK_PLACE_NONE;
    if (name_exists(name)) return BOOK_PLACE_GIVEN;
    const struct {
        const char* dir;
        int place;
    } places[] = {{binary_dir, BOOK_PLACE_BINARY}, {data_dir, BOOK_PLACE_DATA_DIR}};
    for (const auto& p : places) {
        if (p.dir == nullptr || p.dir[0] == '\0') continue;
        const std::string candidate = std::string(p.dir) + (p.dir[std::strlen(p.dir) - 1] == '/' ? "" : "/") + name;
        // A name too long for the settings could not be opened later.
        if ((int)candidate.size() >= size || !name_exists(candidate.c_str())) continue;
        copy_string(path, candidate.c_str(), size);
        return p.place;
    }
    return BOOK_PLACE_NONE;
}

BookFound book_find() {
    const char* name = settings.book_file[0] != '\0' ? settings.book_file : DEFAULT_BOOK_FILE;
    char binary_dir[TEXT_SIZE];
    const bool known = program_directory(binary_dir, TEXT_SIZE);
    BookFound found{BOOK_FOUND_NONE, BOOK_PLACE_NONE, false, ""};
    found.place =
        book_locate(name, known ? binary_dir : nullptr, TOVRIK_DATA_DIR_INSTALLED, settings.book_path, TEXT_SIZE);
    // A book that every working directory finds is never learned into.
    settings.book_shared = found.place == BOOK_PLACE_BINARY || found.place == BOOK_PLACE_DATA_DIR;
    settings.book_format = BOOK_OWN;
    if (found.place == BOOK_PLACE_NONE) return found;
    // A Polyglot book is told by its format first: the engine's own book
    // never passes for one, whereas a small Polyglot file could pass for
    // a few records of ours.
    if (polyglot_recognise(settings.book_path) == POLYGLOT_FORMAT) {
        settings.book_format = BOOK_POLYGLOT;
        found.kind = BOOK_FOUND_POLYGLOT;
        return found;
    }
    const BookFileCheck check = book_file_check(settings.book_path);
    switch (check.kind) {
    case BOOK_FILE_OURS: found.kind = BOOK_FOUND_OURS; break;
    case BOOK_FILE_REFUSED: found.kind = BOOK_FOUND_REFUSED; break;
    default: found.kind = BOOK_FOUND_NONE; break;   // gone since it was found
    }
    found.read_only = check.kind == BOOK_FILE_OURS && !check.writable;
    found.why = check.why;
    return found;
}

void book_close(BookNode** tree) {
    ASSERT(tree != NULL);
    // book_save rewrites the file only when the tree changed in this run.
    if (settings.book_mode == BOOK_MEM && *tree != nullptr) {
        if (!settings.book_shared) book_save(settings.book_path, *tree);
        else if (book_dirty) book_tell_shared(settings.book_path);
    }
    tree_free(*tree);
    *tree = nullptr;
    book_dirty = 0;
}

// A line for the caller of book_change_file, cut to TEXT_SIZE.
static void put_line(char* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void put_line(char* text, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, TEXT_SIZE, format, ap);
    va_end(ap);
}

int book_change_file(BookNode** tree, char* text) {
    ASSERT(tree != NULL && text != NULL);
    book_close(tree);
    if (settings.book_mode == BOOK_OFF) settings.book_mode = BOOK_MEM;
    const BookFound found = book_find();
    const char* path = settings.book_path;
    text[0] = '\0';
    switch (found.kind) {
    case BOOK_FOUND_REFUSED:
        put_line(text, "Can't use book file %s: %s; playing without a book", path, found.why);
        settings.book_mode = BOOK_OFF;
        return BOOK_CHANGE_REFUSED;
    case BOOK_FOUND_POLYGLOT:
        put_line(text, "Using the Polyglot book %s (only read, searched in the file)", path);
        return BOOK_CHANGE_NEWS;
    case BOOK_FOUND_OURS:
        if (settings.book_mode == BOOK_MEM && book_load(path, tree) != 0) break;
        if (!settings.book_shared) return BOOK_CHANGE_QUIET;
        put_line(text, "Using the opening book %s, which is not in the working directory: changes to it are not saved",
                 path);
        return BOOK_CHANGE_NEWS;
    default: break;
    }
    put_line(text, "No opening book in %s: the book is empty", path);
    return BOOK_CHANGE_NEWS;
}

// --- book moves ----------------------------------------------------------

int book_candidates(Board* board, BookCandidates* cand, BookNode* tree) {
    ASSERT(board != NULL);
    ASSERT(cand != NULL);
    FILE* fp = nullptr;
    int64_t npos = 0;
    if (tree == nullptr) {
        const char* why = "";
        fp = open_book_file(settings.book_path, &why);
        if (fp == nullptr) {
            error_msg("Can't open file %s: %s", settings.book_path, why);
            return -1;
        }
        npos = book_count_positions(fp);
        if (npos <= 0) {
            std::fprintf(stderr, "The opening book is empty\n");
            close_file_or_exit(fp, settings.book_path);
            return -1;
        }
    }

    cand->moves.nmoves = 0;
    // The record stack must hold the position after the move.
    if (board->ply < MAX_RECORDS - 1) gen_moves(board, &cand->moves);
    int total = 0;
    bool disk_failed = false;
    for (int i = 0; i < cand->moves.nmoves; i++) {
        make_move(board, cand->moves.move[i]);
        int score = NOT_IN_BOOK;
        // The book never steers into a repetition.
        if (count_repetitions(board, 1) < 1) {
            const uint64_t key = board->posp->key;
            if (tree != nullptr) {
                const BookNode* node = tree_find(tree, key);
                if (node != nullptr) score = book_score(node->games, node->wins);
            } else if (!disk_failed) {
                // After a read error the file is not asked again this time.
                disk_failed = !disk_lookup(fp, key, npos, &score);
            }
        }
        unmake_move(board);
        cand->score[i] = score;
        if (score != NOT_IN_BOOK) total += score;
    }
    if (fp != nullptr) close_file_or_exit(fp, settings.book_path);
    return total;
}

Move book_pick(const BookCandidates* cand, int r) {
    ASSERT(cand != NULL);
    int sum = 0;
    for (int i = 0; i < cand->moves.nmoves; i++) {
        if (cand->score[i] == NOT_IN_BOOK) continue;
        sum += cand->score[i];
        if (r < sum) return cand->moves.move[i];
    }
    return NULLMOVE;
}

// The tree to score from: none in disk mode, where the file is searched.
static BookNode* book_source(BookNode* tree) {
    return settings.book_mode == BOOK_DISK ? nullptr : tree;
}

static bool polyglot_in_use() {
    return settings.book_format == BOOK_POLYGLOT;
}

// True when the book cannot have a move: switched off, or an empty tree. A
// Polyglot book is searched in its file in either mode.
static bool book_unavailable(const BookNode* tree) {
    return settings.book_mode == BOOK_OFF || (settings.book_mode == BOOK_MEM && tree == nullptr && !polyglot_in_use());
}

// The moves of the Polyglot book in use for the position, highest weight
// first (equals in the file's order), leaving out those that repeat a
// position of the game. Their number, or -1 when the file cannot be used
// (reported).
static int polyglot_book_moves(Board* board, PolyglotMoves* moves) {
    moves->count = 0;
    // The record stack must hold the position after the move.
    if (board->ply >= MAX_RECORDS - 1) return 0;
    PolyglotBook book;
    if (polyglot_open(settings.book_path, &book) != 0) return -1;
    const int found = polyglot_moves(&book, board, moves);
    polyglot_close(&book);
    if (found < 0) return -1;
    int kept = 0;
    for (int i = 0; i < moves->count; i++) {
        make_move(board, moves->move[i]);
        const bool repeats = count_repetitions(board, 1) >= 1;
        unmake_move(board);
        if (repeats) continue;
        moves->move[kept] = moves->move[i];
        moves->weight[kept] = moves->weight[i];
        kept++;
    }
    moves->count = kept;
    polyglot_sort_by_weight(moves);
    return kept;
}

// The book line of a Polyglot book's moves, heaviest first, each with its
// share as "bk" rounds it; a share that rounds to 0% is left out.
static void print_polyglot_line(Board* board, const PolyglotMoves* moves, int total) {
    std::printf("0 0 0 0 (");
    bool first = true;
    for (int i = 0; i < moves->count; i++) {
        const int percent = polyglot_percent(moves->weight[i], total);
        if (percent == 0) continue;
        char san[TEXT_SIZE];
        move_to_san(san, board, moves->move[i]);
        std::printf("%s%s %d%%", first ? "" : ", ", san, percent);
        first = false;
    }
    std::printf(")\n");
}

// book_move from a Polyglot book: each move in proportion to its weight.
static Move polyglot_book_move(Board* board, int show) {
    PolyglotMoves moves;
    if (polyglot_book_moves(board, &moves) <= 0) return NULLMOVE;
    const int total = polyglot_total_weight(&moves);
    if (total <= 0) return NULLMOVE;
    if (show) print_polyglot_line(board, &moves, total);
    rand_seed = (int32_t)(uint32_t)now_ms();
    return polyglot_pick(&moves, (int)((uint32_t)rand31() % (uint32_t)total));
}

// The book holds standard games: a Chess960 game gets no move from it and
// teaches it nothing, even from a position that standard chess shares.
static bool book_off_in(const Board* board) {
    return board->chess960;
}

Move book_move(Board* board, int show, BookNode* tree) {
    ASSERT(board != NULL);
    if (book_unavailable(tree) || book_off_in(board)) return NULLMOVE;
    if (polyglot_in_use()) return polyglot_book_move(board, show);
    BookCandidates cand;
    const int total = book_candidates(board, &cand, book_source(tree));
    if (total <= 0) return NULLMOVE;
    if (show) print_book_line(board, &cand, total);
    rand_seed = (int32_t)(uint32_t)now_ms();
    const int r = (int)((uint32_t)rand31() % (uint32_t)total);
    return book_pick(&cand, r);
}

Move book_likeliest_move(Board* board, BookNode* tree) {
    ASSERT(board != NULL);
    if (book_unavailable(tree) || book_off_in(board)) return NULLMOVE;
    if (polyglot_in_use()) {
        PolyglotMoves moves;
        return polyglot_book_moves(board, &moves) > 0 ? polyglot_most_likely(&moves) : NULLMOVE;
    }
    BookCandidates cand;
    if (book_candidates(board, &cand, book_source(tree)) <= 0) return NULLMOVE;
    // A move of score 0 is never chosen, so it is never the likeliest.
    Move best = NULLMOVE;
    int best_score = 0;
    for (int i = 0; i < cand.moves.nmoves; i++) {
        if (cand.score[i] != NOT_IN_BOOK && cand.score[i] > best_score) {
            best = cand.moves.move[i];
            best_score = cand.score[i];
        }
    }
    return best;
}

void print_book_line(Board* board, const BookCandidates* cand, int tot_score) {
    ASSERT(board != NULL);
    ASSERT(cand != NULL);
    ASSERT(tot_score > 0);
    std::printf("0 0 0 0 (");
    bool first = true;
    for (int i = 0; i < cand->moves.nmoves; i++) {
        if (cand->score[i] == NOT_IN_BOOK) continue;
        const double share = 100.0 / tot_score * cand->score[i];
        if (share < 1.0) continue;
        char san[TEXT_SIZE];
        move_to_san(san, board, cand->moves.move[i]);
        std::printf("%s%s %.0f%%", first ? "" : ", ", san, share);
        first = false;
    }
    std::printf(")\n");
}

void book_show_line(Board* board, BookNode* tree) {
    ASSERT(board != NULL);
    if (book_unavailable(tree)) return;
    if (polyglot_in_use()) {
        PolyglotMoves moves;
        if (polyglot_book_moves(board, &moves) <= 0) return;
        const int weights = polyglot_total_weight(&moves);
        if (weights > 0) print_polyglot_line(board, &moves, weights);
        return;
    }
    BookCandidates cand;
    const int total = book_candidates(board, &cand, book_source(tree));
    if (total > 0) print_book_line(board, &cand, total);
}

void book_list(Board* board, BookNode* tree) {
    ASSERT(board != NULL);
    if (book_off_in(board)) {
        std::printf("The opening book is not used in Chess960\n");
        return;
    }
    if (polyglot_in_use()) {
        PolyglotMoves moves;
        if (polyglot_book_moves(board, &moves) >= 0) polyglot_list(board, &moves, stdout);
        return;
    }
    if (settings.book_mode == BOOK_MEM && tree == nullptr) {
        std::printf("The opening book is empty or it doesn't exist\n");
        return;
    }
    BookCandidates cand;
    const int total = book_candidates(board, &cand, book_source(tree));
    if (total < 0) return;   // already reported
    if (total == 0) {
        std::printf("There are no book moves for the current position\n");
        return;
    }
    std::printf("Available book moves:\n");
    int lines = 0;
    for (int i = 0; i < cand.moves.nmoves; i++) {
        if (cand.score[i] == NOT_IN_BOOK) continue;
        char san[TEXT_SIZE];
        move_to_san(san, board, cand.moves.move[i]);
        std::printf("  %s: %d\n", san, cand.score[i]);
        lines++;
    }
    std::printf("%d book moves were found\n", lines);
}

void book_learn(Board* board, int winner, BookNode** tree) {
    ASSERT(board != NULL);
    ASSERT(tree != NULL);
    if (!settings.book_learning || book_off_in(board)) return;
    if (polyglot_in_use()) {
        book_tell_polyglot(settings.book_path);
        return;
    }
    // The positions to teach: those of the game's first BOOK_PLIES plies
    // before its last position, the start position of a game from move 1
    // aside. A game shorter than two plies has none. Records of the turns
    // before a set-up position are empty (key 0).
    const int first = board->ply_base > 0 ? 0 : 1;
    int last = board->ply - 1;
    if (board->ply_base + last > BOOK_PLIES) last = BOOK_PLIES - board->ply_base;
    if (last < first) return;
    if (*tree == nullptr) std::printf("Creating a new opening book...\n");
    // The side to move at record i is i & 1 (pos[0] is a White turn), so odd
    // records were reached by a White move.
    for (int i = first; i <= last; i++) {
        const uint64_t key = board->pos[i].key;
        if (key == 0) continue;
        const int mover = (i & 1) ? WHITE : BLACK;
        book_add(key, mover == winner ? 2 : 0, tree);
    }
}
