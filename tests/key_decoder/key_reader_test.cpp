// The keyboard reader on a real pseudo-terminal: the test types on the
// master side, the reader reads the slave side.
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "keys/key_decoder.h"
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"
#include "text_console/keyboard.h"
#include "text_console/signals.h"
#include "text_console/terminal.h"

namespace {

// One pseudo-terminal for the whole run, its keyboard and its screen:
// standard input is the slave side, standard output is left alone. The
// test types on the master side and plays the terminal's part there,
// answering the questions the text console asks it.
class KeyReader : public testing::Test {
protected:
    static inline int master = -1;

    // Once a process, as a run starts its terminal once; given back at
    // the exit, as in a run.
    static void SetUpTestSuite() {
        if (master >= 0) return;
        // The reader takes the controlling terminal as its screen: give up
        // the one the tests were started from, so that it finds this one.
        const int started_from = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (started_from >= 0) {
            // A session leader would hang up its own foreground group.
            const bool leader = getsid(0) == getpid();
            if (leader) signal(SIGHUP, SIG_IGN);
            ioctl(started_from, TIOCNOTTY);
            if (leader) signal(SIGHUP, SIG_DFL);
            close(started_from);
        }
        setenv("TERM", "linux", 1);  // the Linux console, whose Pause key (CSI P) the tests press
        unsetenv("TMUX");            // no multiplexer, which would hold a lone Esc
        unsetenv("STY");

        // Standard input closed (a run with none): held, so that the master
        // does not take its place.
        if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
            ASSERT_EQ(open("/dev/null", O_RDONLY), STDIN_FILENO);
        }
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios modes{};
        tcgetattr(slave, &modes);
        cfmakeraw(&modes);  // so that the answer below is not held as a line
        modes.c_cc[VERASE] = 0x7F;
        tcsetattr(slave, TCSANOW, &modes);
        ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
        close(slave);
        // The answer to where the cursor is, ahead of the question: the
        // start-up asks, then reads what the terminal sent.
        type("\x1b[1;1R");
        screen_facts facts{};
        ASSERT_TRUE(terminal_start(true, false, facts));
        ASSERT_EQ(facts.cursor_row, 1) << "the start-up took the terminal's answer";
        ASSERT_EQ(readable(), 0);
    }

    void SetUp() override {
        ASSERT_GE(master, 0);
        drain_screen();
        termios modes{};
        tcgetattr(STDIN_FILENO, &modes);
        modes.c_cc[VERASE] = 0x7F;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        discard_typed_ahead();  // forgets what an earlier test left, and the erase character is read again
        take_break_request();
        take_pause_request();
        take_printer_echo_toggle();
    }

    // Returns once the bytes can be read on the reader's side: the terminal
    // passes them on a moment after the write.
    static void type(std::string_view bytes) {
        const int before = readable();
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        for (int i = 0; i < 10000 && readable() < before + static_cast<int>(bytes.size()); ++i) usleep(1000);
        ASSERT_GE(readable(), before + static_cast<int>(bytes.size()));
    }
    static int readable() {
        int n = 0;
        ioctl(STDIN_FILENO, FIONREAD, &n);
        return n;
    }
    // What the text console wrote to its screen (its questions, what it
    // gives back at a stop): read and dropped, so that it never fills up.
    static void drain_screen() {
        char bytes[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(master, bytes, sizeof bytes) > 0) {
        }
    }
};

void expect_key(const key& k, key_action action, uint8_t character = 0) {
    EXPECT_EQ(static_cast<int>(k.action), static_cast<int>(action));
    if (action == key_action::character || action == key_action::function_key) {
        EXPECT_EQ(k.character, character);
    }
}

TEST_F(KeyReader, KeysComeInTheOrderTyped) {
    // Typed just before the terminal's answer to where its cursor is, asked
    // again after a resize: the first key.
    type("a\x1b[3;4R");
    screen_facts facts{};
    terminal_follow_resize(facts);
    EXPECT_EQ(facts.cursor_row, 3);
    EXPECT_EQ(facts.cursor_column, 4);
    type("b\x1b[D\x1bOP\xc3\xa4");
    EXPECT_TRUE(key_waiting());
    expect_key(read_key(), key_action::character, 'a');
    expect_key(read_key(), key_action::character, 'b');
    expect_key(read_key(), key_action::left);
    expect_key(read_key(), key_action::function_key, 1);
    expect_key(read_key(), key_action::character, 0x84);
    EXPECT_FALSE(key_waiting());
}

