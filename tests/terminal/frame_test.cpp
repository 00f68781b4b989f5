// The frame of a run on a terminal, tried as a hostile environment would:
// a rate file that never ends or never comes, every signal that ends the
// process in every phase of the run. Whatever happens, the run ends, the
// terminal gets its modes and its cursor back, and the parent learns how.
#include "terminal_session.h"
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string rate_file = "Faktor,0.511292\r\n";

void expect_given_back(const terminal_session& s) {
    termios now = s.modes();
    EXPECT_EQ(now.c_lflag, s.modes_at_start().c_lflag);
    EXPECT_EQ(now.c_iflag, s.modes_at_start().c_iflag);
    EXPECT_TRUE(s.cursor_visible());
}

// What faktor.ini is: a FIFO nobody writes, one written a byte at a time
// without end, a link to a device of zeros, or a sparse file far larger
// than can be read in the test's time; NUL bytes are dropped from the
// label, so that its field never ends.
enum class rate_source { silent_fifo, slow_fifo, zeros, sparse };

// The writing end of a FIFO, fed one byte every 50 ms until the run is over.
struct slow_writer {
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit slow_writer(const std::string& fifo)
        : thread([this, fifo] {
              int fd = -1;
              while (!stop && fd < 0) {
                  fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd < 0) usleep(5000);
              }
              while (!stop && write(fd, "x", 1) == 1) usleep(50000);
              if (fd >= 0) close(fd);
          }) {}
    ~slow_writer() {
        stop = true;
        thread.join();
    }
};

struct busy_run {
    temporary_directory dir;
    std::unique_ptr<slow_writer> writer;
    std::unique_ptr<terminal_session> session;

    explicit busy_run(rate_source source) {
        const std::string path = dir.file("faktor.ini");
        if (source == rate_source::zeros) {
            EXPECT_EQ(symlink("/dev/zero", path.c_str()), 0);
        } else if (source == rate_source::sparse) {
            dir.write("faktor.ini", "");
            EXPECT_EQ(truncate(path.c_str(), off_t{64} << 30), 0);
        } else {
            EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        }
        if (source == rate_source::slow_fifo) writer = std::make_unique<slow_writer>(path);
        session_options o;
        o.directory = dir.path;
        session = std::make_unique<terminal_session>(std::vector<std::string>{KURSHIN}, o);
    }
    terminal_session* operator->() { return session.get(); }
};

struct busy_case {
    const char* name;
    rate_source source;
    const char* keys;  // the break: typed, or by SIGINT when empty
};

class break_while_busy : public testing::TestWithParam<busy_case> {};

// The statement reading the rate file never reaches its end; the break
// request still ends the run as a break does, at the start of a line.
TEST_P(break_while_busy, ends_the_run_with_break_and_the_key_prompt) {
    const busy_case& c = GetParam();
    signal(SIGPIPE, SIG_IGN);  // the slow writer outlives its reader
    busy_run run(c.source);
    ASSERT_TRUE(run->wait_for_text("Umrechnung DM in EURO"));
    run->pump(1000);
    ASSERT_FALSE(run->finished());
    if (*c.keys)
        run->type(c.keys);
    else
        run->send_signal(SIGINT);
    ASSERT_TRUE(run->wait_for_text("*Break*", 2000)) << run->screen_text();
    EXPECT_EQ(run->row_text(3), "*Break*");
    ASSERT_TRUE(run->wait_for_text("Hit any key to return to system"));
    run->pump(400);
    run->type("x");
    session_ending end = run->wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 130);
    expect_given_back(*run.session);
}

INSTANTIATE_TEST_SUITE_P(
    all, break_while_busy,
    testing::Values(busy_case{"zeros_ctrl_c", rate_source::zeros, "\x03"},
                    busy_case{"zeros_ctrl_alt_c", rate_source::zeros, "\x1b\x03"},
                    busy_case{"zeros_sigint", rate_source::zeros, ""},
                    busy_case{"sparse_ctrl_c", rate_source::sparse, "\x03"},
                    busy_case{"sparse_sigint", rate_source::sparse, ""},
                    busy_case{"silent_fifo_ctrl_c", rate_source::silent_fifo, "\x03"},
                    busy_case{"silent_fifo_sigint", rate_source::silent_fifo, ""},
                    busy_case{"slow_fifo_ctrl_alt_c", rate_source::slow_fifo, "\x1b\x03"},
                    busy_case{"slow_fifo_sigint", rate_source::slow_fifo, ""}),
    [](const testing::TestParamInfo<busy_case>& i) { return std::string(i.param.name); });

