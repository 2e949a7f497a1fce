// Installation and the documentation: a staged install of the build puts the
// binary, the default book, the bitbase library and the manual page under
// DESTDIR/PREFIX, "make uninstall" takes exactly those away again, the
// manual page names the paths of its prefix, renders cleanly and documents
// every command and option, and every table of options in the README and
// the manual page says what the engine announces.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/readme_tables.h"
#include "base/options.h"
#include "front/console.h"
#include "front/xboard.h"

namespace fs = std::filesystem;

namespace {

const char PREFIX[] = "/usr/local";
// The page the build made from docs/tovrik.6.in, with this build's paths.
const std::string MAN_PAGE = TOVRIK_MAN_PAGE;
const std::string README = std::string(TOVRIK_SOURCE_DIR) + "/README.md";

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Every entry under `root`, relative to it, directories with a trailing "/".
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        entries.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return entries;
}

// The words of a request line's arguments: blanks part them, "..." holds
// blanks.
std::vector<std::string> request_args(const std::string& text) {
    std::vector<std::string> args;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            at++;
        } else if (text[at] == '"') {
            const size_t end = text.find('"', at + 1);
            args.push_back(text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
            at = end == std::string::npos ? text.size() : end + 1;
        } else {
            const size_t end = text.find(' ', at);
            args.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end;
        }
    }
    return args;
}

// The text of a manual page's source as a reader sees it, fonts and
// layout aside: ".B x", ".I x" give their words, the alternating fonts
// (".BR a b", ".IR", ...) their words joined, every other request nothing;
// the escapes for fonts, the minus sign, the backslash and the quote are
// taken out. Lines are joined by blanks, paragraphs (".TP", ".PP", ...) by
// a line feed; a heading (".SH") is a line of its own.
std::string man_text(const std::string& source) {
    std::string out;
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        if (end == std::string::npos) end = source.size();
        const std::string line = source.substr(at, end - at);
        at = end + 1;
        std::string text;
        if (line.empty() || line[0] != '.') {
            text = line;
        } else {
            const size_t blank = line.find(' ');
            const std::string request = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
            const std::vector<std::string> args =
                request_args(blank == std::string::npos ? "" : line.substr(blank + 1));
            const bool one_font = request == "B" || request == "I";
            const bool alternating = request.size() == 2 && std::string("BIR").find(request[0]) != std::string::npos &&
                                     std::string("BIR").find(request[1]) != std::string::npos;
            if (request == "SH" || request == "SS") {
                out += "\n";
                for (size_t i = 0; i < args.size(); i++) out += (i > 0 ? " " : "") + args[i];
                out += "\n";
                continue;
            }
            if (!one_font && !alternating) {
                out += "\n";
                continue;
            }
            for (size_t i = 0; i < args.size(); i++) text += (one_font && i > 0 ? " " : "") + args[i];
        }
        out += (out.empty() || out.back() == '\n' ? "" : " ") + text;
    }
    std::string plain;
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] != '\\' || i + 1 >= out.size()) {
            plain += out[i];
        } else if (out[i + 1] == 'f') {
            i += 2;   // a font change: \fB, \fI, \fR, \fP
        } else if (out[i + 1] == '-' || out[i + 1] == 'e') {
            plain += out[i + 1] == '-' ? '-' : '\\';
            i++;
        } else if (out.compare(i, 4, "\\(dq") == 0) {
            plain += '"';
            i += 3;
        } else {
            plain += out[i];
        }
    }
    return plain;
}

// The make of the tests' caller may have left its job server in the
// environment; this make runs alone.
std::string make_command(const std::string& target, const std::string& destdir) {
    return "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C " + quoted(TOVRIK_SOURCE_DIR) + " " + target +
           " BUILD=" + quoted(TOVRIK_BUILD_DIR) + " PREFIX=" + PREFIX + " DESTDIR=" + quoted(destdir);
}

