// Installation and the manual page: a staged install of the build puts the
// binary, the default book, the bitbase library and the manual page under
// DESTDIR/PREFIX, "make uninstall" takes exactly those away again, and the
// manual page renders cleanly and documents every command and option.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/engine_process.h"
#include "support/helpers.h"
#include "front/console.h"
#include "front/xboard.h"

namespace fs = std::filesystem;

namespace {

const char PREFIX[] = "/usr/local";
const std::string MAN_PAGE = std::string(TOVRIK_SOURCE_DIR) + "/docs/tovrik.6";

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Runs a shell command, its standard error joined to its output; the exit
// status, or -1 when it did not end normally.
int run_shell(const std::string& command, std::string* out) {
    out->clear();
    FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// The UCI options the engine announces, by name.
std::vector<std::string> uci_option_names() {
    EngineProcess engine;
    std::vector<std::string> names;
    if (!engine.start(make_temp_dir("man_uci"))) return names;
    engine.send("uci");
    const int limit_ms = sanitized() ? 20000 : 5000;
    std::string line;
    while (engine.read_line(&line, limit_ms) && line != "uciok") {
        const std::string start = "option name ";
        const size_t type = line.find(" type ");
        if (line.rfind(start, 0) == 0 && type != std::string::npos) {
            names.push_back(line.substr(start.size(), type - start.size()));
        }
    }
    EXPECT_EQ(line, "uciok");
    engine.send("quit");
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
    const std::vector<std::string> options = uci_option_names();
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

}   // namespace
