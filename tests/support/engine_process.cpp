/*
 * Runs an engine as a child process and talks to it through three pipes, for its input, output and
 * error text. Every read of a line goes through read_line, which gathers raw bytes in out_buf,
 * cuts lines from it and records them in `lines`; the methods that wait for a pong, a move or a
 * given text are loops over it. Error text is collected beside it in err_text. start comes first,
 * and a descriptor or pid of -1 marks what is already closed or reaped, so later calls and the
 * destructor skip it.
 */
#include "engine_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "helpers.h"

namespace {

// Waits (at most timeout_ms) until the process has ended, without a fixed
// sleep: a pidfd becomes readable when the process exits.
void wait_for_exit_event(pid_t pid, int64_t timeout_ms) {
    // A negative timeout would make poll wait without end.
    if (timeout_ms <= 0) return;
    // A child that has ended but is not yet reaped can still be opened and is readable at once, so
    // an exit just before this call is not missed.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // A kernel without pidfds: look again after a short while.
        pollfd none{-1, 0, 0};
        // poll ignores a negative descriptor, so this only waits 10 ms; the caller's loop then
        // asks waitpid again.
        poll(&none, 1, 10);
        return;
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(timeout_ms));
    close(fd);
}

// "Suite.Name" of the running test ("/" of a parameterised one made "_",
// so that it can name a file), "no-test" outside one.
std::string current_test_name() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return "no-test";
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

}   // namespace

