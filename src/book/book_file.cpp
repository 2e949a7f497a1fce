// The book file: telling a book of ours from anything else, loading it,
// the merging save under the directory's lock, the disk mode's bisection,
// and the notes told once of a file that is not written.
#include "book/book_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/platform.h"
#include "base/util.h"

static const char MODULE[] = "book_file";

int book_swap_bytes = 0;
int book_dirty = 0;

int book_add(uint64_t key, int points, BookNode** tree) {
    ASSERT(points == 0 || points == 2);
    ASSERT(tree != NULL);
    book_dirty = 1;
    return tree_add_game(tree, key, points);
}

constexpr int RECORDS_PER_CHUNK = 4096;   // records read or written at a time
constexpr mode_t NEW_FILE_MODE = 0666;    // read and write for all, less the umask
constexpr mode_t PERMISSION_BITS = 07777;
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
// The longest a save waits for another engine's save in the same directory.
constexpr int SAVE_LOCK_WAIT_MS = 5000;

static const char NOT_REGULAR[] = "it is not a regular file";
static const char NOT_WHOLE_RECORDS[] = "it is no book of this engine (its size is no whole number of records)";
static const char NOT_IN_KEY_ORDER[] = "it is no book of this engine (its records are not in key order)";
static const char BLANK_START[] = "it holds no book (it begins with zeros)";

// --- records -------------------------------------------------------------

static void decode_record(const unsigned char* p, BookEntry* r) {
    std::memcpy(&r->key, p, 8);
    std::memcpy(&r->games, p + 8, 2);
    std::memcpy(&r->wins, p + 10, 2);
    if (book_swap_bytes) {
        r->key = __builtin_bswap64(r->key);
        r->games = __builtin_bswap16(r->games);
        r->wins = __builtin_bswap16(r->wins);
    }
}

