// Complete runs of both programs with redirected standard input and output,
// each in a fresh directory of its own.
#include <gtest/gtest.h>
#include "scratch_files.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using scratch::read_file;
using scratch::temp_dir;
using scratch::write_file;

const char* const kurshin = KURSHIN_PATH;
const char* const kursher = KURSHER_PATH;

enum class standard_output { file, dev_full, closed };

struct setup {
    const char* program = kurshin;
    std::optional<std::string> rate_file;  // bytes of faktor.ini; none: no file
    std::string input;
    std::vector<std::string> environment;
    standard_output output = standard_output::file;
    rlim_t stack_limit = 0;  // 0: inherited
    std::vector<std::string> wrapper;  // started through this command, e.g. strace
    std::vector<std::string> arguments;  // after the program's name
};

struct outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
};

// The rate file gets an old modification time, so that any write to it
// shows even within the clock's resolution.
void age(const fs::path& p) {
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

timespec modification_time(const fs::path& p) {
    struct stat st{};
    stat(p.c_str(), &st);
    return st.st_mtim;
}

// Starts the program in `dir`; `before_wait` runs in the parent while it runs.
template <typename Meanwhile>
outcome run_in(const fs::path& dir, const setup& s, Meanwhile before_wait) {
    write_file(dir / "input", s.input);
    std::vector<std::string> env = s.environment;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = s.wrapper;
    command.push_back(s.program);
    command.insert(command.end(), s.arguments.begin(), s.arguments.end());
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int in = open("input", O_RDONLY);
        int out = s.output == standard_output::dev_full ? open("/dev/full", O_WRONLY)
                                                          : open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (in > 2) close(in);
        if (out > 2) close(out);
        if (err > 2) close(err);
        if (s.output == standard_output::closed) close(1);
        if (s.stack_limit) {
            rlimit r{s.stack_limit, s.stack_limit};
            setrlimit(RLIMIT_STACK, &r);
        }
        signal(SIGINT, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(121);
    }
    before_wait(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome o;
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    if (fs::exists(dir / "stdout")) o.out = read_file(dir / "stdout");
    o.err = read_file(dir / "stderr");
    return o;
}

outcome run(const setup& s) {
    temp_dir dir;
    fs::path rate = dir.path / "faktor.ini";
    if (s.rate_file) {
        write_file(rate, *s.rate_file);
        age(rate);
    }
    timespec before = modification_time(rate);
    outcome o = run_in(dir.path, s, [](pid_t) {});
    if (s.rate_file) {
        EXPECT_EQ(read_file(rate), *s.rate_file) << "the rate file was changed";
        timespec after = modification_time(rate);
        EXPECT_TRUE(after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec) << "the rate file was touched";
    } else {
        EXPECT_FALSE(fs::exists(rate)) << "a rate file was created";
    }
    return o;
}

// Replaces every address of an error report by XXXX:XXXX after checking
// its form; returns the addresses found.
std::vector<std::string> mask_addresses(std::string& text) {
    static const std::regex form("[0-9A-F]{4}:[0-9A-F]{4}");
    static const std::string marker = " at address ";
    std::vector<std::string> found;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        size_t start = at + marker.size();
        std::string address = text.substr(start, 9);
        EXPECT_TRUE(std::regex_match(address, form)) << "address " << address;
        found.push_back(address);
        text.replace(start, 9, "XXXX:XXXX");
    }
    return found;
}

struct texts {
    const char* module;
    const char* banner;
    const char* prompt;
    const char* amount_unit;
    const char* result_unit;
};
const texts dm_to_euro{"KURSHIN", "Umrechnung DM in EURO", "Bitte Betrag in DM eingeben: ", "DM sind", "EURO"};
const texts euro_to_dm{"KURSHER", "Umrechnung EURO in DM", "Bitte Betrag in EURO eingeben: ", "EURO sind", "DM"};
const texts& texts_of(const char* program) { return program == kurshin ? dm_to_euro : euro_to_dm; }

std::string head(const char* program) { return std::string("\r\n") + texts_of(program).banner + "\r\n"; }

std::string report(const char* program, const std::string& message) {
    return "\r\n" + message + " in line No line number in module " + texts_of(program).module +
           "  at address XXXX:XXXX\r\n";
}

std::string refusal(const char* program, const std::string& rate_item) {
    return head(program) + "\r\nUmrechnungsfaktor (" + rate_item + ") stimmt nicht !!!\r\n";
}

// Up to the entry: the prompt and the entered text, as redirected output
// holds them.
std::string entered(const char* program, const std::string& typed) {
    return head(program) + "\r\n" + texts_of(program).prompt + typed + "\r\n";
}

std::string converted(const char* program, const std::string& typed, const std::string& amount,
                      const std::string& result) {
    const texts& t = texts_of(program);
    return entered(program, typed) + "\r\n" + amount + " " + t.amount_unit + result + " " + t.result_unit +
           "\r\n\r\n";
}

std::string rate_file(const std::string& rate) { return "Faktor," + rate + "\r\n"; }

struct transcript_case {
    const char* name;
    const char* program;
    std::optional<std::string> rate;  // the rate field; none: no rate file
    std::string input;
    std::string expected;
    int status;  // 0 converted, 1 refused, else the error number
};

TEST(Transcripts, CompleteRunsWriteExactBytes) {
    const transcript_case cases[] = {
        {"worked run, DM to EURO", kurshin, "0.511292", "100\r\n",
         converted(kurshin, "100", " 100", " 51.1292"), 0},
        {"worked run, EURO to DM", kursher, "0.511292", "100\r\n",
         converted(kursher, "100", " 100", " 195.583"), 0},
        {"0.1 refused", kurshin, "0.1", "100\r\n", refusal(kurshin, " .1 "), 1},
        {"next single above 0.1 accepted", kurshin, "0.10000001", "100\r\n",
         converted(kurshin, "100", " 100", " 10"), 0},
        {"2 accepted", kursher, "2", "3\r\n", converted(kursher, "3", " 3", " 1.5"), 0},
        {"next single above 2 refused, shown as 2", kurshin, "2.0000002", "", refusal(kurshin, " 2 "), 1},
        {"0 accepted, DM to EURO", kurshin, "0", "5\r\n", converted(kurshin, "5", " 5", " 0"), 0},
        {"negative amount times rate 0 shows 0", kurshin, "0", "-5\r\n", converted(kurshin, "-5", "-5", " 0"), 0},
        {"negative rate refused", kursher, "-3", "", refusal(kursher, "-3 "), 1},
        {"result below the normal range is no error", kurshin, "0.5", "1E-45\r\n",
         converted(kurshin, "1E-45", " 1.401298E-45", " 0"), 0},
        {"product too large", kurshin, "2", "3E+38\r\n", entered(kurshin, "3E+38") + report(kurshin, "Overflow"), 6},
        {"product rounding down to the largest single", kurshin, "1.001", "3.399424E38\r\n",
         converted(kurshin, "3.399424E38", " 3.399424E+38", " 3.402823E+38"), 0},
        {"division by rate 0", kursher, "0", "5\r\n", entered(kursher, "5") + report(kursher, "Division by zero"), 11},
        {"zero divided by rate 0", kursher, "0", "0\r\n", entered(kursher, "0") + report(kursher, "Overflow"), 6},
        {"quotient too large", kursher, "0.11", "1E+38\r\n",
         entered(kursher, "1E+38") + report(kursher, "Overflow"), 6},
        {"no rate file", kurshin, std::nullopt, "100\r\n", head(kurshin) + report(kurshin, "File not found"), 53},
    };
    for (const transcript_case& c : cases) {
        SCOPED_TRACE(c.name);
        setup s;
        s.program = c.program;
        if (c.rate) s.rate_file = rate_file(*c.rate);
        s.input = c.input;
        outcome o = run(s);
        mask_addresses(o.out);
        EXPECT_EQ(o.out, c.expected);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, c.status);
    }
}

