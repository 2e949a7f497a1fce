// Finding the book in use: where a book file name is looked for, what the
// file found is taken for, a new file from an option, the save at the end,
// and readying the book for an import.
#include "book/book_find.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/platform.h"
#include "base/settings.h"
#include "base/util.h"
#include "book/book_file.h"
#include "book/polyglot.h"

static const char MODULE[] = "book_find";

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

// The size of a file, 0 when it cannot be told.
static off_t book_file_size(const char* filename) {
    struct stat st;
    return stat(filename, &st) == 0 ? st.st_size : 0;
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

// The book file name asked for: the default one when none is given.
static const char* book_file_name() {
    return settings.book_file[0] != '\0' ? settings.book_file : DEFAULT_BOOK_FILE;
}

BookFound book_find() {
    const char* name = book_file_name();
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

static int refuse_import(const char* filename, const char* why) {
    error_msg("Can't import into book file %s: %s", filename, why);
    return -1;
}

// What an import would go into, once it is known to be possible.
struct ImportTarget {
    BookFileCheck in_use;          // the book in use, which the import starts from
    BookFileCheck there;           // what stands under `path`
    bool into_working_directory;   // the book in use is shared: the games go into a book of the working directory
    char path[TEXT_SIZE];          // the book file the games are saved to
};

// Whether the book can take an import, and where the games would go: 0, or
// -1 when refused (said why). Changes nothing.
static int import_target(BookNode* const* tree, ImportTarget* t) {
    // A Polyglot book is only read; a new book of ours under another name
    // would not be found in its place.
    if (settings.book_format == BOOK_POLYGLOT) {
        book_tell_polyglot(settings.book_path);
        return -1;
    }
    // The book in use, in memory already or to be loaded.
    t->in_use = {BOOK_FILE_OURS, true, ""};
    if (*tree == nullptr) t->in_use = book_file_check(settings.book_path);
    if (t->in_use.kind == BOOK_FILE_REFUSED) return refuse_import(settings.book_path, t->in_use.why);
    // A book found outside the working directory is shared by every
    // working directory and never written: the games go into a book of the
    // working directory's own under the same name.
    t->into_working_directory = settings.book_shared != 0;
    copy_string(t->path, t->into_working_directory ? book_file_name() : settings.book_path, TEXT_SIZE);
    t->there = t->in_use;
    if (t->into_working_directory) t->there = book_file_check(t->path);
    else if (*tree != nullptr) t->there = book_file_check_name(t->path);
    if (t->there.kind == BOOK_FILE_REFUSED) return refuse_import(t->path, t->there.why);
    if (t->there.kind == BOOK_FILE_OURS && !t->there.writable) return refuse_import(t->path, "it is read-only");
    char dir_why[TEXT_SIZE];
    if (book_directory_refuses(t->path, dir_why)) return refuse_import(t->path, dir_why);
    return 0;
}

int book_import_check(BookNode* const* tree) {
    ASSERT(tree != NULL);
    ImportTarget t;
    return import_target(tree, &t);
}

int book_import_begin(BookNode** tree) {
    ASSERT(tree != NULL);
    ImportTarget t;
    if (import_target(tree, &t) != 0) return -1;
    if (settings.book_mode != BOOK_MEM) {
        settings.book_mode = BOOK_MEM;
        std::printf("Changed book mode to \"book in memory\"\n");
    }
    if (*tree == nullptr && t.in_use.kind == BOOK_FILE_OURS) {
        if (settings.book_shared) std::printf("Loading opening book to memory: %s\n", settings.book_path);
        else std::printf("Loading opening book to memory...\n");
        // A copy that misses records would pass for the whole book.
        if (book_load(settings.book_path, tree) != 0) {
            tree_free(*tree);
            *tree = nullptr;
            return refuse_import(settings.book_path, "it could not be read to its end");
        }
    } else if (*tree == nullptr && !t.into_working_directory) {
        std::printf("Creating a new opening book...\n");
    }
    if (t.into_working_directory) {
        if (t.there.kind == BOOK_FILE_NONE) {
            std::printf("Importing into a new opening book %s in the working directory, which starts as a copy of %s\n",
                        t.path, settings.book_path);
        } else {
            std::printf("Importing into the opening book %s in the working directory\n", t.path);
        }
        // The counts in memory are those of the shared book: a save finds
        // no book here and writes them whole, or finds one another engine
        // made here meanwhile and adds this run's changes to it.
        copy_string(settings.book_path, t.path, TEXT_SIZE);
        settings.book_shared = 0;
    }
    return 0;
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
        // An empty file is a book without positions, as a missing one is.
        if (settings.book_mode == BOOK_MEM ? *tree == nullptr : book_file_size(path) < BOOK_RECORD_BYTES) break;
        if (!settings.book_shared) return BOOK_CHANGE_QUIET;
        put_line(text, "Using the opening book %s, which is not in the working directory: changes to it are not saved",
                 path);
        return BOOK_CHANGE_NEWS;
    default: break;
    }
    put_line(text, "No opening book in %s: the book is empty", path);
    return BOOK_CHANGE_NEWS;
}
