// The README's table of tovrik.conf keys against the option rows the
// engine reads its configuration through.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/helpers.h"
#include "support/readme_tables.h"
#include "base/options.h"

namespace {

const std::string README = std::string(TOVRIK_SOURCE_DIR) + "/README.md";

// The README's table of tovrik.conf keys lists every key of the option
// table, with its range or words and its built-in default.
TEST(Readme, ConfigurationTableAgreesWithTheOptionRows) {
    const auto table =
        readme_table(read_file(README), "## Configuration (`tovrik.conf`)", "| Key | Values | Default |");
    std::map<std::string, std::vector<std::string>> by_key;
    for (const auto& row : table) by_key[without_backticks(row.at(0))] = row;
    std::set<std::string> keys;
    for (const OptionRow& row : option_rows) {
        if (row.config_key == nullptr) continue;
        keys.insert(row.config_key);
        const auto found = by_key.find(row.config_key);
        if (found == by_key.end() || found->second.size() < 3) continue;
        const std::string& values = found->second[1];
        const std::string& fallback = found->second[2];
        switch (row.type) {
        case OPTION_SPIN:
            EXPECT_TRUE(contains(values, std::to_string(row.min) + " to " + std::to_string(row.max)))
                << row.config_key << ": " << values;
            // A default outside the range is worked out at start-up and
            // said in words.
            if (row.default_number >= row.min && row.default_number <= row.max) {
                EXPECT_EQ(fallback, std::to_string(row.default_number)) << row.config_key;
            } else {
                EXPECT_FALSE(fallback.empty() || std::isdigit(static_cast<unsigned char>(fallback[0])))
                    << row.config_key << ": " << fallback;
            }
            break;
        case OPTION_CHECK:
            EXPECT_TRUE(contains(values, "`on`, `off`")) << row.config_key << ": " << values;
            EXPECT_EQ(fallback, row.default_number != 0 ? "`on`" : "`off`") << row.config_key;
            break;
        case OPTION_COMBO: {
            // Every word, in the order of its value.
            size_t at = 0;
            for (int i = 0; row.words[i] != nullptr && at != std::string::npos; i++) {
                at = values.find("`" + std::string(row.words[i]) + "`", at);
                EXPECT_NE(at, std::string::npos) << row.config_key << ": " << row.words[i] << " in " << values;
            }
            EXPECT_EQ(fallback, "`" + std::string(row.words[row.default_number]) + "`") << row.config_key;
            break;
        }
        case OPTION_STRING:
            EXPECT_EQ(fallback, row.default_text[0] == '\0' ? "none" : "`" + std::string(row.default_text) + "`")
                << row.config_key;
            break;
        default: ADD_FAILURE() << row.config_key << " of an unexpected type";
        }
    }
    std::set<std::string> listed;
    for (const auto& entry : by_key) listed.insert(entry.first);
    EXPECT_EQ(listed, keys);
}

}   // namespace