// Exactly one argument, --help or --version, is answered on standard output
// before anything else happens: no rate file is looked for, no input read,
// nothing else written. Every other command line is ignored.
TEST(CommandLine, HelpAndVersionAloneAreAnsweredAndOtherArgumentsIgnored) {
    const std::string usage_end =
        "A sample rate file is examples/faktor.ini in the documentation folder\n"
        "(/usr/share/doc/kurs for the package). --help shows this text, --version\n"
        "the version; other arguments are ignored. More: man kurshin\n";
    const std::string kurshin_help =
        "Usage: kurshin\n"
        "Converts an amount of DM into EURO at the rate kept in the file faktor.ini\n"
        "of the current directory: asks for the amount and writes the result.\n" + usage_end;
    const std::string kursher_help =
        "Usage: kursher\n"
        "Converts an amount of EURO into DM at the rate kept in the file faktor.ini\n"
        "of the current directory: asks for the amount and writes the result.\n" + usage_end;
    const std::string version = " (kurs) " PROJECT_VERSION_TEXT "\n";
    struct answer_case {
        const char* program;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const answer_case answers[] = {
        {kurshin, {"--help"}, kurshin_help},
        {kursher, {"--help"}, kursher_help},
        {kurshin, {"--version"}, "kurshin" + version},
        {kursher, {"--version"}, "kursher" + version},
    };
    for (const answer_case& c : answers) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
        temp_dir dir;
        setup s;
        s.program = c.program;
        s.arguments = c.arguments;
        s.input = "100\r";
        outcome o = run_in(dir.path, s, [](pid_t) {});
        EXPECT_EQ(o.out, c.expected);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir.path)) files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"input", "stderr", "stdout"}));
        // A standard output that takes nothing: status 1, nothing said.
        s.output = standard_output::dev_full;
        o = run_in(dir.path, s, [](pid_t) {});
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 1);
    }
    const std::vector<std::string> ignored[] = {
        {"--help", "--version"}, {"--version", "x"}, {"x", "--help"}, {"-h"}, {"-V"}, {"--HELP"},
        {"--help="}, {"--versio"}, {"help"}, {""},
    };
    for (const auto& arguments : ignored) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        setup s;
        s.arguments = arguments;
        s.rate_file = rate_file("0.511292");
        s.input = "100\r\n";
        outcome o = run(s);
        EXPECT_EQ(o.out, converted(kurshin, "100", " 100", " 51.1292"));
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
    }
}