// "cmake --install" of this build into a staging directory (as "make
// install" runs it, without its configure and build steps, which would
// rebuild this build directory as a release build), then "make uninstall".
TEST(Install, StagedInstallAndUninstallLeaveNothingBehind) {
    const std::string stage = make_temp_dir("install");
    std::string out;
    ASSERT_EQ(run_shell("DESTDIR=" + quoted(stage) + " " + quoted(TOVRIK_CMAKE) + " --install " +
                            quoted(TOVRIK_BUILD_DIR) + " --prefix " + PREFIX,
                        &out),
              0)
        << out;

    std::set<std::string> expected = {
        "usr/",
        "usr/local/",
        "usr/local/bin/",
        "usr/local/bin/tovrik",
        "usr/local/share/",
        "usr/local/share/tovrik/",
        "usr/local/share/tovrik/book.bin",
        "usr/local/share/man/",
        "usr/local/share/man/man6/",
        "usr/local/share/man/man6/tovrik.6",
    };
#ifdef TOVRIK_EGBB_DIR
    expected.insert({"usr/local/lib/", "usr/local/lib/tovrik/", "usr/local/lib/tovrik/egbbso64.so"});
#endif
    EXPECT_EQ(tree(stage), expected);
    const std::string root = stage + PREFIX;
    EXPECT_EQ(read_file(root + "/share/tovrik/book.bin"), read_file(TOVRIK_DEFAULT_BOOK));
    EXPECT_EQ(read_file(root + "/share/man/man6/tovrik.6"), read_file(MAN_PAGE));
    EXPECT_FALSE(read_file(MAN_PAGE).empty());

    // The installed binary runs where it was put.
    EngineProcess engine;
    ASSERT_TRUE(engine.start(make_temp_dir("install_run"), root + "/bin/tovrik", "/dev/null", {"bench", "1"}));
    const int limit_ms = sanitized() ? 30000 : 10000;
    bool found = false;
    engine.wait_for(" nps", limit_ms, &found);
    EXPECT_TRUE(found) << engine.err_text;
    EXPECT_EQ(engine.wait_exit(limit_ms), 0);

    // A file of another program in a shared directory stays, and so does
    // that directory; the rest of the staging tree goes.
    write_file(root + "/bin/other", "#!/bin/sh\n");
    ASSERT_EQ(run_shell(make_command("uninstall", stage), &out), 0) << out;
    EXPECT_NE(out.find("Removed: " + stage + "/usr/local/bin/tovrik\n"), std::string::npos) << out;
    EXPECT_EQ(tree(stage), (std::set<std::string>{"usr/", "usr/local/", "usr/local/bin/", "usr/local/bin/other"}));

    // Once that file is gone too, another uninstall finds nothing of ours
    // and leaves the staging tree empty.
    fs::remove(root + "/bin/other");
    ASSERT_EQ(run_shell(make_command("uninstall", stage), &out), 0) << out;
    EXPECT_NE(out.find("Nothing of Tovrik's was installed"), std::string::npos) << out;
    EXPECT_EQ(tree(stage), std::set<std::string>{});
}

// A build configured for another prefix installs a manual page that names
// that prefix's book and bitbase library, the paths the engine is built
// with, and nothing under /usr/local; the "-" of a path stays a minus sign,
// so that a reader can paste it.
TEST(Install, ManPageNamesThePathsOfItsPrefix) {
    const std::string scratch = make_temp_dir("man_prefix");
    const std::string prefix = scratch + "/opt-chess";
    const std::string build = scratch + "/build";
    const std::string stage = scratch + "/stage";
    std::string out;
    ASSERT_EQ(run_shell(quoted(TOVRIK_CMAKE) + " -S " + quoted(TOVRIK_SOURCE_DIR) + " -B " + quoted(build) +
                            " -DCMAKE_INSTALL_PREFIX=" + quoted(prefix) +
                            " -DTOVRIK_TESTS=OFF -DTOVRIK_GAVIOTA=OFF -DTOVRIK_LTO=OFF",
                        &out),
              0)
        << out;
    ASSERT_EQ(run_shell("DESTDIR=" + quoted(stage) + " " + quoted(TOVRIK_CMAKE) + " --install " + quoted(build) +
                            " --component manual",
                        &out),
              0)
        << out;
    const std::string installed = stage + prefix + "/share/man/man6/tovrik.6";
    const std::string source = read_file(installed);
    ASSERT_FALSE(source.empty()) << out;
    EXPECT_EQ(source.find('@'), std::string::npos) << "a path left unfilled";
    EXPECT_NE(source.find("/opt\\-chess/"), std::string::npos) << "the minus sign of the prefix";
    const std::string page = man_text(source);
    for (const std::string& path :
         {prefix + "/share/tovrik/book.bin", prefix + "/lib/tovrik/egbbso64.so",
          "(after an install: " + prefix + "/lib/tovrik)", "data directory (" + prefix + "/share/tovrik)"}) {
        EXPECT_NE(page.find(path), std::string::npos) << path;
    }
    EXPECT_EQ(page.find("/usr/local"), std::string::npos);
    EXPECT_EQ(page.find("PREFIX"), std::string::npos);

    // The page of this build names the data directory its engine looks in.
    EXPECT_NE(man_text(read_file(MAN_PAGE)).find(std::string(TOVRIK_DATA_DIR_INSTALLED) + "/book.bin"),
              std::string::npos);
}

