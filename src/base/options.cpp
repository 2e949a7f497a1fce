// The option table and the readers of its values: one reader per type, the
// words of each source, and the few settings kept in other units than
// their option's.
#include "base/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/util.h"

// Turns option text into settings and back, driven by one constant table. A lookup by
// configuration key or protocol name yields a row; option_read picks the reader for the row's type
// and fills an OptionValue, which option_store puts into the global settings record, either
// directly through the row's pointer or through its setter. The way back runs through
// option_number and option_text to option_value_text, which writes the words of the source asked
// for. set_option_defaults must run before any value is stored, since it clears the whole record
// first.
static const char MODULE[] = "options";

// A combo's value is the index of its word.
static const char* const BOOK_MODE_WORDS[] = {"mem", "disk", "off", nullptr};
// read_combo stores a word's index as the setting, so "disk" is stored as 1 and must equal
// BOOK_DISK. Reordering either the words or the constants alone would select the wrong mode; this
// stops the build instead.
static_assert(BOOK_MEM == 0 && BOOK_DISK == 1 && BOOK_OFF == 2, "book modes in the order of their words");
static const char* const EGBB_LOAD_WORDS[] = {"none", "4men", "smart", "5men", "off", nullptr};
// The same tie between index and constant: "smart" stands at index 2, which has to be EGBB_SMART.
static_assert(EGBB_NONE == 0 && EGBB_4MEN == 1 && EGBB_SMART == 2 && EGBB_5MEN == 3 && EGBB_OFF == 4,
              "bitbase load types in the order of their words");

// A check's words, off then on, by source.
static const char* const CHECK_WORDS[][2] = {
    {"off", "on"},       // FROM_CONFIG
    {"false", "true"},   // FROM_UCI
    {"0", "1"},          // FROM_XBOARD
};

// The bitbase directory always ends with "/" (unless cutting it to the
// buffer left no room for one).
static void set_egbb_dir(const OptionValue* value) {
    copy_string(settings.egbb_dir, value->text, TEXT_SIZE);
    const size_t n = std::strlen(settings.egbb_dir);
    // An empty path stays empty instead of becoming "/", the root directory. "bases" becomes
    // "bases/", while "bases/" is left as it is.
    if (n > 0 && settings.egbb_dir[n - 1] != '/') append_string(settings.egbb_dir, "/", TEXT_SIZE);
}

// The switch is kept as the largest number of men, not as 0 or 1, so the row has no number pointer
// and needs this pair of functions. The default of 0 therefore stores FOUR_MEN, not zero.
static void set_egbb_5men(const OptionValue* value) {
    settings.egbb_max_men = value->number != 0 ? FIVE_MEN : FOUR_MEN;
}

static long long get_egbb_5men() {
    return settings.egbb_max_men >= FIVE_MEN ? 1 : 0;
}

// logfile: the diagnostics' own switch.
static void set_logfile(const OptionValue* value) {
    set_logging(value->number != 0);
}

// The state is asked of the logging code each time, so no copy in the settings can disagree with
// it.
static long long get_logfile() {
    return logging_on() ? 1 : 0;
}

// The option counts megabytes and the setting bytes. The getter must divide by the same factor: 8
// is stored as 8 * BYTES_PER_MEGABYTE and reads back as 8.
static void set_egbb_cache(const OptionValue* value) {
    settings.egbb_cache_bytes = value->number * BYTES_PER_MEGABYTE;
}

static long long get_egbb_cache() {
    return settings.egbb_cache_bytes / BYTES_PER_MEGABYTE;
}