TEST(Transcripts, ErrorAddressNamesThePlaceStably) {
    setup missing;
    setup overflow;
    overflow.rate_file = rate_file("2");
    overflow.input = "3E+38\r\n";
    outcome first = run(missing), again = run(missing), other = run(overflow);
    std::vector<std::string> a = mask_addresses(first.out), b = mask_addresses(again.out),
                             c = mask_addresses(other.out);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(a[0].substr(5), b[0].substr(5)) << "same failure, same place";
    EXPECT_NE(a[0].substr(5), c[0].substr(5)) << "open and conversion fail at different places";
}

TEST(Frame, No87ValueComesFirst) {
    struct no87_case {
        const char* variable;
        std::string first;
    } cases[] = {
        {"NO87=  Kein Koprozessor", "Kein Koprozessor\r\n"},
        {"NO87=   ", ""},
        {"NO87=", ""},
    };
    for (const no87_case& c : cases) {
        SCOPED_TRACE(c.variable);
        setup s;
        s.rate_file = rate_file("0.1");
        s.environment = {c.variable};
        outcome o = run(s);
        EXPECT_EQ(o.out, c.first + refusal(kurshin, " .1 "));
        EXPECT_EQ(o.status, 1);
    }
}

// A write that standard output refuses ends the run with "Device I/O
// error"; the report, which standard output cannot take, goes to standard
// error whole.
TEST(Frame, RefusedStandardOutputEndsTheRunWithReportOnStandardError) {
    for (standard_output kind : {standard_output::dev_full, standard_output::closed}) {
        SCOPED_TRACE(kind == standard_output::closed ? "closed" : "/dev/full");
        setup s;
        s.rate_file = rate_file("0.511292");
        s.input = "100\r\n";
        s.output = kind;
        outcome o = run(s);
        mask_addresses(o.err);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, report(kurshin, "Device I/O error"));
        EXPECT_EQ(o.status, 57);
    }
}

const char* const strace = "/usr/bin/strace";

// Faults made by the system on purpose: a close that fails while the ending
// closes the rate file.
TEST(Frame, FailingCloseAtTheEndingIsReported) {
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "no strace";
    setup s;
    s.rate_file = "Faktor";
    s.input = "100\r\n";
    s.wrapper = {strace, "-o", "/dev/null", "-e", "inject=close:error=EIO"};
    outcome o = run(s);
    mask_addresses(o.out);
    EXPECT_EQ(o.out, head(kurshin) + report(kurshin, "Input past end of file") + report(kurshin, "Device I/O error"));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 57) << "the last error";
}

