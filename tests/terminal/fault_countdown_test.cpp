// Every system call of a run on a terminal made to fail: call N of each
// kind, for N = 1, 2, ... until the run no longer reaches it, with EINTR and
// with EIO, or followed by a SIGTERM or by a stop (SIGTSTP, then SIGCONT).
// EINTR changes nothing; EIO ends the run as the table in doc/reference.md
// says for that call, or changes nothing where the call has a way around;
// SIGTERM ends the process by SIGTERM, with no moment in which it leaves the
// terminal taken; a stop anywhere, start-up included, changes nothing.
// Whatever the outcome, the
// terminal is given back, or standard error says why it could not be.
#include "terminal_session.h"
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <csignal>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

const char* const strace = "/usr/bin/strace";
const std::string prompt = "Bitte Betrag in DM eingeben:";
const std::string result = " 100 DM sind 51.1292 EURO";
const std::string key_prompt = "Hit any key to return to system";

// The process strace runs: stopped (its state T or t for long), it is
// continued, as a shell's fg would.
void continue_when_stopped(pid_t tracer) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    pid_t traced = -1;
    if (!(children >> traced)) return;
    std::ifstream stat("/proc/" + std::to_string(traced) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end_of_name = all.rfind(')');
    if (end_of_name == std::string::npos || end_of_name + 2 >= all.size()) return;
    const char state = all[end_of_name + 2];
    if (state == 'T' || state == 't') kill(traced, SIGCONT);
}

struct countdown_case {
    const char* call;
    const char* error;       // an errno, or SIGTERM to be delivered after the call
    std::set<int> outcomes;  // the exit statuses allowed; 0 is the normal run
    bool output_may_be_lost = false;  // the refused write was the screen's
    const char* rate_file = "faktor.ini";  // the name the rate file is stored under
};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class terminal_countdown : public testing::TestWithParam<countdown_case> {};

TEST_P(terminal_countdown, every_call_in_turn) {
    const countdown_case& c = GetParam();
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "no strace";
    int runs = 0;
    for (int n = 1; n < 1000; ++n) {
        SCOPED_TRACE(std::string(c.call) + " call " + std::to_string(n) + " fails with " + c.error);
        temporary_directory dir;
        dir.write(c.rate_file, "Faktor,0.511292\r\n");
        session_options o;
        o.directory = dir.path;
        o.stderr_path = dir.file("err");
        const bool stop = std::string(c.error) == "SIGTSTP";
        const bool signal = std::string(c.error) == "SIGTERM" || stop;
        const std::string injection =
            std::string(c.call) + (signal ? ":signal=" : ":error=") + c.error + ":when=" + std::to_string(n);
        terminal_session s({strace, "-qq", "-o", dir.file("trace"), "-e", std::string("trace=") + c.call, "-e",
                            "inject=" + injection, KURSHIN},
                           o);
        auto text_shown = [&](const std::string& text) { return s.screen_text().find(text) != std::string::npos; };
        // After a write the screen refused, the report and the key prompt
        // go to standard error.
        auto key_prompt_shown = [&] {
            return text_shown(key_prompt) || read_file(dir.file("err")).find(key_prompt) != std::string::npos;
        };
        long looks = 0;
        auto until = [&](const std::function<bool()>& done) {
            return s.wait_for([&] {
                if (stop && ++looks % 10 == 0) continue_when_stopped(s.pid());
                return done();
            });
        };
        until([&] { return s.finished() || text_shown(prompt) || key_prompt_shown(); });
        if (!s.finished() && !key_prompt_shown()) {
            s.type("100\r");
            until([&] { return s.finished() || key_prompt_shown() || (stop && text_shown(result)); });
        }
        if (!s.finished()) {
            s.pump(400);  // past the key prompt's delay
            s.type("x");
        }
        if (stop) until([&] { return s.finished(); });
        session_ending end = s.wait_exit();
        // strace marks an injected error so, and an injected signal as one
        // the kernel sent.
        if (read_file(dir.file("trace")).find(signal ? "SI_KERNEL" : "INJECTED") == std::string::npos) break;
        ++runs;
        if (stop) {
            EXPECT_TRUE(end.exited) << "signal " << end.signal;
            EXPECT_EQ(end.status, 0) << s.screen_text() << read_file(dir.file("err"));
        } else if (signal) {
            EXPECT_FALSE(end.exited) << "exit status " << end.status;
            EXPECT_EQ(end.signal, SIGTERM);
        } else {
            ASSERT_TRUE(end.exited) << s.screen_text();
            EXPECT_TRUE(c.outcomes.count(end.status)) << "exit status " << end.status << "\n" << s.screen_text();
        }
        if (end.status == 0 && !c.output_may_be_lost) {
            EXPECT_TRUE(text_shown(result)) << s.screen_text();
        }
        const std::string err = read_file(dir.file("err"));
        if (err.find("could not be restored") != std::string::npos) continue;  // said, as it must be
        termios now = s.modes();
        EXPECT_EQ(now.c_lflag, s.modes_at_start().c_lflag);
        EXPECT_EQ(now.c_iflag, s.modes_at_start().c_iflag);
        EXPECT_TRUE(s.cursor_visible());
        if (end.status == 255) {
            EXPECT_NE(err.find("the terminal cannot be set up"), std::string::npos) << err;
        }
    }
    EXPECT_GT(runs, 0) << "the run never makes this call";
}