// Far more than the queue holds at once: the rest waits in the terminal.
TEST_F(KeyReader, LongTypeAheadLosesNothing) {
    std::string typed;
    for (int i = 0; i < 1500; ++i) typed += static_cast<char>('!' + i % 90);
    type(typed);
    collect_typed_ahead();
    for (char c : typed) expect_key(read_key(), key_action::character, static_cast<uint8_t>(c));
    EXPECT_FALSE(key_waiting());
}

TEST_F(KeyReader, CtrlCIsTheBreakRequestOnlyWhileAStatementRuns) {
    type("1\x03");
    collect_typed_ahead();
    EXPECT_TRUE(take_break_request());
    expect_key(read_key(), key_action::character, '1');
    EXPECT_FALSE(key_waiting());
    type("\x03");
    expect_key(read_key(), key_action::break_key);
    EXPECT_FALSE(break_request_pending());
    // Ctrl+Alt+C is the break request even while keys are wanted.
    type("\x1b\x03");
    EXPECT_THROW(read_key(), break_requested);
}

TEST_F(KeyReader, RequestsAreNotedAndOnlyThePrinterKeyIsQueued) {
    type("\x1b\x10x\x1b\x13\x1b[P");  // the second pause key, during the first, does nothing
    collect_typed_ahead();
    EXPECT_TRUE(take_pause_request());
    EXPECT_TRUE(take_printer_echo_toggle());
    expect_key(read_key(), key_action::beep);
    expect_key(read_key(), key_action::character, 'x');
    EXPECT_FALSE(key_waiting());
}

// The keys before a pause wait behind it; Ins does not end it, the next
// other key does and is seen by nobody.
TEST_F(KeyReader, PauseIsEndedByAKeyTypedAfterIt) {
    type("ab\x1b\x13");
    collect_typed_ahead();
    EXPECT_TRUE(take_pause_request());
    EXPECT_FALSE(key_waiting());
    type("\x1b[2~");
    collect_typed_ahead();
    EXPECT_FALSE(key_waiting());
    type("xc");
    expect_key(read_key(), key_action::character, 'a');
    expect_key(read_key(), key_action::character, 'b');
    expect_key(read_key(), key_action::character, 'c');
    EXPECT_FALSE(key_waiting());
}

// However many keys fill the queue ahead of the pause, the next key is read
// and ends it; the keys before come after, in order, none lost.
TEST_F(KeyReader, PauseBehindAFullQueueIsEndedByTheNextKey) {
    const int pasted = 600;
    const int queue_room_at_least = 256;
    type(std::string(pasted, '9') + "\x1b\x13");
    int nines = 0;
    auto take_nines = [&] {
        while (key_waiting()) {
            const key k = read_key();
            ASSERT_EQ(k.character, '9') << "after " << nines;
            ++nines;
        }
    };
    take_nines();  // up to the pause key, read once the queue has room: those behind wait
    EXPECT_TRUE(take_pause_request());
    EXPECT_LT(nines, pasted - queue_room_at_least);
    type("x");
    take_nines();
    EXPECT_EQ(nines, pasted);
}