// Output goes out when the run waits and when it ends, one write each: with
// the amount from a file the whole run is one write; from a pipe, what
// comes before the wait for the amount (the prompt included) and the rest.
// Refusing write N, or shortening it, leaves exactly the writes before it
// in the output and ends the run with "Device I/O error" on standard error;
// a fault injected into the write after the last finds none to refuse.
TEST(Frame, RefusedOrShortWriteEndsTheRunAfterTheWritesBefore) {
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "no strace";
    const std::string whole = converted(kurshin, "100", " 100", " 51.1292");
    const std::string prompt = "Bitte Betrag in DM eingeben: ";
    const size_t wait = whole.find(prompt) + prompt.size();
    struct source_case {
        const char* name;
        const char* feed;  // how standard input reaches the program
        std::vector<std::string> writes;
    } sources[] = {
        {"file", "", {whole}},
        {"pipe", "cat | ", {whole.substr(0, wait), whole.substr(wait)}},
    };
    for (const source_case& source : sources) {
        std::string before;
        for (size_t n = 1; n <= source.writes.size() + 1; ++n) {
            const bool refused = n <= source.writes.size();
            // A shortened write is skipped by the injection: it writes nothing and reports one byte.
            for (const char* fault : {"error=ENOSPC", "retval=1"}) {
                SCOPED_TRACE(std::string(source.name) + ": write " + std::to_string(n) + " " + fault);
                setup s;
                s.rate_file = rate_file("0.511292");
                s.input = "100\r\n";
                s.wrapper = {"/bin/sh", "-c",
                             std::string(source.feed) + "exec " + strace + " -o /dev/null -e inject=write:" + fault +
                                 ":when=" + std::to_string(n) + " \"$0\""};
                outcome o = run(s);
                mask_addresses(o.err);
                EXPECT_EQ(o.out, before);
                EXPECT_EQ(o.err, refused ? report(kurshin, "Device I/O error") : "");
                EXPECT_EQ(o.status, refused ? 57 : 0);
            }
            if (refused) before += source.writes[n - 1];
        }
        EXPECT_EQ(before, whole) << "the writes make up the whole run";
    }
}

