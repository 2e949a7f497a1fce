#pragma once
// The test library of the bitbase tests (tests/support/egbb_fake), in a
// directory of its own with the answers it gives, in turn.
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "egbb/egbb.h"
#include "support/helpers.h"

// Answers beyond the range, down to the ends of a 32-bit value (where the
// score band added would overflow), and the unknown answer itself.
inline const std::vector<int> OUT_OF_RANGE = {24744,  -24744,         25001,          -31000,  99998,  EGBB_UNKNOWN,
                                              -99999, INT_MAX - 4999, INT_MIN + 4999, INT_MAX, INT_MIN};

// A directory holding the test library and its answers.
inline std::string fake_library_dir(const std::string& tag, const std::vector<int>& answers) {
    const std::string dir = make_temp_dir(tag);
    std::filesystem::create_symlink(TOVRIK_FAKE_EGBB, dir + "/" + EGBB_LIBRARY_FILE);
    std::string text;
    for (int a : answers) text += std::to_string(a) + "\n";
    write_file(dir + "/answers", text);
    return dir;
}
