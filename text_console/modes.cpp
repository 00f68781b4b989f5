// The terminal's modes: taken raw at start-up, given back at every ending,
// given back and taken again around a stop. Giving back is safe in signal
// handlers and at any moment of the taking: a terminal is recorded before
// its modes change.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>
#include "text_console/keyboard.h"
#include "text_console/process.h"
#include "text_console/stream.h"
#include "text_console/terminal.h"
#include "internal.h"

namespace {

struct taken_modes {
    int fd;
    termios saved;
    termios raw;
};

struct modes_state {
    taken_modes modes[2] {};
    volatile sig_atomic_t count = 0;
    volatile sig_atomic_t taken = 0;
};
constinit modes_state state;

bool set_modes(int fd, const termios& modes) {
    for (;;) {
        if (tcsetattr(fd, TCSANOW, &modes) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool get_modes(int fd, termios& modes) {
    for (;;) {
        if (tcgetattr(fd, &modes) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// tcsetattr succeeds when any of the changes took; the raw keys need all.
bool raw_modes_took(const taken_modes& m) {
    termios now{};
    if (!get_modes(m.fd, now)) return false;
    const tcflag_t cleared_l = m.saved.c_lflag & ~m.raw.c_lflag;
    const tcflag_t cleared_i = m.saved.c_iflag & ~m.raw.c_iflag;
    return (now.c_lflag & cleared_l) == 0 && (now.c_iflag & cleared_i) == 0 &&
           now.c_cc[VMIN] == m.raw.c_cc[VMIN] && now.c_cc[VTIME] == m.raw.c_cc[VTIME];
}

}  // namespace

// A terminal half taken would send Enter as LF and the entry would never
// end: the run does not start at all.
[[noreturn]] void terminal_cannot_be_set_up(int error) {
    give_back_terminal_modes();
    std::string text = std::string(program_invocation_short_name) + ": the terminal cannot be set up for the run";
    // The description alone: a run sets no locale, so it is the same text
    // as strerror's, without the locale lookup (824 bytes of text less).
    const char* description = error != 0 ? strerrordesc_np(error) : nullptr;
    if (description) text += std::string(" (") + description + ")";
    text += "\n";
    write_standard_error(text);
    exit_process(255);
}

bool take_terminal_modes(int fd, bool keys_from_here) {
    if (state.count >= 2) return false;
    taken_modes& m = state.modes[state.count];
    if (!get_modes(fd, m.saved)) {
        if (errno == EIO) terminal_cannot_be_set_up(errno);  // a terminal that fails
        return false;
    }
    m.fd = fd;
    m.raw = m.saved;
    m.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    if (keys_from_here) {
        // Every key arrives as its own bytes: Enter as CR, Ctrl+J as LF,
        // Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+S, Ctrl+Q, Ctrl+V and Ctrl+O included.
        m.raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        m.raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    }
    m.raw.c_cc[VMIN] = 1;
    m.raw.c_cc[VTIME] = 0;
    state.count = state.count + 1;
    state.taken = 1;
    if (!set_modes(fd, m.raw)) terminal_cannot_be_set_up(errno);
    if (!raw_modes_took(m)) terminal_cannot_be_set_up(0);
    return true;
}

bool terminal_modes_taken() { return state.taken != 0; }

void give_back_terminal_modes(bool keep_typed_ahead) {
    if (!state.taken) return;
    state.taken = 0;
    bool restored = true;
    for (int i = 0; i < state.count; ++i) {
        taken_modes& m = state.modes[i];
        restored = set_modes(m.fd, m.saved) && restored;
        // Keys typed for this run must not become the shell's input.
        if (!keep_typed_ahead)
            while (tcflush(m.fd, TCIFLUSH) != 0 && errno == EINTR) {
            }
    }
    if (!restored) say_not_restored("modes");
}

void let_go_of_terminal_modes() { state.taken = 0; }

// Only what is safe in a signal handler: no formatting.
void say_not_restored(const char* what) {
    write_standard_error(program_invocation_short_name);
    write_standard_error(": the terminal's ");
    write_standard_error(what);
    write_standard_error(" could not be restored (stty sane; tput cnorm)\n");
}

void take_terminal_modes_again() {
    if (state.count == 0) return;
    state.taken = 1;
    for (int i = 0; i < state.count; ++i) set_modes(state.modes[i].fd, state.modes[i].raw);
}