bool have_program(const char* name) {
    std::string out;
    return run_shell(std::string("command -v ") + name, &out) == 0;
}

// Every warning of groff on (-ww: an unknown macro or string, a missing
// delimiter, a diversion left open).
TEST(ManPage, RendersWithoutWarnings) {
    if (!have_program("groff")) GTEST_SKIP() << "groff is not installed";
    std::string out;
    EXPECT_EQ(run_shell("groff -man -Tutf8 -ww " + quoted(MAN_PAGE) + " >/dev/null", &out), 0) << out;
    EXPECT_EQ(out, "");
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text holds `word` with no letter, digit or "_" glued to either end.
bool holds_word(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool open_before = at == 0 || !word_char(text[at - 1]);
        const bool open_after = at + word.size() >= text.size() || !word_char(text[at + word.size()]);
        if (open_before && open_after) return true;
    }
    return false;
}

// An option as a protocol announces it: UCI's "option name NAME type TYPE
// [default VALUE] [min MIN max MAX]", xboard's "feature option="NAME -TYPE
// [VALUE [MIN MAX]]"". The range is "" but for a spin: "MIN to MAX".
struct Announced {
    std::string name;
    std::string type;
    std::string value;
    std::string range;
};

// "<empty>" stands for an empty UCI string.
const char UCI_EMPTY[] = "<empty>";

std::vector<Announced> uci_options(const std::string& binary) {
    EngineProcess engine;
    std::vector<Announced> options;
    if (!engine.start(make_temp_dir("options_uci"), binary)) return options;
    engine.send("uci");
    std::string line;
    while (engine.read_line(&line, engine_limit_ms(5000)) && line != "uciok") {
        const std::string start = "option name ";
        const size_t type = line.find(" type ");
        if (line.rfind(start, 0) != 0 || type == std::string::npos) continue;
        Announced option;
        option.name = line.substr(start.size(), type - start.size());
        const std::vector<std::string> rest = words(line.substr(type));
        option.type = rest.size() > 1 ? rest[1] : "";
        for (size_t i = 2; i + 1 < rest.size(); i += 2) {
            if (rest[i] == "default") option.value = rest[i + 1];
            if (rest[i] == "min") option.range = rest[i + 1];
            if (rest[i] == "max") option.range += " to " + rest[i + 1];
        }
        options.push_back(option);
    }
    EXPECT_EQ(line, "uciok");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(engine_limit_ms(5000)), 0);
    return options;
}

std::vector<Announced> xboard_options(const std::string& binary) {
    EngineProcess engine;
    std::vector<Announced> options;
    if (!engine.start(make_temp_dir("options_xboard"), binary)) return options;
    EXPECT_TRUE(engine.start_xboard(engine_limit_ms(5000)));
    const std::string start = "feature option=\"";
    for (const std::string& line : engine.lines) {
        if (line.rfind(start, 0) != 0 || line.back() != '"') continue;
        const std::string body = line.substr(start.size(), line.size() - start.size() - 1);
        const size_t dash = body.find(" -");
        if (dash == std::string::npos) continue;
        Announced option;
        option.name = body.substr(0, dash);
        const size_t type_end = body.find(' ', dash + 2);
        option.type = body.substr(dash + 2, type_end == std::string::npos ? std::string::npos : type_end - dash - 2);
        const std::vector<std::string> rest = words(type_end == std::string::npos ? "" : body.substr(type_end));
        if (!rest.empty()) option.value = rest[0];
        if (option.type == "spin" && rest.size() == 3) option.range = rest[1] + " to " + rest[2];
        options.push_back(option);
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(engine_limit_ms(5000)), 0);
    return options;
}