// What the stop handler takes from the terminal, before it goes back to
// the shell, comes first after the stop, before what is typed later. The
// reader is a child in a process group of its own, stopped by Ctrl+Z's
// signal; the test looks at the terminal while it is stopped, types, and
// continues it. Continued, it asks where the cursor now is.
TEST_F(KeyReader, KeysTakenAtAStopComeFirstAfterIt) {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    type("12\x1b[1;");
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        setpgid(0, 0);  // a group whose parent is in another: its stop is not discarded
        install_terminal_signal_handlers();
        raise(SIGTSTP);
        // Each key as its action and character, for the test to judge.
        std::string keys;
        auto note = [&](const key& k) {
            keys += static_cast<char>(k.action);
            keys += static_cast<char>(k.character);
        };
        note(read_key());  // the stop may have moved the screen: a resize first
        screen_facts facts{};
        terminal_follow_resize(facts);
        for (int i = 0; i < 4; ++i) note(read_key());
        keys += key_waiting() ? 'w' : '-';
        std::_Exit(write(report[1], keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()) ? 0 : 1);
    }
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, WUNTRACED), reader);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(readable(), 0) << "nothing left for the shell";
    type("5D3\x1b[5;1R");  // and the answer to where the cursor is
    kill(reader, SIGCONT);
    std::string keys;
    char bytes[64];
    pollfd p{report[0], POLLIN, 0};
    for (ssize_t n = 1; n > 0 && poll(&p, 1, 30000) > 0;) {
        n = read(report[0], bytes, sizeof bytes);
        if (n > 0) keys.append(bytes, static_cast<size_t>(n));
    }
    close(report[0]);
    kill(reader, SIGKILL);  // only if it hangs
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    ASSERT_EQ(keys.size(), 11u) << "the reader hung or failed";
    auto got = [&](int i) { return key{static_cast<key_action>(keys[2 * i]), static_cast<uint8_t>(keys[2 * i + 1])}; };
    expect_key(got(0), key_action::screen_resized);
    expect_key(got(1), key_action::character, '1');
    expect_key(got(2), key_action::character, '2');
    expect_key(got(3), key_action::word_left);
    expect_key(got(4), key_action::character, '3');
    EXPECT_EQ(keys[10], '-') << "no key waiting after them";
}

TEST_F(KeyReader, LoneEscIsTheEscKey) {
    type("\x1b");
    collect_typed_ahead();
    EXPECT_TRUE(key_waiting());
    expect_key(read_key(), key_action::clear);
    type("\x1b");
    expect_key(read_key(), key_action::clear);
}

TEST_F(KeyReader, SequenceSplitBetweenScreenAndTerminal) {
    type("\x1b[1;\x1b[3;4R");  // Ctrl+Left begun before the terminal's answer
    screen_facts facts{};
    terminal_follow_resize(facts);
    EXPECT_EQ(facts.cursor_row, 3);
    type("5D");
    expect_key(read_key(), key_action::word_left);
}

TEST_F(KeyReader, DiscardEmptiesQueueAndTerminal) {
    type("abc");
    collect_typed_ahead();
    type("def\x1b[");
    discard_typed_ahead();
    EXPECT_FALSE(key_waiting());
    type("D");  // the dropped partial sequence does not swallow it
    expect_key(read_key(), key_action::character, 'D');
}

TEST_F(KeyReader, EraseCharacterOfTheTerminal) {
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    modes.c_cc[VERASE] = 0x08;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    discard_typed_ahead();
    type("\x7f\x08");
    expect_key(read_key(), key_action::character, 0x7F);
    expect_key(read_key(), key_action::backspace);
}

extern "C" void on_alarm(int) { note_keyboard_request(keyboard_request::break_request); }

// A break request from outside (a signal) ends a key wait although no key comes.
TEST_F(KeyReader, SignalEndsTheKeyWait) {
    struct sigaction action{};
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    itimerval once{{0, 0}, {0, 30000}};
    setitimer(ITIMER_REAL, &once, nullptr);
    EXPECT_THROW(read_key(), break_requested);
    signal(SIGALRM, SIG_DFL);
}

TEST_F(KeyReader, WaitWithoutEchoTakesOneKey) {
    type("xy");
    expect_key(wait_for_key_without_echo(), key_action::character, 'x');
    expect_key(read_key(), key_action::character, 'y');
}

TEST_F(KeyReader, HangUpEndsTheWaits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            close(master);
            wait_for_key_without_echo();
            try {
                read_key();
            } catch (const run_time_error& e) {
                std::_Exit(e.number);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(error_input_past_end), "");
}

TEST(KeyReleasesPause, AllButIns) {
    EXPECT_FALSE(key_releases_pause(insert_key));
    EXPECT_TRUE(key_releases_pause(key_of_control_character(0x12)));  // Ctrl+R
    EXPECT_TRUE(key_releases_pause({key_action::ignored, 0}));
    EXPECT_TRUE(key_releases_pause({key_action::character, 'a'}));
    EXPECT_TRUE(key_releases_pause({key_action::break_key, 0}));
}

}  // namespace
