// The console's command table in-process.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "front/console.h"

// Every row of the console table has its handler, a word of its own and
// the arguments its help line shows (none for most).
TEST(Console, EveryTableRowHasAHandlerAndItsOwnWord) {
    std::set<std::string> words;
    for (int i = 0; i < num_console_commands; i++) {
        const ConsoleCommand& row = console_commands[i];
        EXPECT_NE(row.handler, nullptr) << row.name;
        EXPECT_NE(row.help_args, nullptr) << row.name;
        EXPECT_TRUE(words.insert(row.name).second) << "'" << row.name << "' twice";
    }
}