std::vector<std::string> names_of(const std::vector<Announced>& options) {
    std::vector<std::string> names;
    for (const Announced& option : options) names.push_back(option.name);
    return names;
}

// The keys of the README's table of tovrik.conf keys.
std::vector<std::string> readme_config_keys() {
    const std::string readme = read_file(std::string(TOVRIK_SOURCE_DIR) + "/README.md");
    std::vector<std::string> keys;
    const size_t section = readme.find("## Configuration");
    const size_t end = readme.find("\n## ", section + 1);
    for (size_t at = readme.find("\n| `", section); at < end; at = readme.find("\n| `", at + 1)) {
        const size_t from = at + 4;
        keys.push_back(readme.substr(from, readme.find('`', from) - from));
    }
    return keys;
}

// Every console command, xboard command, UCI option and configuration key
// has its place in the manual page.
TEST(ManPage, DocumentsEveryCommandOptionAndKey) {
    const std::string page = read_file(MAN_PAGE);
    ASSERT_FALSE(page.empty());
    for (int i = 0; i < num_console_commands; i++) {
        EXPECT_TRUE(holds_word(page, console_commands[i].name)) << "console command " << console_commands[i].name;
    }
    for (int i = 0; i < num_xboard_commands; i++) {
        const std::string name = xbcmd[i].name;
        // Moves have no command word; "." and "?" are listed as such.
        if (name.empty()) continue;
        const bool listed =
            word_char(name[0]) ? holds_word(page, name) : page.find(" " + name + " ") != std::string::npos;
        EXPECT_TRUE(listed) << "xboard command " << name;
    }
    const std::vector<std::string> options = names_of(uci_options(TOVRIK_BIN));
    EXPECT_FALSE(options.empty());
    for (const std::string& name : options) {
        EXPECT_NE(page.find("\n.B " + name + "\n"), std::string::npos) << "UCI option " << name;
    }
    const std::vector<std::string> keys = readme_config_keys();
    EXPECT_GE(keys.size(), 10u);
    for (const std::string& key : keys) {
        EXPECT_NE(page.find("\n.B " + key + "\n"), std::string::npos) << "tovrik.conf key " << key;
    }
}

// The text of a manual page section (".SH NAME") as man_text gives it, one
// paragraph a line.
std::string man_section(const std::string& text, const std::string& name) {
    const size_t from = text.find("\n" + name + "\n");
    if (from == std::string::npos) return "";
    const size_t body = from + name.size() + 2;
    // The next heading: a line of capitals and blanks alone.
    for (size_t at = text.find('\n', body); at != std::string::npos; at = text.find('\n', at + 1)) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        bool heading = line.size() > 2;
        for (char c : line) heading = heading && (std::isupper(static_cast<unsigned char>(c)) || c == ' ' || c == '\'');
        if (heading) return text.substr(body, at - body);
    }
    return text.substr(body);
}