std::vector<countdown_case> cases() {
    std::vector<countdown_case> all;
    for (const char* call : {"read", "write", "openat", "getdents64", "newfstatat", "fcntl", "flock", "close",
                             "getcwd", "ioctl", "rt_sigaction", "rt_sigprocmask", "prlimit64", "poll"}) {
        all.push_back({call, "EINTR", {0}});
        all.push_back({call, "SIGTERM", {}});
    }
    // A stop at any call of the terminal's start-up, its questions and the
    // key waits.
    for (const char* call : {"ioctl", "read", "write", "poll"}) all.push_back({call, "SIGTSTP", {0}});
    // A failed read of the rate file or of the keys: 57; of the cursor
    // report: no answer, the run goes on.
    all.push_back({"read", "EIO", {0, 57}});
    // A write the terminal refuses: 57, the report on standard error.
    all.push_back({"write", "EIO", {0, 57}, true});
    all.push_back({"openat", "EIO", {57}});
    all.push_back({"getdents64", "EIO", {57}});
    all.push_back({"newfstatat", "EIO", {0, 57}});
    all.push_back({"fcntl", "EIO", {0, 57}});
    all.push_back({"flock", "EIO", {0}});
    all.push_back({"close", "EIO", {0, 57}});
    all.push_back({"getcwd", "EIO", {68}});
    // The terminal's modes refused at start-up: 255; its key count: 57.
    all.push_back({"ioctl", "EIO", {0, 57, 255}});
    // Refusals a terminal never gives: the first query's makes the run
    // ask again and end with 255 when the answers disagree; a later one
    // ends the run as a terminal fault, or changes nothing.
    for (const char* error : {"EINVAL", "EBADF", "EPERM"}) all.push_back({"ioctl", error, {0, 57, 255}});
    all.push_back({"rt_sigaction", "EIO", {0}});
    all.push_back({"poll", "EIO", {0}});
    // The directory is listed, and the current directory asked for, only
    // when the name as given is missing.
    for (countdown_case& c : all)
        if (std::string(c.call) == "getdents64" || std::string(c.call) == "getcwd") c.rate_file = "FAKTOR.INI";
    return all;
}

INSTANTIATE_TEST_SUITE_P(all, terminal_countdown, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<countdown_case>& i) {
                             return std::string(i.param.call) + "_" + i.param.error;
                         });

}  // namespace
