// Every system call of a run on a terminal made to fail: call N of each
// kind, for N = 1, 2, ... until the run no longer reaches it, with EINTR and
// with EIO, or followed by a SIGTERM or by a stop (SIGTSTP, then SIGCONT).
// EINTR changes nothing; EIO ends the run as the table in doc/reference.md
// says for that call, or changes nothing where the call has a way around;
// SIGTERM ends the process by SIGTERM, with no moment in which it leaves the
// terminal taken; a stop anywhere, start-up included, changes nothing.
// Whatever the outcome, the
// terminal is given back, or standard error says why it could not be.
// The calls are those a clean run under strace makes, by kind: the C
// library may make the same request by another call (fstat or newfstatat,
// open or openat) from one release or architecture to the next.
#include "terminal_session.h"
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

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

// The kinds of call the program makes, each with the calls a C library
// may make it by.
const std::map<std::string, std::vector<std::string>> call_kinds = {
    {"read", {"read", "readv", "pread64"}},
    {"write", {"write", "writev", "pwrite64"}},
    {"open", {"open", "openat", "openat2"}},
    {"getdents", {"getdents", "getdents64"}},
    {"stat", {"fstat", "newfstatat", "statx", "stat", "lstat", "fstat64", "fstatat64", "stat64"}},
    {"fcntl", {"fcntl", "fcntl64"}},
    {"flock", {"flock"}},
    {"close", {"close"}},
    {"getcwd", {"getcwd"}},
    {"ioctl", {"ioctl"}},
    {"sigaction", {"rt_sigaction", "sigaction"}},
    {"sigprocmask", {"rt_sigprocmask", "sigprocmask"}},
    {"rlimit", {"prlimit64", "getrlimit", "ugetrlimit", "setrlimit"}},
    {"poll", {"poll", "ppoll"}},
};

// Not counted down: the C library's start-up, its memory and the end,
// which are not the program's to mend, and the calls that cannot fail.
const std::set<std::string> uncounted_calls = {
    "execve",          "brk",  "mmap",     "munmap",     "mremap",    "mprotect", "madvise", "arch_prctl",
    "set_tid_address", "rseq", "readlink", "readlinkat", "getrandom", "exit_group", "set_robust_list",
    "getpgrp",         "getpid",
};

struct countdown_case {
    const char* kind;  // of call_kinds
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

// Answers the run as a user would: the amount at the prompt, a key at the
// key prompt; a stopped run (stop) is continued as a shell's fg would.
session_ending answer(terminal_session& s, const temporary_directory& dir, bool stop) {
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
    return s.wait_exit();
}

// The calls a clean run makes with the rate file stored under that name.
const std::set<std::string>& calls_made(const char* rate_file) {
    static std::map<std::string, std::set<std::string>> made;
    auto found = made.find(rate_file);
    if (found != made.end()) return found->second;
    temporary_directory dir;
    dir.write(rate_file, "Faktor,0.511292\r\n");
    session_options o;
    o.directory = dir.path;
    o.stderr_path = dir.file("err");
    terminal_session s({strace, "-qq", "-o", dir.file("trace"), KURSHIN}, o);
    const session_ending end = answer(s, dir, false);
    EXPECT_TRUE(end.exited && end.status == 0) << s.screen_text() << read_file(dir.file("err"));
    std::set<std::string>& calls = made[rate_file];
    std::istringstream trace(read_file(dir.file("trace")));
    std::string line;
    while (std::getline(trace, line)) {
        const size_t name_end = line.find('(');
        if (name_end != std::string::npos && name_end > 0 && line[0] >= 'a' && line[0] <= 'z')
            calls.insert(line.substr(0, name_end));
    }
    return calls;
}

class terminal_countdown : public testing::TestWithParam<countdown_case> {};

TEST_P(terminal_countdown, every_call_in_turn) {
    const countdown_case& c = GetParam();
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "no strace";
    const std::set<std::string>& made = calls_made(c.rate_file);
    int runs = 0;
    for (const std::string& call : call_kinds.at(c.kind)) {
        if (!made.count(call)) continue;
        for (int n = 1; n < 1000; ++n) {
            SCOPED_TRACE(call + " call " + std::to_string(n) + " fails with " + c.error);
            temporary_directory dir;
            dir.write(c.rate_file, "Faktor,0.511292\r\n");
            session_options o;
            o.directory = dir.path;
            o.stderr_path = dir.file("err");
            const bool stop = std::string(c.error) == "SIGTSTP";
            const bool signal = std::string(c.error) == "SIGTERM" || stop;
            const std::string injection = call + (signal ? ":signal=" : ":error=") + c.error + ":when=" + std::to_string(n);
            terminal_session s({strace, "-qq", "-o", dir.file("trace"), "-e", "trace=" + call, "-e",
                                "inject=" + injection, KURSHIN},
                               o);
            session_ending end = answer(s, dir, stop);
            // strace marks an injected error so, and an injected signal as
            // one the kernel sent.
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
                EXPECT_NE(s.screen_text().find(result), std::string::npos) << s.screen_text();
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
    }
    EXPECT_GT(runs, 0) << "the run never makes a call of this kind";
}

// Every call a clean run makes is of a kind counted down, or of those left
// out on purpose: a call a new C library makes instead is not missed.
TEST(terminal_countdown_calls, each_of_a_kind_counted_down) {
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "no strace";
    std::set<std::string> known = uncounted_calls;
    for (const auto& kind : call_kinds) known.insert(kind.second.begin(), kind.second.end());
    for (const char* rate_file : {"faktor.ini", "FAKTOR.INI"}) {
        for (const std::string& call : calls_made(rate_file))
            EXPECT_TRUE(known.count(call)) << call << ", with the rate file " << rate_file;
    }
}

std::vector<countdown_case> cases() {
    std::vector<countdown_case> all;
    for (const auto& kind : call_kinds) {
        all.push_back({kind.first.c_str(), "EINTR", {0}});
        all.push_back({kind.first.c_str(), "SIGTERM", {}});
    }
    // A stop at any call of the terminal's start-up, its questions and the
    // key waits.
    for (const char* call : {"ioctl", "read", "write", "poll"}) all.push_back({call, "SIGTSTP", {0}});
    // A failed read of the rate file or of the keys: 57; of the cursor
    // report: no answer, the run goes on.
    all.push_back({"read", "EIO", {0, 57}});
    // A write the terminal refuses: 57, the report on standard error.
    all.push_back({"write", "EIO", {0, 57}, true});
    all.push_back({"open", "EIO", {57}});
    all.push_back({"getdents", "EIO", {57}});
    all.push_back({"stat", "EIO", {0, 57}});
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
    all.push_back({"sigaction", "EIO", {0}});
    all.push_back({"poll", "EIO", {0}});
    // The directory is listed, and the current directory asked for, only
    // when the name as given is missing.
    for (countdown_case& c : all)
        if (std::string(c.kind) == "getdents" || std::string(c.kind) == "getcwd") c.rate_file = "FAKTOR.INI";
    return all;
}

INSTANTIATE_TEST_SUITE_P(all, terminal_countdown, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<countdown_case>& i) {
                             return std::string(i.param.kind) + "_" + i.param.error;
                         });

}  // namespace