static void encode_record(const BookEntry& r, unsigned char* p) {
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
            BookEntry r;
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

// --- telling a book of ours ----------------------------------------------

// The directory that holds a file name.
static std::string directory_of(const char* filename) {
    const char* slash = std::strrchr(filename, '/');
    if (slash == nullptr) return ".";
    if (slash == filename) return "/";
    return std::string(filename, (size_t)(slash - filename));
}

// Whether a file begins with a whole record of zeros: no position, no
// game. A file of zeros (a sparse one, or one whose writes never came) is
// no book of either format, however its size divides; the first bytes tell.
static bool begins_blank(FILE* fp, off_t size) {
    unsigned char first[BOOK_RECORD_BYTES];
    if (size < (off_t)sizeof first || pread(fileno(fp), first, sizeof first, 0) != (ssize_t)sizeof first) {
        return false;
    }
    return std::all_of(first, first + sizeof first, [](unsigned char b) { return b == 0; });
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
    } else if (begins_blank(fp, st.st_size)) {
        check = {BOOK_FILE_REFUSED, false, BLANK_START};
    } else if (st.st_size % BOOK_RECORD_BYTES != 0) {
        check = {BOOK_FILE_REFUSED, false, NOT_WHOLE_RECORDS};
    } else {
        bool sorted = true, first = true;
        uint64_t last = 0;
        const bool read = for_each_record(fp, (int64_t)(st.st_size / BOOK_RECORD_BYTES), [&](const BookEntry& r) {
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

// What stands under the name, by its kind and permissions alone.
BookFileCheck book_file_check_name(const char* filename) {
    ASSERT(filename != NULL);
    struct stat st;
    if (stat(filename, &st) != 0) {
        if (errno == ENOENT) return {BOOK_FILE_NONE, false, ""};
        return {BOOK_FILE_REFUSED, false, file_error_text(errno)};
    }
    if (!S_ISREG(st.st_mode))
        return {BOOK_FILE_REFUSED, false, S_ISDIR(st.st_mode) ? file_error_text(EISDIR) : NOT_REGULAR};
    return {BOOK_FILE_OURS, access(filename, W_OK) == 0 && (st.st_mode & WRITE_BITS) != 0, ""};
}

// A save writes a temporary file in the same directory and renames it, so
// the directory must take new files. As with the book file, the mode bits
// count too: a directory made read-only is one also for a process that may
// write anything (root).
static std::string directory_refusal(const char* filename) {
    const std::string dir = directory_of(filename);
    const std::string which = dir == "." ? "the working directory" : "its directory " + dir;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return which + " does not exist";
        return which + ": " + file_error_text(errno);
    }
    if (!S_ISDIR(st.st_mode)) return which + " is no directory";
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        if (errno == EROFS) return which + " is on a read-only file system";
        if (errno != EACCES && errno != EPERM) return which + ": " + file_error_text(errno);
        return which + " is read-only";
    }
    if ((st.st_mode & WRITE_BITS) == 0) return which + " is read-only";
    return "";
}

bool book_directory_refuses(const char* filename, char* why) {
    ASSERT(filename != NULL && why != NULL);
    const std::string refusal = directory_refusal(filename);
    copy_string(why, refusal.c_str(), TEXT_SIZE);
    return !refusal.empty();
}

// --- the notes told once -------------------------------------------------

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

// --- loading -------------------------------------------------------------

// Records that the counts of a subtree are in the book file.
static void mark_saved(BookNode* node) {
    for (; node != nullptr; node = node->right) {
        mark_saved(node->left);
        node->saved_games = node->games;
        node->saved_wins = node->wins;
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
    std::vector<BookEntry> recs;
    // A size beyond the memory is reported here, not thrown at the caller.
    try {
        recs.reserve((size_t)npos);
    } catch (const std::exception&) {
        error_msg("Can't read file %s: %s", filename, file_error_text(ENOMEM));
        close_file_or_exit(fp, filename);
        return -1;
    }
    int result = 0;
    if (!for_each_record(fp, npos, [&](const BookEntry& r) {
            recs.push_back(r);
            return true;
        })) {
        error_msg("Can't read file %s: %s", filename, file_error_text(errno));
        result = -1;
    }
    close_file_or_exit(fp, filename);
    *tree = tree_of_entries(recs.data(), recs.size());
    mark_saved(*tree);
    return result;
}

// --- saving --------------------------------------------------------------

// The records of the book file as it is when a save begins, one at a time
// in key order, for the merge with the tree.
struct RecordStream {
    FILE* fp;
    int64_t left;   // records not yet read into the buffer
    std::vector<unsigned char> buf;
    int count, at;   // records in the buffer, the next one
    bool has;        // `rec` is the next record
    BookEntry rec;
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

static void writer_put(BookWriter* w, const BookEntry& r) {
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
        writer_put(w, BookEntry{node->key, node->games, node->wins});
        return;
    }
    copy_old_below(w, node->key);
    const int games = std::max(0, node->games - node->saved_games);
    const int wins = std::max(0, node->wins - node->saved_wins);
    RecordStream* old = w->old;
    if (old->has && old->rec.key == node->key) {
        BookEntry r = old->rec;
        if (r.games != BOOK_GAMES_SATURATED) r = {r.key, add_counts(r.games, games), add_counts(r.wins, wins)};
        writer_put(w, r);
        stream_next(old);
    } else if (games > 0 || wins > 0) {
        writer_put(w, BookEntry{node->key, (uint16_t)games, (uint16_t)wins});
    }
}

static void write_subtree(BookWriter* w, const BookNode* node) {
    if (node == nullptr || w->failed) return;
    write_subtree(w, node->left);
    write_position(w, node);
    write_subtree(w, node->right);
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
    RecordStream old{old_fp, 0, {}, 0, 0, false, BookEntry{0, 0, 0}, nullptr};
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

// --- the disk mode -------------------------------------------------------

// Reads record `index` of an open book file; false on a short read.
static bool read_record(FILE* fp, int64_t index, BookEntry* r) {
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
        BookEntry r;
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
    const bool read = for_each_record(fp, book_count_positions(fp), [&](const BookEntry& r) {
        sorted = first || r.key > last;
        first = false;
        last = r.key;
        return sorted;
    });
    close_file_or_exit(fp, filename);
    if (!sorted) return 0;
    return read ? 1 : -1;
}

int book_disk_open(const char* filename, BookDisk* disk) {
    ASSERT(filename != NULL && disk != NULL);
    *disk = BookDisk{nullptr, 0, filename, false};
    const char* why = "";
    disk->fp = open_book_file(filename, &why);
    if (disk->fp == nullptr) {
        error_msg("Can't open file %s: %s", filename, why);
        return -1;
    }
    disk->npos = book_count_positions(disk->fp);
    if (disk->npos <= 0) {
        std::fprintf(stderr, "The opening book is empty\n");
        book_disk_close(disk);
        return -1;
    }
    return 0;
}

int book_disk_find(BookDisk* disk, uint64_t key) {
    ASSERT(disk != NULL && disk->fp != NULL);
    int score = NOT_IN_BOOK;
    // After a read error the file is not asked again in this decision.
    if (!disk->failed) disk->failed = !disk_lookup(disk->fp, key, disk->npos, &score);
    return score;
}

void book_disk_close(BookDisk* disk) {
    ASSERT(disk != NULL);
    if (disk->fp != nullptr) close_file_or_exit(disk->fp, disk->name);
    disk->fp = nullptr;
}