// The paragraph of a section that begins with `start`, "" when none does.
std::string paragraph_starting(const std::string& section, const std::string& start) {
    const std::string text = "\n" + section;
    const size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The first word of a table cell, without backticks and the punctuation
// after it: the value it gives.
std::string first_value(const std::string& cell) {
    const std::vector<std::string> w = words(without_backticks(cell));
    if (w.empty()) return "";
    std::string first = w[0];
    while (!first.empty() && (first.back() == ';' || first.back() == ',')) first.pop_back();
    return first;
}

// The README's tables of options say what the engine announces: the UCI
// table every UCI option in the engine's order, with its type, range and
// default; the xboard table every option the feature lines offer, with its
// xboard type. The defaults are those of a clean start (no tovrik.conf, no
// book); a value the engine announces instead when it starts beside its
// default book, as "make run" and an installed engine do, is named too.
// Each xboard option is the UCI option of its name, with the same value
// and range.
TEST(Readme, OptionTablesAgreeWithTheEngine) {
    const std::string readme = read_file(README);
    const std::vector<Announced> uci = uci_options(TOVRIK_BIN);
    const std::vector<Announced> with_book = uci_options(TOVRIK_BUILT_BIN);
    ASSERT_FALSE(uci.empty());
    ASSERT_EQ(names_of(with_book), names_of(uci));

    const auto uci_table = readme_table(readme, "## Using it from a UCI interface", "| Option | Type | Default |");
    std::vector<std::string> listed;
    for (const auto& row : uci_table) listed.push_back(without_backticks(row.at(0)));
    EXPECT_EQ(listed, names_of(uci)) << "the README's UCI table";
    for (size_t i = 0; i < std::min(uci.size(), uci_table.size()); i++) {
        const Announced& option = uci[i];
        const auto& row = uci_table[i];
        ASSERT_GE(row.size(), 3u) << option.name;
        EXPECT_EQ(row[1], option.type + (option.range.empty() ? "" : ", " + option.range)) << option.name;
        const std::string value = option.value == UCI_EMPTY ? "" : option.value;
        EXPECT_EQ(first_value(row[2]), value) << option.name << ": " << row[2];
        if (with_book[i].value != option.value) {
            EXPECT_TRUE(holds_word(row[2], with_book[i].value))
                << option.name << " is " << with_book[i].value << " beside the default book: " << row[2];
        }
    }

    const std::vector<Announced> xboard = xboard_options(TOVRIK_BIN);
    ASSERT_FALSE(xboard.empty());
    const auto xboard_table = readme_table(readme, "## Using it from a chess interface", "| Option | xboard type |");
    listed.clear();
    for (const auto& row : xboard_table) listed.push_back(without_backticks(row.at(0)));
    EXPECT_EQ(listed, names_of(xboard)) << "the README's xboard table";
    for (size_t i = 0; i < std::min(xboard.size(), xboard_table.size()); i++) {
        ASSERT_GE(xboard_table[i].size(), 2u);
        EXPECT_EQ(xboard_table[i][1], xboard[i].type) << xboard[i].name;
    }
    // What UCI's value of each type is under xboard.
    const std::map<std::string, std::map<std::string, std::string>> as_xboard = {
        {"check", {{"false", "0"}, {"true", "1"}}},
        {"string", {{UCI_EMPTY, ""}}},
    };
    for (const Announced& option : xboard) {
        const auto same =
            std::find_if(uci.begin(), uci.end(), [&](const Announced& u) { return u.name == option.name; });
        ASSERT_NE(same, uci.end()) << option.name << " is no UCI option";
        std::string value = same->value;
        const auto words_of_type = as_xboard.find(same->type);
        if (words_of_type != as_xboard.end() && words_of_type->second.count(value) != 0) {
            value = words_of_type->second.at(value);
        }
        EXPECT_EQ(option.value, value) << option.name;
        EXPECT_EQ(option.range, same->range) << option.name;
    }
}

// GitHub's anchor of a heading: small letters, blanks as "-", every other
// sign but "-" and "_" left out.
std::string anchor_of(const std::string& heading) {
    std::string anchor;
    for (char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

// The README's table of contents lists every section and subsection after
// it, in order, under its own title; every link within the README leads to
// a heading.
TEST(Readme, ContentsListEverySectionAndLinksLeadToHeadings) {
    const std::string readme = read_file(README);
    const size_t contents = readme.find("\n## Contents\n");
    ASSERT_NE(contents, std::string::npos);
    const size_t contents_end = readme.find("\n## ", contents + 1);
    std::vector<std::string> headings;
    std::set<std::string> anchors;
    for (size_t at = readme.find("\n#"); at != std::string::npos; at = readme.find("\n#", at + 1)) {
        const size_t end = readme.find('\n', at + 1);
        const std::string line = readme.substr(at + 1, end - at - 1);
        const size_t marks = line.find_first_not_of('#');
        if (marks == std::string::npos || line[marks] != ' ') continue;
        const std::string title = line.substr(marks + 1);
        anchors.insert(anchor_of(title));
        if (at > contents && (marks == 2 || marks == 3) && title != "Contents") {
            headings.push_back(std::string(marks == 3 ? "  - [" : "- [") + title + "](#" + anchor_of(title) + ")");
        }
    }
    std::vector<std::string> listed;
    for (size_t at = readme.find("\n", contents + 1); at < contents_end; at = readme.find('\n', at + 1)) {
        const std::string line = readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
        if (!starts_with(line, "- [") && !starts_with(line, "  - [")) continue;
        listed.push_back(line.substr(0, line.find(')', line.find("](#")) + 1));
    }
    EXPECT_EQ(listed, headings);
    for (size_t at = readme.find("](#"); at != std::string::npos; at = readme.find("](#", at + 1)) {
        const std::string anchor = readme.substr(at + 3, readme.find(')', at) - at - 3);
        EXPECT_EQ(anchors.count(anchor), 1u) << "a link to #" << anchor;
    }
}

// The manual page's entries of the options say what the engine and the
// option table say: each UCI option its type, range and default (and the
// value announced beside the default book, where it differs), the xboard
// section every option the feature lines offer, each tovrik.conf key its
// range or words and its default.
TEST(ManPage, OptionEntriesAgreeWithTheEngine) {
    const std::string page = man_text(read_file(MAN_PAGE));
    const std::string uci_section = man_section(page, "UCI PROTOCOL");
    const std::string xboard_section = man_section(page, "XBOARD PROTOCOL");
    const std::string config_section = man_section(page, "CONFIGURATION");
    ASSERT_FALSE(uci_section.empty());
    ASSERT_FALSE(xboard_section.empty());
    ASSERT_FALSE(config_section.empty());

    const std::vector<Announced> uci = uci_options(TOVRIK_BIN);
    const std::vector<Announced> with_book = uci_options(TOVRIK_BUILT_BIN);
    ASSERT_FALSE(uci.empty());
    ASSERT_EQ(names_of(with_book), names_of(uci));
    for (size_t i = 0; i < uci.size(); i++) {
        const Announced& option = uci[i];
        std::string start = option.name + " " + option.type;
        if (!option.range.empty()) start += ", " + option.range;
        if (option.type == "string" && option.value == UCI_EMPTY) start += ", empty by default";
        else if (option.type != "button") start += ", default " + option.value;
        const std::string entry = paragraph_starting(uci_section, option.name + " ");
        EXPECT_TRUE(starts_with(entry, start)) << "expected \"" << start << "...\", found \"" << entry << "\"";
        if (with_book[i].value != option.value) {
            EXPECT_TRUE(holds_word(entry, with_book[i].value)) << option.name << ": " << entry;
        }
    }
    for (const Announced& option : xboard_options(TOVRIK_BIN)) {
        EXPECT_TRUE(contains(xboard_section, option.name)) << option.name;
    }

    for (const OptionRow& row : option_rows) {
        if (row.config_key == nullptr) continue;
        const std::string entry = paragraph_starting(config_section, std::string(row.config_key) + " ");
        ASSERT_FALSE(entry.empty()) << row.config_key;
        std::string fallback;
        switch (row.type) {
        case OPTION_SPIN:
            EXPECT_TRUE(contains(entry, std::to_string(row.min) + " to " + std::to_string(row.max))) << entry;
            if (row.default_number >= row.min && row.default_number <= row.max) {
                fallback = std::to_string(row.default_number);
            }
            break;
        case OPTION_CHECK:
            EXPECT_TRUE(holds_word(entry, "on") && holds_word(entry, "off")) << entry;
            fallback = row.default_number != 0 ? "on" : "off";
            break;
        case OPTION_COMBO:
            for (int i = 0; row.words[i] != nullptr; i++) EXPECT_TRUE(holds_word(entry, row.words[i])) << entry;
            fallback = row.words[row.default_number];
            break;
        case OPTION_STRING: fallback = row.default_text[0] == '\0' ? "none" : row.default_text; break;
        default: ADD_FAILURE() << row.config_key << " of an unexpected type";
        }
        if (fallback.empty()) continue;
        EXPECT_TRUE(contains(entry, "default " + fallback) || contains(entry, fallback + " (default") ||
                    contains(entry, fallback + " by default"))
            << row.config_key << " defaults to " << fallback << ": " << entry;
    }
}

}   // namespace