// One row a line group, as the protocols list them.
// clang-format off
constexpr OptionRow option_rows[OPTION_COUNT] = {
    {.id = OPTION_HASH, .name = "Hash", .config_key = "hash", .shown = OPTION_IN_UCI, .type = OPTION_SPIN,
     .min = 1, .max = MAX_HASH_MB, .default_number = DEFAULT_HASH_MB, .config_noun = "hash size",
     .number = &settings.hash_mb},
    {.id = OPTION_THREADS, .name = "Threads", .config_key = "search_threads", .shown = OPTION_IN_UCI,
     .type = OPTION_SPIN, .min = 1, .max = MAX_SEARCH_THREADS, .default_number = DEFAULT_SEARCH_THREADS,
     .config_noun = "search thread count", .config_capped = true, .number = &settings.search_threads},
    {.id = OPTION_CLEAR_HASH, .name = "Clear Hash", .shown = OPTION_IN_UCI | OPTION_IN_XBOARD,
     .type = OPTION_BUTTON},
    {.id = OPTION_PONDER, .name = "Ponder", .shown = OPTION_IN_UCI, .type = OPTION_CHECK, .max = 1,
     .default_number = 0, .number = &settings.ponder},
    {.id = OPTION_MULTIPV, .name = "MultiPV", .shown = OPTION_IN_UCI | OPTION_IN_XBOARD, .type = OPTION_SPIN,
     .min = 1, .max = MAX_MULTIPV, .default_number = 1, .number = &settings.multipv},
    {.id = OPTION_OWN_BOOK, .name = "OwnBook", .shown = OPTION_IN_UCI, .type = OPTION_CHECK, .max = 1,
     .default_number = 1, .number = &settings.own_book},
    {.id = OPTION_BOOK_FILE, .name = "Book File", .config_key = "book_file",
     .shown = OPTION_IN_UCI | OPTION_IN_XBOARD, .type = OPTION_STRING, .default_text = DEFAULT_BOOK_FILE,
     .text_kind = OPTION_TEXT_FILE, .text = settings.book_file},
    {.id = OPTION_BOOK_LEARNING, .name = "Book Learning", .config_key = "learn",
     .shown = OPTION_IN_UCI | OPTION_IN_XBOARD, .type = OPTION_CHECK, .max = 1, .default_number = 1,
     .config_noun = "learning mode", .number = &settings.book_learning},
    {.id = OPTION_EGBB_PATH, .name = "EgbbPath", .config_key = "egbb_path",
     .shown = OPTION_IN_UCI | OPTION_IN_XBOARD, .type = OPTION_STRING, .default_text = "",
     .text_kind = OPTION_TEXT_DIRECTORY, .text = settings.egbb_dir, .set = set_egbb_dir},
    {.id = OPTION_MOVE_OVERHEAD, .name = "Move Overhead", .shown = OPTION_IN_UCI, .type = OPTION_SPIN,
     .min = 0, .max = MAX_MOVE_OVERHEAD_MS, .default_number = DEFAULT_MOVE_OVERHEAD_MS,
     .number = &settings.move_overhead_ms},
    // xboard chooses the game by "variant fischerandom" and "variant normal".
    {.id = OPTION_UCI_CHESS960, .name = "UCI_Chess960", .shown = OPTION_IN_UCI, .type = OPTION_CHECK, .max = 1,
     .default_number = 0, .number = &settings.chess960},
    // The playing level: off by default, when the engine plays at full
    // strength.
    {.id = OPTION_LIMIT_STRENGTH, .name = "UCI_LimitStrength", .config_key = "limit_strength",
     .shown = OPTION_IN_UCI | OPTION_IN_XBOARD, .type = OPTION_CHECK, .max = 1, .default_number = 0,
     .config_noun = "strength limit mode", .number = &settings.limit_strength},
    {.id = OPTION_LEVEL_ELO, .name = "UCI_Elo", .config_key = "elo", .shown = OPTION_IN_UCI | OPTION_IN_XBOARD,
     .type = OPTION_SPIN, .min = MIN_LEVEL_ELO, .max = MAX_LEVEL_ELO, .default_number = DEFAULT_LEVEL_ELO,
     .config_noun = "playing level", .number = &settings.level_elo},
    // Win, draw and loss chances beside every score of UCI's thinking
    // lines; xboard's thinking line has no field for them.
    {.id = OPTION_SHOW_WDL, .name = "UCI_ShowWDL", .shown = OPTION_IN_UCI, .type = OPTION_CHECK, .max = 1,
     .default_number = 0, .number = &settings.show_wdl},
    // Start-up counts the processors for perft unless the file gives a
    // number; one thread when they cannot be counted.
    {.id = OPTION_PERFT_THREADS, .config_key = "threads", .type = OPTION_SPIN, .min = 1,
     .max = MAX_PERFT_THREADS, .default_number = PERFT_THREADS_DETECT, .config_noun = "thread count",
     .config_capped = true, .number = &settings.perft_threads},
    {.id = OPTION_LOGFILE, .config_key = "logfile", .type = OPTION_CHECK, .max = 1, .default_number = 0,
     .config_noun = "logfile mode", .set = set_logfile, .get = get_logfile},
    {.id = OPTION_BOOK_MODE, .config_key = "bookmode", .type = OPTION_COMBO, .max = BOOK_OFF,
     .default_number = BOOK_MEM, .words = BOOK_MODE_WORDS, .config_noun = "book mode",
     .number = &settings.book_mode},
    {.id = OPTION_EGBB_LOAD_TYPE, .config_key = "egbb_load_type", .type = OPTION_COMBO, .max = EGBB_OFF,
     .default_number = EGBB_OFF, .words = EGBB_LOAD_WORDS, .config_noun = "egbb load type",
     .number = &settings.egbb_load_type},
    {.id = OPTION_EGBB_5MEN, .config_key = "egbb_5men", .type = OPTION_CHECK, .max = 1, .default_number = 0,
     .config_noun = "egbb_5men type", .set = set_egbb_5men, .get = get_egbb_5men},
    {.id = OPTION_EGBB_CACHE, .config_key = "egbb_cache", .type = OPTION_SPIN, .min = 1,
     .max = MAX_EGBB_CACHE_MB, .default_number = DEFAULT_EGBB_CACHE_MB, .config_noun = "egbb size",
     .set = set_egbb_cache, .get = get_egbb_cache},
};
// clang-format on