bool EngineProcess::start(const std::string& workdir, const std::string& binary, const std::string& input_file,
                          const std::vector<std::string>& args) {
    // The result is not looked at: the directory may exist already, and if it can't be entered the
    // child exits with 127.
    mkdir(workdir.c_str(), 0755);
    // The argument vector, made before the fork: the child only execs.
    std::vector<const char*> argv = {binary.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // Under "make test-valgrind" the engine (never a peer) runs inside
    // memcheck: any error or leak gives exit code 99 and a log of its own,
    // named after the test and the process. Memcheck runs one thread at a
    // time; its fair scheduler hands them the processor in turn, where the
    // default lets a busy search thread starve the one that reads the
    // input and watches the clock for many seconds.
    std::string vg_log;
    std::vector<const char*> vg_argv;
    const char* vg_logs = std::getenv("TOVRIK_VALGRIND_LOGDIR");
    if (vg_logs != nullptr && binary == TOVRIK_BIN) {
        // vg_log is declared outside this block because vg_argv keeps a pointer into it until the
        // exec.
        vg_log = std::string("--log-file=") + vg_logs + "/memcheck." + current_test_name() + ".%p.log";
        vg_argv = {"valgrind", "--tool=memcheck", "--error-exitcode=99", "--fair-sched=yes",
                   // clang-format off
                   "--leak-check=full", "--show-leak-kinds=definite,indirect",
                   "--errors-for-leak-kinds=definite,indirect", "--track-origins=yes",
                   // clang-format on
                   vg_log.c_str()};
        // The copied range includes the closing null pointer, which ends this vector for execvp
        // too.
        vg_argv.insert(vg_argv.end(), argv.begin(), argv.end());
    }
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return false;
    // With the signal ignored, a write to an engine that has ended fails with an error, on which
    // send returns, instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Opened before the chdir, so a relative input path counts from the test's directory,
        // while a relative binary path is resolved in workdir.
        const int input = input_file.empty() ? in_pipe[0] : open(input_file.c_str(), O_RDONLY);
        if (input < 0) _exit(127);
        dup2(input, 0);
        if (input != in_pipe[0]) close(input);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must not keep in_pipe[1]: holding a write end of its own input, it would never
        // see the end of that input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (chdir(workdir.c_str()) != 0) _exit(127);
        if (!vg_argv.empty()) {
            execvp("valgrind", const_cast<char* const*>(vg_argv.data()));
            // _exit leaves the exit handlers and the stdio buffers copied from the test process
            // alone; wait_exit reports the 127.
            _exit(127);
        }
        execv(binary.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // If the parent kept the write ends of the output pipes, its reads would never report end of
    // file after the engine is gone.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    to_engine = in_pipe[1];
    if (!input_file.empty()) close_input();
    from_engine = out_pipe[0];
    err_engine = err_pipe[0];
    // drain_stderr reads until nothing is left, which would block on an empty pipe without this.
    fcntl(err_engine, F_SETFL, O_NONBLOCK);
    return true;
}

void EngineProcess::send(const std::string& line) {
    if (to_engine < 0) return;
    std::string s = line + "\n";
    size_t done = 0;
    while (done < s.size()) {
        // A write may take only part of the line, so the loop goes on from the first byte not yet
        // written.
        ssize_t n = write(to_engine, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += n;
    }
}

void EngineProcess::close_input() {
    if (to_engine >= 0) close(to_engine);
    to_engine = -1;
}

// A complete line already in out_buf is returned even with a timeout of 0 or after the pipe has
// closed. Text without a newline stays in the buffer and gives false.
bool EngineProcess::read_line(std::string* line, int timeout_ms) {
    int64_t deadline = mono_ms() + timeout_ms;
    for (;;) {
        size_t nl = out_buf.find('\n');
        if (nl != std::string::npos) {
            *line = out_buf.substr(0, nl);
            out_buf.erase(0, nl + 1);
            lines.push_back(*line);
            return true;
        }
        if (from_engine < 0) return false;
        int64_t left = deadline - mono_ms();
        if (left <= 0) return false;
        pollfd p{from_engine, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        // Nothing came or a signal interrupted the wait; the deadline check above decides whether
        // to go on.
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = read(from_engine, buf, sizeof buf);
        if (n <= 0) {
            close(from_engine);
            from_engine = -1;
            continue;
        }
        out_buf.append(buf, n);
        // Emptied along with the output, so that a talkative engine does not block on a full error
        // pipe.
        drain_stderr();
    }
}

const char* game_ending_word(const std::string& text) {
    for (const char* w : {"No such file", "not found", "Permission denied", "can't alloc"}) {
        if (text.find(w) != std::string::npos) return w;
    }
    return "";
}

bool EngineProcess::start_xboard(int timeout_ms) {
    send("xboard");
    send("protover 2");
    bool found = false;
    wait_for("feature done=1", timeout_ms, &found);
    return found;
}

// The counter rises before use: from 0 the first call sends "ping 1" and waits for "pong 1", so a
// late answer to an earlier ping is not taken for this one. The timeout applies to each line, not
// to the whole wait.
std::vector<std::string> EngineProcess::lines_before_pong(int* pings, int timeout_ms) {
    const std::string pong = "pong " + std::to_string(++*pings);
    send("ping " + std::to_string(*pings));
    std::vector<std::string> out;
    std::string line;
    while (read_line(&line, timeout_ms)) {
        if (line == pong) return out;
        out.push_back(line);
    }
    out.push_back("<no pong>");
    return out;
}

// Works like lines_before_pong, but with a made-up command such as "probe-1", whose error message
// marks the end of the output before it.
std::vector<std::string> EngineProcess::lines_before_probe(int* probes, int timeout_ms) {
    const std::string word = "probe-" + std::to_string(++*probes);
    const std::string answer = "Error (unknown command): " + word;
    send(word);
    std::vector<std::string> out;
    std::string line;
    while (read_line(&line, timeout_ms)) {
        // At the console a prompt may stand before it.
        if (line.size() >= answer.size() && line.compare(line.size() - answer.size(), answer.size(), answer) == 0) {
            return out;
        }
        out.push_back(line);
    }
    out.push_back("<no answer>");
    return out;
}

// The timeout covers the whole wait. "move e2e4" gives "e2e4"; an empty string means that no move
// came.
std::string EngineProcess::await_move(int timeout_ms, std::vector<std::string>* others) {
    const int64_t deadline = mono_ms() + timeout_ms;
    std::string line;
    while (mono_ms() < deadline && read_line(&line, (int)(deadline - mono_ms()))) {
        if (line.rfind("move ", 0) == 0) return line.substr(5);
        if (others) others->push_back(line);
    }
    return "";
}

std::string EngineProcess::startup_report(int timeout_ms, bool* found) {
    *found = false;
    wait_for("Type \"help\"", timeout_ms, found);
    std::string out;
    // `lines` holds everything read since the start, so the report includes lines taken by earlier
    // calls, and what did arrive when the text was not found.
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::string EngineProcess::wait_for(const std::string& text, int timeout_ms, bool* found) {
    int64_t deadline = mono_ms() + timeout_ms;
    std::string line;
    for (;;) {
        int64_t left = deadline - mono_ms();
        if (left <= 0 || !read_line(&line, (int)left)) break;
        if (line.find(text) != std::string::npos) {
            if (found) *found = true;
            return line;
        }
    }
    if (found) *found = false;
    return "";
}

// Waits for the output pipe to close, not for the process, which wait_exit still has to reap. On a
// timeout it returns false and `out` keeps what was read so far.
bool EngineProcess::read_until_exit(std::string* out, int timeout_ms) {
    int64_t deadline = mono_ms() + timeout_ms;
    out->clear();
    std::string line;
    while (from_engine >= 0 || !out_buf.empty()) {
        int64_t left = deadline - mono_ms();
        if (left <= 0) return false;
        if (read_line(&line, (int)left)) {
            *out += line + "\n";
        } else if (from_engine < 0) {
            *out += out_buf;
            // An unfinished last line is added without a newline; the loop ends only once the
            // buffer is empty.
            out_buf.clear();
        }
    }
    drain_stderr();
    return true;
}

// Gives the exit code, or 128 plus the signal number: 137 after SIGKILL (9). -1 means no child or
// a timeout, and then the process keeps running.
int EngineProcess::wait_exit(int timeout_ms) {
    if (pid <= 0) return -1;
    int64_t deadline = mono_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // Once reaped, the number may go to another process, which kill_now must not hit.
            pid = -1;
            drain_stderr();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (mono_ms() >= deadline) return -1;
        // Keep the pipes flowing so the engine never blocks on a full pipe.
        if (from_engine >= 0) {
            pollfd p{from_engine, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buf[4096];
                ssize_t n = read(from_engine, buf, sizeof buf);
                // Kept for a later read_line or read_until_exit.
                if (n > 0) out_buf.append(buf, n);
                else {
                    close(from_engine);
                    from_engine = -1;
                }
            }
        } else {
            wait_for_exit_event(pid, deadline - mono_ms());
        }
        drain_stderr();
    }
}

void EngineProcess::drain_stderr() {
    if (err_engine < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = read(err_engine, buf, sizeof buf);
        if (n > 0) {
            err_text.append(buf, n);
            continue;
        }
        // 0 is the end of the pipe; a negative result, as from an empty pipe, leaves it open for
        // the next call.
        if (n == 0) {
            close(err_engine);
            err_engine = -1;
        }
        break;
    }
}

void EngineProcess::kill_now() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status;
        // Reaps the killed child, which would otherwise remain as a zombie.
        waitpid(pid, &status, 0);
        pid = -1;
    }
}

EngineProcess::~EngineProcess() {
    close_input();
    // Under memcheck the engine is given time to end on the end of its input,
    // so that its log gets the leak check and the error summary.
    if (pid > 0 && under_memcheck()) wait_exit(60000);
    kill_now();
    if (from_engine >= 0) close(from_engine);
    if (err_engine >= 0) close(err_engine);
}

int64_t expect_clean_quit(EngineProcess* engine, std::string* output) {
    engine->send("quit");
    const int64_t t0 = mono_ms();
    const int rc = engine->wait_exit(engine_limit_ms(sanitized() ? 5000 : 1000));
    const int64_t ms = mono_ms() - t0;
    EXPECT_EQ(rc, 0) << "no clean exit within the limit after quit (" << ms << " ms)";
    std::string rest;
    // Output left in the buffer or the pipe outlives the process, so it can be read after the
    // exit.
    engine->read_until_exit(&rest, 1000);
    *output += rest + engine->err_text;
    EXPECT_STREQ(game_ending_word(*output), "") << "printed";
    return ms;
}