// Keys typed while the rate file is read are kept for the entry, in order.
TEST(break_while_busy_keys, other_keys_typed_meanwhile_wait_for_the_entry) {
    fifo_rate_run run(KURSHIN);
    ASSERT_TRUE(run.banner_shown());
    terminal_session& s = *run.session;
    const std::string& fifo = run.fifo;
    s.type("12\x1b[D\x1b[2~3\r");  // Left, then Ins: 3 goes in before the 2
    s.pump(300);
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, rate_file.data(), rate_file.size()), static_cast<ssize_t>(rate_file.size()));
    close(writer);
    ASSERT_TRUE(s.wait_for_text("DM sind")) << s.screen_text();
    EXPECT_EQ(s.row_text(4), "Bitte Betrag in DM eingeben: 132");
    EXPECT_EQ(s.wait_exit().status, 0);
}

// The run is ending already: the break request answers the key prompt as
// a key would, and the status stays the error's.
TEST(break_at_the_key_prompt, answers_it) {
    temporary_directory dir;
    session_options o;
    o.directory = dir.path;
    terminal_session s({KURSHIN}, o);
    ASSERT_TRUE(s.wait_for_text("Hit any key to return to system"));
    s.pump(400);
    s.send_signal(SIGINT);
    session_ending end = s.wait_exit(2000);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 53);
    expect_given_back(s);
}

// ---- Signals -------------------------------------------------------------------

enum class phase { start_up, entry, key_prompt };

struct signal_case {
    int number;
    phase when;
};

std::string signal_case_name(const testing::TestParamInfo<signal_case>& i) {
    static const char* phases[] = {"start_up", "entry", "key_prompt"};
    const char* abbrev = sigabbrev_np(i.param.number);
    return std::string(abbrev ? abbrev : "RT" + std::to_string(i.param.number - SIGRTMIN)) + "_" +
           phases[static_cast<int>(i.param.when)];
}

class ending_signal : public testing::TestWithParam<signal_case> {};

// Started with a rate file that is still to come, at the amount prompt, or
// at the key prompt after a missing rate file, with the cursor hidden.
TEST_P(ending_signal, gives_the_terminal_back_and_ends_the_process_by_that_signal) {
    const signal_case& c = GetParam();
    temporary_directory dir;
    if (c.when == phase::start_up) {
        ASSERT_EQ(mkfifo(dir.file("faktor.ini").c_str(), 0644), 0);
    }
    if (c.when == phase::entry) dir.write("faktor.ini", rate_file);
    session_options o;
    o.directory = dir.path;
    terminal_session s({KURSHIN}, o);
    const char* waiting_at[] = {"Umrechnung DM in EURO", "Bitte Betrag in DM eingeben:", "Hit any key to return"};
    ASSERT_TRUE(s.wait_for_text(waiting_at[static_cast<int>(c.when)]));
    s.pump(100);
    ASSERT_FALSE(s.finished());
    EXPECT_NE(s.modes().c_lflag, s.modes_at_start().c_lflag) << "the terminal is taken";
    s.send_signal(c.number);
    session_ending end = s.wait_exit();
    ASSERT_TRUE(end.finished);
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, c.number);
    expect_given_back(s);
}

std::vector<signal_case> every_ending_signal_in_every_phase() {
    const int signals[] = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1,
                           SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,    SIGRTMIN, SIGRTMAX};
    std::vector<signal_case> cases;
    for (phase p : {phase::start_up, phase::entry, phase::key_prompt})
        for (int s : signals) cases.push_back({s, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(all, ending_signal, testing::ValuesIn(every_ending_signal_in_every_phase()),
                         signal_case_name);

// A signal ignored when the run starts stays ignored, as nohup expects.
TEST(ignored_signal, stays_ignored) {
    temporary_directory dir;
    dir.write("faktor.ini", rate_file);
    session_options o;
    o.directory = dir.path;
    terminal_session s({"/bin/sh", "-c", "trap '' USR1 TERM; exec \"$0\"", KURSHIN}, o);
    ASSERT_TRUE(s.wait_for_text("Bitte Betrag in DM eingeben:"));
    s.send_signal(SIGUSR1);
    s.send_signal(SIGTERM);
    s.pump(200);
    ASSERT_FALSE(s.finished());
    s.type("100\r");
    ASSERT_TRUE(s.wait_for_text("DM sind"));
    session_ending end = s.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    expect_given_back(s);
}

}  // namespace
