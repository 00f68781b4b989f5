// Taking and giving back the terminal as a whole, and start-up, which finds
// the screen, takes the modes, reads the size and probes it; the drawing as
// the run asks for it, after taking the terminal back from a stop or the
// background. The modes are modes.cpp, drawing screen.cpp, the probe
// probe.cpp, the terminal's kind terminal_kind.cpp; this file only calls
// them.
#include "text_console/process.h"
#include "text_console/terminal.h"
#include "text_console/terminal_messages.h"
#include "modes.h"
#include "probe.h"
#include "retry.h"
#include "screen.h"
#include "signal_mask.h"
#include "terminal_inner.h"
#include "terminal_kind.h"
#include "typed_ahead.h"
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct terminal_state {
    int screen_fd = -1;
    int key_fd = -1;
    int reply_fd = -1;           // where the position report arrives
    volatile sig_atomic_t taken = 0;
    volatile sig_atomic_t suspended = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;  // taken again after a stop, in the foreground
    bool reflows = false;
    bool plain = false;
    bool answers_position = false;  // answered at start-up: asked again after a resize
};
terminal_state term;

// The terminal the run takes: its foreground process group decides.
int job_terminal() { return term.key_fd >= 0 ? term.key_fd : term.screen_fd; }

// In the terminal's foreground process group, or on a terminal that is no
// controlling terminal of this session (no job control there). Safe in
// signal handlers.
bool in_foreground() {
    const int fd = job_terminal();
    if (fd < 0) return true;
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

// The shell has the terminal already (a SIGSTOP, then bg): it is taken no
// more, and nothing of it is set or written.
void let_go() {
    term.taken = 0;
    screen_let_go();
    let_go_of_terminal_modes();
}

// Signals wait meanwhile: one that came in the middle would find nothing
// left to give back and leave the terminal half given. In the background
// nothing is given back: the terminal is the shell's.
void give_back(bool flush_pending, bool keep_typed_ahead = false) {
    if (!term.taken && !terminal_modes_taken()) return;
    signals_held held;
    if (!in_foreground()) {
        let_go();
        return;
    }
    if (term.taken) {
        term.taken = 0;
        if (!screen_give_back(flush_pending)) say_not_restored("cursor");
    }
    give_back_terminal_modes(keep_typed_ahead);
}

// After a stop, whether by SIGTSTP (given back) or by SIGSTOP (not), and
// only in the foreground: the modes as they were, the cursor hidden where
// the shell left it, and a look at the size and the cursor due.
void take_again() {
    if (!term.taken && !term.suspended) return;
    if (!in_foreground()) {
        if (term.taken) let_go();
        term.suspended = 1;
        return;
    }
    term.suspended = 0;
    take_terminal_modes_again();
    term.taken = 1;
    screen_resume();
    term.continued = 1;
    term.resized = 1;
}

// From the flow of the run only. SIGTTOU stops the whole job, as the
// kernel's own does; where it cannot stop it (ignored or blocked, or an
// orphaned process group, whose stop signals the kernel discards) the run
// looks again every 100 ms.
void wait_for_foreground() {
    while (!in_foreground()) {
        struct sigaction now {};
        sigset_t mask;
        sigemptyset(&mask);
        const bool can_stop = sigaction(SIGTTOU, nullptr, &now) == 0 && now.sa_handler == SIG_DFL &&
                              sigprocmask(SIG_BLOCK, nullptr, &mask) == 0 && !sigismember(&mask, SIGTTOU);
        if (can_stop) kill(0, SIGTTOU);
        if (!in_foreground()) pause_milliseconds(100);
    }
}

// The device behind a terminal descriptor; one opened as /dev/tty names
// the controlling terminal itself only through TIOCGDEV.
bool terminal_device(int fd, unsigned long& device) {
    unsigned int dev = 0;
    if (retry_interrupted([&] { return ioctl(fd, TIOCGDEV, &dev); }) == 0) {
        device = dev;
        return true;
    }
    struct stat st {};
    if (retry_interrupted([&] { return fstat(fd, &st); }) != 0 || !S_ISCHR(st.st_mode)) return false;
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
    if (retry_interrupted([&] { return ioctl(term.screen_fd, TIOCGWINSZ, &size); }) == 0 && size.ws_col > 0 && size.ws_row > 0)
        screen_set_size(clamp(size.ws_row, 2, 255), clamp(size.ws_col, 1, 255));
}

int open_terminal(const char* path) {
    if (!path) return -1;
    return retry_interrupted([&] { return open(path, O_RDWR | O_NOCTTY | O_CLOEXEC); });
}

// The terminal behind a standard handle opened anew, read and write, through
// the handle's own link: no search of /dev for its name.
int reopen_terminal(int fd) { return open_terminal(fd == 0 ? "/proc/self/fd/0" : "/proc/self/fd/1"); }

bool line_feed_returns(int fd) {
    termios modes {};
    return retry_interrupted([&] { return tcgetattr(fd, &modes); }) == 0 && (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
}

}  // namespace

bool terminal_start(bool stdin_is_console, bool stdout_is_console, screen_facts& facts) {
    facts = {80, 25, 1, 1};
    const terminal_kind& kind = decide_terminal_kind();
    term.reflows = kind.reflows;
    term.plain = kind.plain;
    term.key_fd = stdin_is_console ? 0 : -1;
    if (stdout_is_console)
        term.screen_fd = 1;
    else if (stdin_is_console && (term.screen_fd = open_terminal("/dev/tty")) < 0)
        term.screen_fd = reopen_terminal(0);  // a terminal that controls nothing
    if (term.screen_fd < 0 && term.key_fd < 0) return false;

    // Started in the background (&): the modes are the shell's, and so is
    // the terminal, until the run is brought to the foreground.
    wait_for_foreground();
    if (term.key_fd >= 0 && take_terminal_modes(term.key_fd, true) && same_terminal(term.key_fd, term.screen_fd))
        term.reply_fd = term.key_fd;
    if (term.screen_fd >= 0 && term.reply_fd < 0) {
        // The screen is a terminal of its own: its answer comes back on it,
        // and nothing typed there is a key of this run.
        int fd = term.screen_fd == 1 ? reopen_terminal(1) : term.screen_fd;
        if (fd >= 0 && take_terminal_modes(fd, false)) term.reply_fd = fd;
    }
    screen_attach({term.screen_fd, kind.utf8, kind.linux_console, kind.plain,
                   term.screen_fd >= 0 && line_feed_returns(term.screen_fd)});
    term.taken = 1;
    screen_hold();
    std::atexit(terminal_give_back);
    if (term.screen_fd < 0) return false;

    read_size();
    if (kind.plain) {
        // No question it could answer; the shell leaves the cursor at the
        // start of a row, and the terminal wraps long rows itself.
        const int row_columns = screen_columns();
        screen_set_size(screen_rows(), 255);
        facts = {255, screen_rows(), 1, 1, true, row_columns, kind.shows_typing};
        screen_cursor_found(1, 1);
        return true;
    }
    const int rows = screen_rows();
    const int columns = screen_columns();
    const bool keys_here = term.key_fd >= 0 && term.reply_fd == term.key_fd;
    probe_answer answer = probe_terminal(term.reply_fd, keys_here, kind.style_question);
    screen_found_cursor_style(answer.cursor_style >= 0 ? answer.cursor_style : kind.usual_cursor_style);
    term.answers_position = answer.row != 0;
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

// Also in the middle of the taking at start-up: the modes may be taken
// before the screen is.
void terminal_suspend() {
    const bool was_taken = term.taken || terminal_modes_taken();
    if (!was_taken) return;
    if (in_foreground() && term.key_fd >= 0) keep_typed_ahead(term.key_fd);
    give_back(false, true);
    term.suspended = 1;
}

void terminal_claim() {
    if (!term.suspended) return;
    wait_for_foreground();
    signals_held held;  // against the continue handler's own taking
    take_again();
}

bool terminal_continued() { return term.continued; }

void terminal_resume() { take_again(); }

void terminal_note_resize() { term.resized = 1; }

bool terminal_reflows_rows() { return term.reflows; }

bool terminal_resized() { return term.resized && term.screen_fd >= 0 && !term.plain; }

void terminal_follow_resize(screen_facts& facts) {
    terminal_claim();
    term.resized = 0;  // one arriving from here on is looked at again
    // One that did not answer at start-up is not waited for at every
    // resize; after a stop it is asked again, since the stop may have cut
    // the start-up question short.
    const bool ask = term.answers_position || term.continued;
    term.continued = 0;
    read_size();
    facts.rows = screen_rows();
    facts.columns = screen_columns();
    const probe_answer answer = ask ? probe_terminal(term.reply_fd, term.reply_fd == term.key_fd, false) : probe_answer{};
    if (answer.row != 0) term.answers_position = true;
    facts.cursor_row = answer.row == 0 ? 0 : clamp(answer.row, 1, facts.rows);
    facts.cursor_column = clamp(answer.column, 1, facts.columns);
}

int terminal_key_fd() { return term.key_fd; }

// Drawing: taken back first when a stop or the background let it go.
namespace {
void claim_for_drawing() {
    if (!screen_held()) terminal_claim();
}
}  // namespace

void place_character(uint8_t c, int row, int column) {
    claim_for_drawing();
    screen_place_character(c, row, column);
}

void terminal_own_last_row(bool owned) { screen_own_last_row(owned); }

void scroll_up(int first_row, int last_row) {
    claim_for_drawing();
    screen_scroll_up(first_row, last_row);
}

void set_cursor(int row, int column, cursor_shape shape) { screen_set_cursor(row, column, shape); }

void flush_screen() {
    claim_for_drawing();
    screen_flush();
}

void ring_screen_bell() {
    claim_for_drawing();
    screen_ring_bell();
}

void clear_to_end_of_screen(int row, int column) {
    claim_for_drawing();
    screen_clear_to_end(row, column);
}

void line_end_shown_by_terminal() { screen_line_end_shown(); }