// A signal that ends the process finds the output held written first. One
// that comes while output is held (as the rate file is opened): a fault has
// a handler that writes it out and ends the run at once; another waits
// until the output is out. One that comes while the run waits for the
// amount from a pipe finds everything before the wait out, and ends the
// wait.
TEST(Frame, EndingSignalFindsTheOutputHeldWritten) {
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "no strace";
    const std::string whole = converted(kurshin, "100", " 100", " 51.1292");
    struct signal_case {
        int number;
        std::string out;
    } cases[] = {{SIGSEGV, head(kurshin)}, {SIGABRT, head(kurshin)}, {SIGTERM, whole}, {SIGUSR1, whole}};
    for (const signal_case& c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.number));
        setup s;
        s.rate_file = rate_file("0.511292");
        s.input = "100\r\n";
        s.wrapper = {strace, "-o", "/dev/null", "-e",
                     "inject=openat:signal=" + std::string("SIG") + sigabbrev_np(c.number)};
        outcome o = run(s);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.signal, c.number);
    }
    temp_dir dir;
    write_file(dir.path / "faktor.ini", rate_file("0.511292"));
    setup s;
    s.wrapper = {"/bin/sh", "-c", "sleep 3 | exec \"$0\""};
    const std::string before_wait = head(kurshin) + "\r\nBitte Betrag in DM eingeben: ";
    outcome o = run_in(dir.path, s, [&](pid_t pid) {
        for (int i = 0; i < 200 && read_file(dir.path / "stdout") != before_wait; ++i) usleep(10000);
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(o.out, before_wait);
    EXPECT_EQ(o.signal, SIGTERM);
}

// The input after the entry stays where it was for whoever reads next: a
// file keeps its position just after the Enter, a pipe its unread bytes.
TEST(Frame, InputAfterTheEntryIsLeftForWhoeverReadsNext) {
    const std::string rest = "REST\n" + std::string(1000, 'x') + "\n";
    for (const char* shape : {"\"$0\"; cat", "cat | { \"$0\"; cat; }"}) {
        setup s;
        s.rate_file = rate_file("0.511292");
        s.input = "100\r" + rest;
        s.wrapper = {"/bin/sh", "-c", shape};
        outcome o = run(s);
        EXPECT_EQ(o.out, converted(kurshin, "100", " 100", " 51.1292") + rest) << shape;
        EXPECT_EQ(o.status, 0) << shape;
    }
}

TEST(Frame, StackTooSmallIsAStartUpFault) {
    // Under 64 KiB in whole pages: the fault; 64 KiB: the run.
    for (const rlim_t kib : {32, 60, 64}) {
        setup s;
        s.rate_file = rate_file("0.511292");
        s.input = "100\r";
        s.stack_limit = kib * 1024;
        outcome o = run(s);
        if (kib < 64) {
            EXPECT_EQ(o.out, "\r\nrun-time error R6000\r\n- stack overflow\r\n") << kib << " KiB";
            EXPECT_EQ(o.status, 255) << kib << " KiB";
        } else {
            EXPECT_EQ(o.out, converted(kurshin, "100", " 100", " 51.1292")) << kib << " KiB";
            EXPECT_EQ(o.status, 0) << kib << " KiB";
        }
    }
}

// Limits so small that the C library's start-up could not run: the
// programs ask them at their first instruction. With a stack limit of a
// few KiB the kernel itself often cannot lay out the arguments (execve
// fails after the point of no return: SIGSEGV before any instruction), so
// the run is traced: once execve has succeeded, the end is the fault, never
// a crash. An address space that holds the image but not the library's
// start-up is the start-up failure "Out of memory".
TEST(Frame, LimitsTooSmallForTheLibraryAreStartUpFaults) {
    if (access("/usr/bin/strace", X_OK) != 0 || access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "no strace or prlimit";
    struct limit_case {
        const char* limit;
        const char* text;
        int runs;
    } cases[] = {
        {"--stack=4096", "\r\nrun-time error R6000\r\n- stack overflow\r\n", 20},
        {"--stack=8192", "\r\nrun-time error R6000\r\n- stack overflow\r\n", 20},
        {"--stack=16384", "\r\nrun-time error R6000\r\n- stack overflow\r\n", 3},
        {"--as=1024000", "\r\nOut of memory\r\n", 3},
        {"--as=2000000", "\r\nOut of memory\r\n", 1},
    };
    for (const limit_case& c : cases) {
        int started = 0;
        for (int i = 0; i < c.runs; ++i) {
            SCOPED_TRACE(std::string(c.limit) + " run " + std::to_string(i));
            temp_dir trace_dir;
            const std::string trace = (trace_dir.path / "trace").string();
            setup s;
            s.rate_file = rate_file("0.511292");
            s.input = "100\r";
            s.wrapper = {"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=execve", "/usr/bin/prlimit", c.limit};
            outcome o = run(s);
            const std::string t = read_file(trace);
            if (t.find(std::string(kurshin) + "\", [") == std::string::npos) ADD_FAILURE() << t;
            if (t.find("= -1 EFAULT") != std::string::npos) continue;  // the kernel's, before the program
            ++started;
            EXPECT_EQ(o.out, c.text);
            EXPECT_EQ(o.status, 255) << t;
            EXPECT_EQ(t.find("killed by"), std::string::npos) << t;
        }
        EXPECT_GT(started, 0) << c.limit << ": never started";
    }
    setup s;
    s.rate_file = rate_file("0.511292");
    s.input = "100\r";
    s.wrapper = {"/usr/bin/prlimit", "--as=2097152"};
    outcome o = run(s);
    EXPECT_EQ(o.out, converted(kurshin, "100", " 100", " 51.1292"));
    EXPECT_EQ(o.status, 0);
}

// The writing end of a FIFO, once a reader has opened it; -1 when none did in time.
int open_when_read(const fs::path& fifo, std::chrono::seconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// An interrupt while the rate file is still being delivered ends the read
// that waits for the rest: "*Break*" at the start of a line, status 130.
TEST(Frame, InterruptDuringSlowRateFileBreaksTheWaitingRead) {
    temp_dir dir;
    fs::path fifo = dir.path / "faktor.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    setup s;
    s.input = "100\r\n";
    int fd = -1;
    outcome o = run_in(dir.path, s, [&](pid_t pid) {
        fd = open_when_read(fifo, std::chrono::seconds(20));
        ASSERT_GE(fd, 0) << "the program never opened the rate file";
        ASSERT_EQ(write(fd, "Faktor,0.5", 10), 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGINT);
    });
    if (fd >= 0) close(fd);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.out, head(kurshin) + "*Break*");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 130);
}
}  // namespace
