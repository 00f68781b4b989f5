// The terminal's modes: taken raw at start-up, given back at every ending,
// given back and taken again around a stop. Giving back is safe in signal
// handlers and at any moment of the taking: a terminal is recorded before
// its modes change.
#include <cerrno>
#include <csignal>
#include <termios.h>
#include "text_console/terminal_messages.h"
#include "modes.h"
#include "retry.h"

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
    return retry_interrupted([&] { return tcsetattr(fd, TCSANOW, &modes); }) == 0;
}

bool get_modes(int fd, termios& modes) {
    return retry_interrupted([&] { return tcgetattr(fd, &modes); }) == 0;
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

// A terminal half taken would send Enter as LF and the entry would never
// end: what was taken goes back before the run ends.
[[noreturn]] void refuse(int error) {
    give_back_terminal_modes();
    terminal_cannot_be_set_up(error);
}

}  // namespace

bool take_terminal_modes(int fd, bool keys_from_here) {
    if (state.count >= 2) return false;
    taken_modes& m = state.modes[state.count];
    if (!get_modes(fd, m.saved)) {
        if (errno == EIO) refuse(errno);  // a terminal that fails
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
    if (!set_modes(fd, m.raw)) refuse(errno);
    if (!raw_modes_took(m)) refuse(0);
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
        if (!keep_typed_ahead) retry_interrupted([&] { return tcflush(m.fd, TCIFLUSH); });
    }
    if (!restored) say_not_restored("modes");
}

void let_go_of_terminal_modes() { state.taken = 0; }

void take_terminal_modes_again() {
    if (state.count == 0) return;
    state.taken = 1;
    for (int i = 0; i < state.count; ++i) set_modes(state.modes[i].fd, state.modes[i].raw);
}
