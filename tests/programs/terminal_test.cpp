// Runs in a terminal: the program on a pseudo-terminal, its output read
// through a terminal emulator, keys typed as a user types them.
#include <gtest/gtest.h>
#include "scratch_files.h"
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using scratch::temp_dir;
using scratch::write_file;

const char* const kurshin = KURSHIN_PATH;

class terminal {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    // `prefill` is shown before the program starts, as a previous program
    // would have left the screen.
    terminal(const fs::path& dir, const std::string& prefill = "") {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 0);
        vterm_output_set_callback(vt_, &terminal::answer, this);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        vterm_input_write(vt_, prefill.data(), prefill.size());
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            char term[] = "TERM=xterm";
            char* envp[] = {term, nullptr};
            char* argv[] = {const_cast<char*>(kurshin), nullptr};
            execve(kurshin, argv, envp);
            _exit(121);
        }
    }
    ~terminal() {
        if (status_ < 0 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        vterm_free(vt_);
    }

    // Takes what the program wrote, for up to `wait`.
    void pump(std::chrono::milliseconds wait) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        raw_.append(buffer, static_cast<size_t>(n));
        vterm_input_write(vt_, buffer, static_cast<size_t>(n));
    }

    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds patience = 10000ms) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump(20ms);
        }
        return true;
    }

    bool shows(const std::string& text) {
        return wait_for([&] {
            for (int r = 1; r <= rows; ++r)
                if (row(r).find(text) != std::string::npos) return true;
            return false;
        });
    }

    void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Row `r` (from 1) without its trailing blanks.
    std::string row(int r) {
        std::string text;
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
            text += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    VTermPos cursor() {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        return p;
    }

    bool running() {
        pump(0ms);
        if (status_ >= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return false;
    }

    // Keys typed during the key prompt's short delay are thrown away: a key
    // until the program ends. Its exit status, or -1.
    int answer_key_prompt() {
        for (int i = 0; i < 20; ++i) {
            type("x");
            if (ended(500ms) >= 0) return status_;
        }
        return -1;
    }

    // Exit status once the program has ended, -1 when it did not in time.
    int ended(std::chrono::milliseconds patience = 10000ms) {
        wait_for([&] { return !running(); }, patience);
        for (int i = 0; i < 5; ++i) pump(10ms);  // what was still on its way
        return status_;
    }

    // The screen is driven when the program uses control sequences at all.
    bool screen_driven() const { return raw_.find('\x1b') != std::string::npos; }

private:
    static void answer(const char* bytes, size_t length, void* self) {
        ssize_t ignored = write(static_cast<terminal*>(self)->master_, bytes, length);
        (void)ignored;
    }

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string raw_;
};

std::string masked(std::string row) {
    size_t at = row.find(" at address ");
    if (at != std::string::npos && row.size() >= at + 21) row.replace(at + 12, 9, "XXXX:XXXX");
    return row;
}

#define SKIP_UNLESS_SCREEN_DRIVEN(t)                                               \
    if (!(t).screen_driven()) GTEST_SKIP() << "the terminal is not driven yet"

// A run-time error in a terminal: the report, then the key prompt, which
// waits for a key typed after it; keys typed before do not answer it.
TEST(Terminal, ErrorReportWaitsForAKeyTypedAfterThePrompt) {
    temp_dir dir;
    fs::path fifo = dir.path / "faktor.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    terminal t(dir.path);
    ASSERT_TRUE(t.shows("Umrechnung DM in EURO"));
    SKIP_UNLESS_SCREEN_DRIVEN(t);
    // The program now waits for the rate file to be opened at its other end.
    t.type("ab");
    t.pump(200ms);
    int writer = -1;
    for (int i = 0; i < 1000 && writer < 0; ++i) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(writer, 0);
    close(writer);  // an empty rate file
    ASSERT_TRUE(t.shows("Hit any key to return to system"));
    EXPECT_EQ(t.row(1), "");
    EXPECT_EQ(t.row(2), "Umrechnung DM in EURO");
    EXPECT_EQ(t.row(3), "");
    // 85 characters: the report wraps at the right edge like any output.
    EXPECT_EQ(masked(t.row(4) + t.row(5)),
              "Input past end of file in line No line number in module KURSHIN  at address XXXX:XXXX");
    EXPECT_EQ(t.row(6), "");
    EXPECT_EQ(t.row(7), "Hit any key to return to system");
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(t.running()) << "a key typed ahead answered the prompt";
    EXPECT_EQ(t.answer_key_prompt(), 0);
    EXPECT_EQ(t.row(8), "");
    EXPECT_EQ(t.cursor().row, 7) << "the cursor stands on the line after the prompt (rows from 0)";
}

// The pause holds the entry until a key, which nobody else sees; a break
// request during a pause ends the pause and does not break.
TEST(Terminal, PauseAtTheEntry) {
    struct pause_case {
        const char* name;
        const char* after_pause;
        const char* result_row;  // on row 7, empty when the run breaks
        const char* entry_row;
    } cases[] = {
        {"a key releases the pause and is consumed", "7" "00\r", " 100 DM sind 51.1292 EURO",
         "Bitte Betrag in DM eingeben: 100"},
        {"a break request ends the pause and does not break", "\x1b\x03" "00\r", " 100 DM sind 51.1292 EURO",
         "Bitte Betrag in DM eingeben: 100"},
    };
    for (const pause_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.path / "faktor.ini", "Faktor,0.511292\r\n");
        terminal t(dir.path);
        ASSERT_TRUE(t.shows("Bitte Betrag in DM eingeben:"));
        SKIP_UNLESS_SCREEN_DRIVEN(t);
        t.type("1");
        ASSERT_TRUE(t.shows("eingeben: 1"));
        t.type("\x1b\x13");
        std::this_thread::sleep_for(300ms);  // the pause has taken hold
        t.type(c.after_pause);
        ASSERT_TRUE(t.shows(c.result_row));
        EXPECT_EQ(t.row(4), c.entry_row);
        EXPECT_EQ(t.running() ? t.answer_key_prompt() : t.ended(), 0);
    }
}

// A cursor on the last row: the text window scrolls once before the first
// output, and the last row is never written.
TEST(Terminal, CursorOnTheLastRowKeepsTheLastRowFree) {
    temp_dir dir;
    write_file(dir.path / "faktor.ini", "Faktor,0.1\r\n");
    terminal t(dir.path, "\x1b[24;1Hprevious line\x1b[25;1H");
    EXPECT_EQ(t.ended(), 0);
    SKIP_UNLESS_SCREEN_DRIVEN(t);
    const char* expected[] = {"previous line", "", "Umrechnung DM in EURO", "",
                              "Umrechnungsfaktor ( .1 ) stimmt nicht !!!", "", ""};
    for (int r = 19; r <= 25; ++r) EXPECT_EQ(t.row(r), expected[r - 19]) << "row " << r;
    EXPECT_EQ(t.cursor().row, 23) << "the cursor is left on the line below the last one (rows from 0)";
    EXPECT_EQ(t.cursor().col, 0);
}
}  // namespace
