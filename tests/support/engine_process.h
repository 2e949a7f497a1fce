// Drives the built engine binary through pipes, as a chess interface does.
// Every read has a time limit, so a hang fails the test instead of stalling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EngineProcess {
    int pid = -1;
    int to_engine = -1;               // engine's standard input
    int from_engine = -1;             // engine's standard output
    int err_engine = -1;              // engine's standard error
    std::string out_buf;              // standard output read but not yet returned
    std::string err_text;             // everything read from standard error
    std::vector<std::string> lines;   // every complete stdout line returned so far

    // Starts the binary in `workdir` (created when missing), with `args` as
    // its command-line arguments; with an `input_file` its standard input is
    // that file instead of a pipe.
    bool start(const std::string& workdir, const std::string& binary = TOVRIK_BIN, const std::string& input_file = "",
               const std::vector<std::string>& args = {});
    void send(const std::string& line);   // appends "\n"
    void close_input();
    // Next complete line of standard output within the time limit; false on
    // time-out or end of output.
    bool read_line(std::string* line, int timeout_ms);
    // Reads lines until one contains `text`; returns that line, or "" (and
    // sets *found false) on time-out. Skipped lines are kept in `lines`.
    std::string wait_for(const std::string& text, int timeout_ms, bool* found = nullptr);
    // Everything printed until the process ends (or the time limit); returns
    // false on time-out.
    bool read_until_exit(std::string* out, int timeout_ms);
    // Waits for the process to end; its exit code, or -1 on time-out.
    int wait_exit(int timeout_ms);
    // Starts the xboard protocol ("xboard", "protover 2"); true once the
    // engine's feature lines came, up to the last one ("feature done=1"),
    // within the time limit.
    bool start_xboard(int timeout_ms);
    // Sends "ping N", N being *pings counted up, and returns the lines
    // printed before "pong N"; "<no pong>" ends them when it does not come.
    std::vector<std::string> lines_before_pong(int* pings, int timeout_ms);
    // Sends a word that is no command ("probe-N", N being *probes counted
    // up) and returns the lines printed before its error line (at the
    // console after a prompt), which comes
    // at once, during a search too: how far the engine has read while it
    // thinks on its own move, where the pong of a ping waits for the move.
    // "<no answer>" ends them when the error does not come.
    std::vector<std::string> lines_before_probe(int* probes, int timeout_ms);
    // The move of the next xboard "move" line within the time limit, ""
    // without one; the lines before it go to `others`.
    std::string await_move(int timeout_ms, std::vector<std::string>* others = nullptr);
    // The lines up to the console's first prompt (the start-up report), one
    // text; *found tells whether the prompt came within the time limit.
    std::string startup_report(int timeout_ms, bool* found);
    // Reads whatever standard error holds now.
    void drain_stderr();
    void kill_now();
    ~EngineProcess();
};

// Words an interface takes for a broken engine (xboard ends the game on
// them): the first one in `text`, "" when there is none.
const char* game_ending_word(const std::string& text);

// The end of a long run of an engine: "quit", after which the engine must
// end within the limit (a second; five under the sanitizers, fifteen under
// memcheck). What it
// still prints, standard error with it, is added to *output, which then
// must hold no word an interface takes for a broken engine. Returns the
// milliseconds the engine took to end.
int64_t expect_clean_quit(EngineProcess* engine, std::string* output);
