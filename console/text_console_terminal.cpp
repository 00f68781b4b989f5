// Taking and giving back the terminal: its modes, the signals that must
// give it back (or take it again), and start-up, which finds the screen,
// reads its size and probes it. Drawing is text_console_screen.cpp, the
// probe text_console_probe.cpp; this file only calls them.
#include "text_console.h"
#include "text_console_probe.h"
#include "text_console_screen.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct taken_modes {
    int fd;
    termios saved;
    termios raw;
};

struct terminal_state {
    int screen_fd = -1;
    int key_fd = -1;
    int reply_fd = -1;           // where the position report arrives
    taken_modes modes[2];
    int mode_count = 0;
    volatile sig_atomic_t taken = 0;
    volatile sig_atomic_t suspended = 0;
    volatile sig_atomic_t resized = 0;
    bool reflows = false;
    bool plain = false;
};
terminal_state term;

// ---- Taking and giving back ----------------------------------------------

void apply_modes(bool raw) {
    for (int i = 0; i < term.mode_count; ++i) {
        taken_modes& m = term.modes[i];
        tcsetattr(m.fd, TCSANOW, raw ? &m.raw : &m.saved);
    }
}

void give_back(bool flush_pending) {
    if (!term.taken) return;
    term.taken = 0;
    screen_give_back(flush_pending);
    apply_modes(false);
    // Keys typed for this run must not become the shell's input.
    for (int i = 0; i < term.mode_count; ++i) tcflush(term.modes[i].fd, TCIFLUSH);
}

// After a stop, whether by SIGTSTP (given back) or by SIGSTOP (not): the
// modes and the cursor as they were, and the real cursor unknown.
void take_again() {
    if (!term.taken && !term.suspended) return;
    term.suspended = 0;
    apply_modes(true);
    term.taken = 1;
    screen_resume();
}

void set_default_action_and_raise(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
}

void on_ending_signal(int signal_number) {
    int saved_errno = errno;
    give_back(true);
    set_default_action_and_raise(signal_number);
    errno = saved_errno;  // a crash signal from a real fault comes back and ends it
}

void install(int signal_number, void (*handler)(int));

void on_stop_signal(int signal_number) {
    int saved_errno = errno;
    bool was_taken = term.taken;
    give_back(false);
    if (was_taken) term.suspended = 1;
    set_default_action_and_raise(signal_number);
    // Carries on here once continued.
    install(signal_number, on_stop_signal);
    take_again();
    errno = saved_errno;
}

void on_continue_signal(int) {
    int saved_errno = errno;
    take_again();
    errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Leaves a signal alone that is ignored (nohup) or already handled by the
// rest of the program.
void install_if_default(int signal_number, void (*handler)(int)) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
        install(signal_number, handler);
}

// A new size is looked at by the flow of the run, at its next output or
// key wait.
void on_resize(int) { term.resized = 1; }

