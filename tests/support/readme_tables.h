// Reading the README's tables: what the tests that hold the tables to the
// engine and to the option rows share.
#pragma once

#include <string>
#include <vector>

inline std::string without_backticks(std::string text) {
    std::erase(text, '`');
    return text;
}

// The rows of the first table in the README section under `heading` whose
// header row begins with `header`: each row's cells, trimmed, after the
// header and its rule.
inline std::vector<std::vector<std::string>> readme_table(const std::string& readme, const std::string& heading,
                                                          const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    const size_t section = readme.find("\n" + heading + "\n");
    if (section == std::string::npos) return rows;
    const size_t section_end = readme.find("\n#", section + 1);
    size_t at = readme.find("\n" + header, section);
    if (at == std::string::npos || at > section_end) return rows;
    at = readme.find('\n', readme.find('\n', at + 1) + 1);   // past the header and the rule
    while (at != std::string::npos && at + 1 < readme.size() && readme[at + 1] == '|') {
        const size_t end = readme.find('\n', at + 1);
        const std::string line = readme.substr(at + 1, end - at - 1);
        std::vector<std::string> cells;
        size_t from = 1;
        for (size_t bar = line.find('|', from); bar != std::string::npos; bar = line.find('|', from)) {
            std::string cell = line.substr(from, bar - from);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
            from = bar + 1;
        }
        rows.push_back(cells);
        at = end;
    }
    return rows;
}
