// The option table: its rows, and reading and writing settings through them.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/settings.h"
#include "base/util.h"

namespace {

const OptionSource SOURCES[] = {FROM_CONFIG, FROM_UCI, FROM_XBOARD};

// Every row's setting as tovrik.conf would write it.
std::vector<std::string> all_values() {
    std::vector<std::string> values;
    for (const OptionRow& row : option_rows) {
        char text[TEXT_SIZE];
        option_value_text(&row, FROM_CONFIG, text, TEXT_SIZE);
        values.push_back(text);
    }
    return values;
}

// The settings and the logs' switch (which the logfile row sets) of a
// test, restored at its end.
class Options : public testing::Test {
protected:
    void SetUp() override {
        saved_ = settings;
        logging_ = logging_on();
    }
    void TearDown() override {
        settings = saved_;
        set_logging(logging_);
    }
    Settings saved_;
    bool logging_ = false;
};

// The one default a row may hold outside its range: perft's thread count,
// which start-up counts unless the file gives a number.
bool worked_out_at_start_up(const OptionRow& row) {
    return row.id == OPTION_PERFT_THREADS && row.default_number == PERFT_THREADS_DETECT;
}

// Defaults within the ranges, combos spanning their words, names that find
// one row each (UCI's without regard to case, as "setoption" looks them up)
// and a name for the messages of every value tovrik.conf can refuse.
TEST_F(Options, RowsAreConsistent) {
    for (int i = 0; i < OPTION_COUNT; i++) {
        const OptionRow& row = option_rows[i];
        const std::string what = row.name != nullptr ? row.name : row.config_key;
        EXPECT_TRUE(row.name != nullptr || row.config_key != nullptr) << i;
        EXPECT_EQ(row.shown != 0, row.name != nullptr) << what;
        if ((row.type == OPTION_SPIN || row.type == OPTION_CHECK || row.type == OPTION_COMBO) &&
            !worked_out_at_start_up(row)) {
            EXPECT_LE(row.min, row.default_number) << what;
            EXPECT_LE(row.default_number, row.max) << what;
        }
        if (row.type == OPTION_CHECK) {
            EXPECT_TRUE(row.min == 0 && row.max == 1) << what;
        }
        if (row.type == OPTION_COMBO) {
            ASSERT_NE(row.words, nullptr) << what;
            EXPECT_EQ(row.min, 0) << what;
            EXPECT_NE(row.words[row.max], nullptr) << what;
            EXPECT_EQ(row.words[row.max + 1], nullptr) << what;
        }
        if (row.config_key != nullptr) {
            EXPECT_EQ(option_by_key(row.config_key), &row) << what;
            if (row.type != OPTION_STRING) {
                EXPECT_NE(row.config_noun, nullptr) << what;
            }
        }
        if (row.name != nullptr) {
            EXPECT_EQ(option_by_name(row.name, row.shown), &row) << what;
        }
        for (int j = 0; j < i; j++) {
            const OptionRow& other = option_rows[j];
            if (row.config_key != nullptr && other.config_key != nullptr) {
                EXPECT_STRNE(row.config_key, other.config_key);
            }
            if (row.name != nullptr && other.name != nullptr) {
                EXPECT_NE(strcasecmp(row.name, other.name), 0) << row.name << " and " << other.name;
            }
        }
    }
    EXPECT_EQ(option_by_key("Hash"), nullptr);   // tovrik.conf's keys are case-sensitive
    EXPECT_EQ(option_by_name("hash", OPTION_IN_UCI), &option_rows[OPTION_HASH]);
    EXPECT_EQ(option_by_name("threads", OPTION_IN_UCI), &option_rows[OPTION_THREADS]);   // not the config key
    EXPECT_EQ(option_by_name("Contempt", OPTION_IN_UCI), nullptr);
}

// A value written as text by each source reads back as the same value,
// through the setting of every row (including those kept in other units).
TEST_F(Options, EveryTypeRoundTripsThroughText) {
    for (const OptionRow& row : option_rows) {
        std::vector<OptionValue> values;
        switch (row.type) {
        case OPTION_SPIN:
            values = {{row.min, ""}, {row.max, ""}};
            if (!worked_out_at_start_up(row)) values.insert(values.begin() + 1, {row.default_number, ""});
            break;
        case OPTION_CHECK:
        case OPTION_COMBO:
            for (long long n = row.min; n <= row.max; n++) values.push_back({n, ""});
            break;
        case OPTION_STRING: values = {{0, "/a dir/with blanks/"}, {0, "book.bin"}}; break;
        default: continue;
        }
        for (OptionSource source : SOURCES) {
            for (size_t i = 0; i < values.size(); i++) {
                const OptionValue& want = values[i];
                const std::string what = std::string(row.name != nullptr ? row.name : row.config_key) + " " +
                                         std::to_string(want.number) + " " + want.text + " from " +
                                         std::to_string(source);
                option_store(&row, &want);
                const long long number = option_number(&row);
                const std::string stored = option_text(&row);   // the bitbase directory gains its "/"
                char text[TEXT_SIZE];
                option_value_text(&row, source, text, TEXT_SIZE);
                // Another value in between, so that the text must set it.
                option_store(&row, &values[(i + 1) % values.size()]);
                EXPECT_EQ(option_set(&row, text, source), OPTION_READ_OK) << what << ": " << text;
                if (row.type == OPTION_STRING) {
                    EXPECT_EQ(option_text(&row), stored) << what;
                } else {
                    EXPECT_EQ(number, want.number) << what;
                    EXPECT_EQ(option_number(&row), want.number) << what << ": " << text;
                }
            }
        }
    }
}

// The settings start as the rows give them, each default written in its
// row alone: every row's setting reads back its default (in the units of
// its option, a setting kept in others included), the logs are off, and
// what no row sets (the book found, its format) starts cleared.
TEST_F(Options, SettingsStartAtTheRowsDefaults) {
    for (const OptionRow& row : option_rows) option_set(&row, row.type == OPTION_STRING ? "/x/" : "1", FROM_CONFIG);
    copy_string(settings.book_path, "elsewhere.bin", TEXT_SIZE);
    settings.book_format = BOOK_POLYGLOT;
    settings.book_shared = 1;
    set_logging(true);
    set_option_defaults();
    for (const OptionRow& row : option_rows) {
        const std::string what = row.name != nullptr ? row.name : row.config_key;
        if (row.type == OPTION_STRING) {
            EXPECT_STREQ(option_text(&row), row.default_text) << what;
        } else if (row.type != OPTION_BUTTON) {
            EXPECT_EQ(option_number(&row), row.default_number) << what;
        }
    }
    EXPECT_FALSE(logging_on());
    EXPECT_STREQ(settings.book_path, "");
    EXPECT_EQ(settings.book_format, BOOK_OWN);
    EXPECT_EQ(settings.book_shared, 0);
    // As the engine has always started.
    EXPECT_EQ(settings.hash_mb, DEFAULT_HASH_MB);
    EXPECT_EQ(settings.egbb_max_men, FOUR_MEN);
    EXPECT_EQ(settings.egbb_cache_bytes, DEFAULT_EGBB_CACHE_MB * BYTES_PER_MEGABYTE);
    EXPECT_STREQ(settings.book_file, DEFAULT_BOOK_FILE);
    EXPECT_EQ(settings.perft_threads, PERFT_THREADS_DETECT);
    EXPECT_EQ(settings.multipv, 1);
    EXPECT_EQ(settings.level_elo, DEFAULT_LEVEL_ELO);
}

// A text a row cannot read is refused and no setting changes: malformed
// numbers, numbers tovrik.conf refuses, words of another source or case.
TEST_F(Options, BadValuesChangeNothing) {
    const struct Case {
        int row;
        OptionSource source;
        const char* text;
    } cases[] = {
        // clang-format off
        {OPTION_HASH, FROM_CONFIG, "0"},
        {OPTION_HASH, FROM_CONFIG, "1048577"},
        {OPTION_HASH, FROM_CONFIG, "12x"},
        {OPTION_HASH, FROM_CONFIG, "1e3"},
        {OPTION_HASH, FROM_UCI, "lots"},
        {OPTION_HASH, FROM_UCI, ""},
        {OPTION_HASH, FROM_UCI, nullptr},
        {OPTION_THREADS, FROM_CONFIG, "-1"},
        {OPTION_MOVE_OVERHEAD, FROM_UCI, "0x10"},
        {OPTION_MOVE_OVERHEAD, FROM_XBOARD, "3.5"},
        {OPTION_EGBB_CACHE, FROM_CONFIG, "2048"},
        {OPTION_PONDER, FROM_UCI, "maybe"},
        {OPTION_PONDER, FROM_UCI, "on"},
        {OPTION_PONDER, FROM_UCI, nullptr},
        {OPTION_OWN_BOOK, FROM_XBOARD, "true"},
        {OPTION_LOGFILE, FROM_CONFIG, "true"},
        {OPTION_LOGFILE, FROM_CONFIG, "On"},
        {OPTION_EGBB_5MEN, FROM_CONFIG, "5"},
        {OPTION_BOOK_MODE, FROM_CONFIG, "Mem"},
        {OPTION_BOOK_MODE, FROM_CONFIG, "tree"},
        {OPTION_EGBB_LOAD_TYPE, FROM_UCI, "6men"},
        // clang-format on
    };
    for (const Case& c : cases) {
        const std::string what =
            std::string(option_rows[c.row].name != nullptr ? option_rows[c.row].name : option_rows[c.row].config_key) +
            " " + (c.text != nullptr ? c.text : "(none)");
        const std::vector<std::string> before = all_values();
        EXPECT_EQ(option_set(&option_rows[c.row], c.text, c.source), OPTION_READ_INVALID) << what;
        EXPECT_EQ(all_values(), before) << what;
    }
}

// A string is held whole or not at all: one longer than its setting holds
// is refused from every source (cut, a path would name another file), and
// the longest one that fits is taken as it is.
TEST_F(Options, StringsTooLongToHoldAreRefused) {
    for (const OptionRow& row : option_rows) {
        if (row.type != OPTION_STRING) continue;
        for (OptionSource source : SOURCES) {
            const std::string what = std::string(row.name) + " from " + std::to_string(source);
            std::string longest(TEXT_SIZE - 1, 'a');
            longest.front() = longest.back() = '/';
            EXPECT_EQ(option_set(&row, longest.c_str(), source), OPTION_READ_OK) << what;
            EXPECT_EQ(option_text(&row), longest) << what;
            const std::vector<std::string> before = all_values();
            for (const size_t length : {static_cast<size_t>(TEXT_SIZE), static_cast<size_t>(TEXT_SIZE) * 40}) {
                std::string too_long(length, 'b');
                too_long.front() = '/';
                OptionValue value;
                EXPECT_EQ(option_read(&row, too_long.c_str(), source, &value), OPTION_READ_TOO_LONG) << what;
                EXPECT_EQ(option_set(&row, too_long.c_str(), source), OPTION_READ_TOO_LONG) << what;
                EXPECT_EQ(all_values(), before) << what;
            }
        }
    }
}

}   // namespace