void install_handlers() {
    for (int s : {SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        install_if_default(s, on_ending_signal);
    install_if_default(SIGTSTP, on_stop_signal);
    install_if_default(SIGCONT, on_continue_signal);
    install_if_default(SIGWINCH, on_resize);
}

bool take_modes(int fd, bool keys_from_here) {
    if (term.mode_count >= 2) return false;
    taken_modes& m = term.modes[term.mode_count];
    if (tcgetattr(fd, &m.saved) != 0) return false;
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
    if (tcsetattr(fd, TCSANOW, &m.raw) != 0) return false;
    ++term.mode_count;
    return true;
}

// The device behind a terminal descriptor; one opened as /dev/tty names
// the controlling terminal itself only through TIOCGDEV.
bool terminal_device(int fd, unsigned long& device) {
    unsigned int dev = 0;
    if (ioctl(fd, TIOCGDEV, &dev) == 0) {
        device = dev;
        return true;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    device = st.st_rdev;
    return true;
}

bool same_terminal(int a, int b) {
    unsigned long da = 0, db = 0;
    if (a < 0 || b < 0 || !terminal_device(a, da) || !terminal_device(b, db)) return false;
    return da == db;
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// TIOCGWINSZ, at most 255 columns; 80 by 25 when the terminal does not say.
void read_size() {
    winsize size {};
    if (ioctl(term.screen_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        screen_set_size(clamp(size.ws_row, 2, 255), clamp(size.ws_col, 1, 255));
}


int open_terminal(const char* path) {
    return path ? open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
}

}  // namespace

bool terminal_start(bool stdin_is_console, bool stdout_is_console, screen_facts& facts) {
    facts = {80, 25, 1, 1};
    const terminal_kind kind = terminal_kind_of_environment();
    term.reflows = kind.reflows;
    term.key_fd = stdin_is_console ? 0 : -1;
    if (stdout_is_console)
        term.screen_fd = 1;
    else if (stdin_is_console && (term.screen_fd = open_terminal("/dev/tty")) < 0)
        term.screen_fd = open_terminal(ttyname(0));  // a terminal that controls nothing
    if (term.screen_fd < 0 && term.key_fd < 0) return false;

    if (term.key_fd >= 0 && take_modes(term.key_fd, true) && same_terminal(term.key_fd, term.screen_fd))
        term.reply_fd = term.key_fd;
    if (term.screen_fd >= 0 && term.reply_fd < 0) {
        // The screen is a terminal of its own: its answer comes back on it,
        // and nothing typed there is a key of this run.
        int fd = term.screen_fd == 1 ? open_terminal(ttyname(1)) : term.screen_fd;
        if (fd >= 0 && take_modes(fd, false)) term.reply_fd = fd;
    }
    termios output_modes {};
    const bool lf_returns = term.screen_fd >= 0 && tcgetattr(term.screen_fd, &output_modes) == 0 &&
                            (output_modes.c_oflag & OPOST) && (output_modes.c_oflag & ONLCR);
    screen_attach({term.screen_fd, kind.utf8, kind.linux_console, kind.plain, lf_returns});
    term.plain = kind.plain;
    term.taken = 1;
    screen_hold();
    install_handlers();
    std::atexit(terminal_give_back);
    if (term.screen_fd < 0) return false;

    read_size();
    if (kind.plain) {
        // No question it could answer; the shell leaves the cursor at the
        // start of a row, and the terminal wraps long rows itself.
        screen_set_size(screen_rows(), 255);
        facts = {255, screen_rows(), 1, 1};
        screen_cursor_found(1, 1);
        return true;
    }
    const int rows = screen_rows();
    const int columns = screen_columns();
    const bool keys_here = term.key_fd >= 0 && term.reply_fd == term.key_fd;
    probe_answer answer = probe_terminal(term.reply_fd, keys_here, !kind.linux_console);
    screen_found_cursor_style(answer.cursor_style);
    if (keys_here) screen_take_keypad();
    if (answer.row == 0) {
        // Unknown: column 1 of the last row. The text window then scrolls
        // before the first output, and every line end scrolls it again:
        // what the screen showed moves up, none of it is written over.
        answer.row = rows;
        answer.column = 1;
    }
    facts.columns = columns;
    facts.rows = rows;
    facts.cursor_row = clamp(answer.row, 1, rows);
    facts.cursor_column = clamp(answer.column, 1, columns);
    screen_cursor_found(facts.cursor_row, facts.cursor_column);
    return true;
}

void terminal_give_back() { give_back(true); }

bool terminal_reflows_rows() { return term.reflows; }

bool terminal_resized() { return term.resized && term.screen_fd >= 0 && !term.plain; }

void terminal_follow_resize(screen_facts& facts) {
    term.resized = 0;  // one arriving from here on is looked at again
    read_size();
    facts.rows = screen_rows();
    facts.columns = screen_columns();
    const probe_answer answer = probe_terminal(term.reply_fd, term.reply_fd == term.key_fd, false);
    facts.cursor_row = answer.row == 0 ? 0 : clamp(answer.row, 1, facts.rows);
    facts.cursor_column = clamp(answer.column, 1, facts.columns);
}

int terminal_key_fd() { return term.key_fd; }