// The front switches on a row's id and indexes the table by it.
static constexpr bool rows_in_id_order() {
    // Evaluated at compile time by the assertion below. It also catches a row left out: the array
    // has OPTION_COUNT elements whatever is listed, and an element without an initializer keeps id
    // 0, which differs from its index anywhere but at the start.
    for (int i = 0; i < OPTION_COUNT; i++) {
        if (option_rows[i].id != i) return false;
    }
    return true;
}
static_assert(rows_in_id_order(), "every row at the index of its id");

void set_option_defaults() {
    // Clearing has to come before the loop, or it would wipe the defaults just stored. It also
    // resets the fields that no row sets.
    settings = Settings{};
    for (const OptionRow& row : option_rows) {
        const OptionValue value = {row.default_number, row.default_text};
        if (row.type == OPTION_BUTTON) continue;
        // Not through option_store: a default may stand outside the range
        // that values read from text must keep to.
        if (row.set != nullptr) {
            // The setter converts the default as it would a value read from text, so the cache
            // default, given in megabytes, ends up in bytes.
            row.set(&value);
        } else if (row.type == OPTION_STRING) {
            copy_string(row.text, row.default_text, TEXT_SIZE);
        } else {
            *row.number = static_cast<int>(row.default_number);
        }
    }
}

const OptionRow* option_by_key(const char* key) {
    ASSERT(key != NULL);
    for (const OptionRow& row : option_rows) {
        // Rows without a key are passed over before strcmp, which must not be given a null
        // pointer. The result points into the static table and stays valid for the whole run.
        if (row.config_key != nullptr && std::strcmp(row.config_key, key) == 0) return &row;
    }
    return nullptr;
}

