// The keyboard reader on a real pseudo-terminal: the test types on the
// master side, the reader reads the slave side.
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#include "keys/key_decoder.h"
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"
#include "text_console/keyboard.h"
#include "text_console/signals.h"
#include "text_console/terminal.h"
#include "internal.h"

// ---- What the reader needs from the rest of the program ----------------------

namespace {
constexpr int key_fd = 60;  // fixed, so that the reader's first look stays valid for every test
std::atomic<int> breaks{0}, pauses{0}, toggles{0};
}  // namespace

int terminal_key_fd() { return key_fd; }
bool terminal_resized() { return false; }
void terminal_claim() {}  // always in the foreground here
signals_held::signals_held() {}
signals_held::~signals_held() {}
// The Linux console, whose Pause key (CSI P) the tests press.
terminal_kind terminal_kind_of_environment() { return {.linux_console = true}; }
void note_keyboard_request(keyboard_request r) {
    switch (r) {
    case keyboard_request::break_request: ++breaks; break;
    case keyboard_request::pause_request: ++pauses; break;
    case keyboard_request::printer_echo_toggle: ++toggles; break;
    }
}
bool break_request_pending() { return breaks.load() != 0; }
bool take_break_request() { return breaks.exchange(0) != 0; }
bool take_pause_request() { return false; }  // counted only: the pause is the program's test
bool take_printer_echo_toggle() { return false; }
void raise_break() { throw break_requested{}; }
void act_on_break_request() {
    if (take_break_request()) raise_break();
}
void raise_error(int number) { throw run_time_error{static_cast<uint8_t>(number), 0}; }

namespace {

class KeyReader : public testing::Test {
protected:
    int master = -1;

    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios modes{};
        tcgetattr(slave, &modes);
        cfmakeraw(&modes);
        modes.c_cc[VERASE] = 0x7F;
        tcsetattr(slave, TCSANOW, &modes);
        ASSERT_EQ(dup3(slave, key_fd, O_CLOEXEC), key_fd);
        close(slave);
        discard_typed_ahead();  // forgets what an earlier test left
        breaks = pauses = toggles = 0;
    }
    void TearDown() override { close(master); }

    // Returns once the bytes can be read on the reader's side: the terminal
    // passes them on a moment after the write.
    void type(std::string_view bytes) {
        const int before = readable();
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        for (int i = 0; i < 5000 && readable() < before + static_cast<int>(bytes.size()); ++i) usleep(1000);
        ASSERT_GE(readable(), before + static_cast<int>(bytes.size()));
    }
    static int readable() {
        int n = 0;
        ioctl(key_fd, FIONREAD, &n);
        return n;
    }
};

void expect_key(const key& k, key_action action, uint8_t character = 0) {
    EXPECT_EQ(static_cast<int>(k.action), static_cast<int>(action));
    if (action == key_action::character || action == key_action::function_key) {
        EXPECT_EQ(k.character, character);
    }
}

TEST_F(KeyReader, KeysComeInTheOrderTyped) {
    const uint8_t before[] = {'a'};
    keyboard_accept_bytes(before, 1);  // arrived while the screen waited: first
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
    EXPECT_EQ(breaks.load(), 1);
    breaks = 0;
    expect_key(read_key(), key_action::character, '1');
    EXPECT_FALSE(key_waiting());
    type("\x03");
    expect_key(read_key(), key_action::break_key);
    EXPECT_EQ(breaks.load(), 0);
    // Ctrl+Alt+C is the break request even while keys are wanted.
    type("\x1b\x03");
    EXPECT_THROW(read_key(), break_requested);
}

TEST_F(KeyReader, RequestsAreNotedAndOnlyThePrinterKeyIsQueued) {
    type("\x1b\x10x\x1b\x13\x1b[P");  // the second pause key, during the first, does nothing
    collect_typed_ahead();
    EXPECT_EQ(pauses.load(), 2);
    EXPECT_EQ(toggles.load(), 1);
    expect_key(read_key(), key_action::beep);
    expect_key(read_key(), key_action::character, 'x');
    EXPECT_FALSE(key_waiting());
}

// The keys before a pause wait behind it; Ins does not end it, the next
// other key does and is seen by nobody.
TEST_F(KeyReader, PauseIsEndedByAKeyTypedAfterIt) {
    type("ab\x1b\x13");
    collect_typed_ahead();
    EXPECT_EQ(pauses.load(), 1);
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
    EXPECT_EQ(pauses.load(), 1);
    EXPECT_LT(nines, pasted - queue_room_at_least);
    type("x");
    take_nines();
    EXPECT_EQ(nines, pasted);
}

// What the stop handler takes from the terminal, before it goes back to
// the shell, comes first after the stop, before what is typed later.
TEST_F(KeyReader, KeysTakenAtAStopComeFirstAfterIt) {
    type("12\x1b[1;");
    keyboard_keep_typed_ahead();
    EXPECT_EQ(readable(), 0) << "nothing left for the shell";
    type("5D3");
    expect_key(read_key(), key_action::character, '1');
    expect_key(read_key(), key_action::character, '2');
    expect_key(read_key(), key_action::word_left);
    expect_key(read_key(), key_action::character, '3');
    EXPECT_FALSE(key_waiting());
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
    const uint8_t first[] = {0x1b, '[', '1', ';'};
    keyboard_accept_bytes(first, sizeof first);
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
    tcgetattr(key_fd, &modes);
    modes.c_cc[VERASE] = 0x08;
    tcsetattr(key_fd, TCSANOW, &modes);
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