// A row matches when it shares at least one flag with the mask. "hash" finds the Hash row for
// OPTION_IN_UCI but gives null for OPTION_IN_XBOARD alone, and a mask of 0 finds nothing.
const OptionRow* option_by_name(const char* name, unsigned shown) {
    ASSERT(name != NULL);
    for (const OptionRow& row : option_rows) {
        if ((row.shown & shown) != 0 && row.name != nullptr && strcasecmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

// tovrik.conf spells its words exactly; a protocol's words match in any case.
static bool same_word(const char* text, const char* word, OptionSource source) {
    return source == FROM_CONFIG ? std::strcmp(text, word) == 0 : strcasecmp(text, word) == 0;
}

static OptionRead read_spin(const OptionRow* row, const char* text, OptionSource source, long long* out) {
    long long n;
    // Text that does not parse is refused for every source; only a parsed number can be clamped or
    // capped below.
    if (!parse_integer(text, &n)) return OPTION_READ_INVALID;
    // A protocol's number is moved to the nearer bound and reported as OK, not CAPPED: MultiPV 0
    // is read as 1, and the caller is not told of the change.
    if (source != FROM_CONFIG) {
        *out = std::clamp(n, row->min, row->max);
        return OPTION_READ_OK;
    }
    // config_capped excuses only a number above the range. A search_threads of 0 is refused
    // although that row is capped, since its minimum is 1.
    if (n < row->min || (n > row->max && !row->config_capped)) return OPTION_READ_INVALID;
    if (n > row->max) {
        *out = row->max;
        return OPTION_READ_CAPPED;
    }
    *out = n;
    return OPTION_READ_OK;
}

// The source indexes CHECK_WORDS, so the order of its pairs must follow OptionSource, and the
// word's place in the pair is the value. "True" from UCI gives 1; from the configuration it is
// invalid, as only "off" and "on" are compared there.
static OptionRead read_check(const char* text, OptionSource source, long long* out) {
    for (int on = 0; on <= 1; on++) {
        if (same_word(text, CHECK_WORDS[source][on], source)) {
            *out = on;
            return OPTION_READ_OK;
        }
    }
    return OPTION_READ_INVALID;
}

static OptionRead read_combo(const OptionRow* row, const char* text, OptionSource source, long long* out) {
    // The null at the end of the word list is the only bound of this loop, so every combo row
    // needs a terminated list.
    for (int i = 0; row->words[i] != nullptr; i++) {
        if (same_word(text, row->words[i], source)) {
            *out = i;
            return OPTION_READ_OK;
        }
    }
    return OPTION_READ_INVALID;
}

OptionRead option_read(const OptionRow* row, const char* text, OptionSource source, OptionValue* value) {
    ASSERT(row != NULL);
    ASSERT(value != NULL);
    // From here on the readers and strlen can rely on a real string.
    if (text == nullptr) text = "";
    long long n = 0;
    OptionRead result = OPTION_READ_OK;
    switch (row->type) {
    case OPTION_SPIN: result = read_spin(row, text, source, &n); break;
    case OPTION_CHECK: result = read_check(text, source, &n); break;
    case OPTION_COMBO: result = read_combo(row, text, source, &n); break;
    // A string takes any text that its setting holds whole (a cut path
    // would name another file), a button none.
    case OPTION_STRING:
        // The setting needs one byte for the terminating NUL, so the longest text accepted has
        // TEXT_SIZE - 1 characters.
        if (std::strlen(text) >= TEXT_SIZE) result = OPTION_READ_TOO_LONG;
        break;
    default: break;
    }
    // Leaves *value untouched, so the caller must check the result before using it.
    if (result == OPTION_READ_INVALID || result == OPTION_READ_TOO_LONG) return result;
    value->number = n;
    // The text is not copied: value->text points into the caller's string, which must live until
    // the value is stored.
    value->text = row->type == OPTION_STRING ? text : "";
    return result;
}

void option_store(const OptionRow* row, const OptionValue* value) {
    ASSERT(row != NULL);
    ASSERT(value != NULL);
    if (row->type == OPTION_BUTTON) return;
    // The range check keeps a combo's number a valid index into its words. Defaults that stand
    // outside the range would fail here, which is why set_option_defaults stores them itself.
    ASSERT(row->type == OPTION_STRING || (value->number >= row->min && value->number <= row->max));
    // The setter is tried first because a row may have both: EgbbPath has a text buffer too, and a
    // plain copy into it would leave out the closing "/".
    if (row->set != nullptr) {
        row->set(value);
    } else if (row->type == OPTION_STRING) {
        copy_string(row->text, value->text, TEXT_SIZE);
    } else {
        *row->number = static_cast<int>(value->number);
    }
}

OptionRead option_set(const OptionRow* row, const char* text, OptionSource source) {
    OptionValue value;
    const OptionRead result = option_read(row, text, source, &value);
    // value is uninitialized after any other result, so nothing but these two may reach
    // option_store. A refused text leaves the setting as it was.
    if (result == OPTION_READ_OK || result == OPTION_READ_CAPPED) option_store(row, &value);
    return result;
}

long long option_number(const OptionRow* row) {
    ASSERT(row != NULL);
    // Rows with a getter have no number pointer. Strings and buttons have neither and give 0.
    if (row->get != nullptr) return row->get();
    return row->number != nullptr ? *row->number : 0;
}

const char* option_text(const OptionRow* row) {
    ASSERT(row != NULL);
    return row->text != nullptr ? row->text : "";
}

// The source matters only for a check, where the same setting reads "on", "true" or "1"; the other
// types are written alike for all sources. Text longer than the buffer is cut to size.
void option_value_text(const OptionRow* row, OptionSource source, char* buf, int size) {
    ASSERT(row != NULL);
    ASSERT(buf != NULL && size > 0);
    const long long n = option_number(row);
    switch (row->type) {
    case OPTION_SPIN: std::snprintf(buf, static_cast<size_t>(size), "%lld", n); break;
    // Any nonzero number counts as on, which keeps the index within the pair of words.
    case OPTION_CHECK: copy_string(buf, CHECK_WORDS[source][n != 0 ? 1 : 0], size); break;
    // The setting is a plain int that other code can write, so its range is tested before it is
    // used as an index; outside it the text is empty.
    case OPTION_COMBO: copy_string(buf, n >= row->min && n <= row->max ? row->words[n] : "", size); break;
    case OPTION_STRING: copy_string(buf, option_text(row), size); break;
    default: buf[0] = '\0'; break;
    }
}
