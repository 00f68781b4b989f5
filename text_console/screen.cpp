// The drawing half of the terminal: characters, scrolling and the cursor
// with escape sequences, each update built in one buffer and written once.
//
// Every escape sequence this file sends (ESC = 1Bh, CSI = ESC [):
//
//   CSI m            default colours (SGR 0), before the first drawing and
//                    again after a resume
//   CSI ? 25 l       hide the cursor (DECTCEM), while drawing and when hidden
//   CSI ? 25 h       show the cursor
//   CSI r ; c H      cursor to row r, column c (CUP); CSI r H for column 1
//   CSI t ; b r      scrolling region rows t to b (DECSTBM), followed by
//   LF               at the region's bottom row: the region moves up a row,
//   CSI r            and the region is the whole screen again
//   CSI 2 K          clear a row (a "scroll" of a single row)
//   CSI J            clear to the end of the screen, after a resize
//   CSI 3 SP q       blinking underline cursor (DECSCUSR): overwrite mode
//   CSI 1 SP q       blinking block cursor: insert mode (the half block)
//   CSI n SP q       when giving back: the style the terminal said it had,
//                    or when it said nothing the one it starts with: CSI 0
//                    SP q (its default), CSI 2 SP q for rxvt and st
//   CSI ? 2 c        the same three shapes on the Linux console, which has
//   CSI ? 4 c        no DECSCUSR: underline, lower half of the cell and
//   CSI ? 0 c        default
//   ESC 7 CSI r ESC 8  when giving back after any scroll: the whole screen
//                    as the region, the cursor kept where it is; with
//                    CSI r H CSI 2 K inside when the run drew on the last
//                    row (the function-key line): that row cleared
//
// The keypad's mode is never changed: left numeric, as terminals start,
// every one of them sends the editing keys with NumLock off and digits
// with it on, as the PC keypad does, and the Linux console's NumLock key
// works with its light.
//
// The plain view, for terminals that cannot address the cursor, sends none
// of these: only characters, a line end (CR LF, or LF where the terminal's
// output modes add the CR) to go down a row, BS to go left, and the
// row's own characters again to go right. Rows above cannot be reached, and
// the last row (the function-key line) is never drawn.
//
// Characters go out as their code page 437 symbols, in UTF-8 when the
// locale says so, otherwise as ASCII with '?' for everything else; no
// control byte of the text ever reaches the terminal.
#include "retry.h"
#include "screen.h"
#include "keys/cp437.h"
#include "base/run_time_errors.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int buffer_capacity = 16384;

struct screen_state {
    int fd = -1;
    bool utf8 = false;
    bool linux_console = false;
    bool plain = false;
    bool line_feed_alone = false;  // the plain view's line end: LF alone when the modes add the CR
    bool line_end_shown = false;   // the plain view's next line end is on the terminal already
    int rows = 25;
    int columns = 80;
    int found_style = -1;
    volatile sig_atomic_t failed = 0;     // the terminal refused a write
    bool failure_reported = false;
    volatile sig_atomic_t held = 0;
    volatile sig_atomic_t flushing = 0;
    volatile sig_atomic_t used = 0;
    volatile sig_atomic_t resume_pending = 0;  // resumed during a write: show the cursor after it
    volatile sig_atomic_t scrolled = 0;
    volatile sig_atomic_t cursor_touched = 0;  // shape or visibility changed by this run
    volatile sig_atomic_t last_row_drawn = 0;  // the last row holds the run's line, to clear at the end
    // Continued after a stop: the cursor stands where the shell left it,
    // and stays there, hidden, until the run has asked where that is.
    volatile sig_atomic_t cursor_left_by_shell = 0;
    // The terminal's real cursor as far as this file knows; row 0 means
    // unknown (after a scroll, a pending wrap or a resume).
    int real_row = 0;
    int real_column = 0;
    int real_visible = -1;       // -1 unknown
    int real_shape = -1;         // a cursor_shape, -1 unknown
    bool colours_set = false;
    // The cursor as last asked for.
    int want_row = 0;
    int want_column = 0;
    cursor_shape want_shape = cursor_shape::hidden;
    bool want_pending = false;
    bool want_ever = false;
};
// Set up before the program starts, with nothing to run for it; the two
// buffers stay out of it, zero until used, so that a run without a terminal
// maps none of their pages. The large one goes after all the other zeroed
// storage, where it does not spread the C library's start-up variables
// over more pages.
constinit screen_state screen;
// Measured: a redirected run's peak RSS (/usr/bin/time -f %M, median of 30)
// is about 600 KiB with the buffer there and 627 KiB in .bss.
[[gnu::section(".lbss")]] char screen_buffer[buffer_capacity];
uint8_t plain_row[256];  // the plain view's current row, to go right over it

// A terminal that takes no output for now (non-blocking, its buffer full)
// is waited for; one that refuses it takes nothing more, and the run learns
// of it at its next flush.
void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0 && !screen.failed) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, -1);
                continue;
            }
            screen.failed = 1;
            return;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

// The terminal has hung up: its writes fail for that reason.
bool hung_up(int fd) {
    pollfd p{fd, 0, 0};
    return retry_interrupted([&] { return poll(&p, 1, 0); }) > 0 && (p.revents & POLLHUP);
}

// Once, from the flow of the run (never from a signal handler): the error
// report that follows goes to standard error. A terminal that hung up has
// ended the keys: that is the end, whatever write fails after it.
void report_failure() {
    if (!screen.failed || screen.failure_reported) return;
    screen.failure_reported = true;
    raise_error(hung_up(screen.fd) ? error_input_past_end : error_device_io);
}

void show_resumed_screen();

void write_buffer() {
    screen.flushing = 1;
    write_all(screen.fd, screen_buffer, static_cast<size_t>(screen.used));
    screen.used = 0;
    screen.flushing = 0;
    if (screen.resume_pending) {
        screen.resume_pending = 0;
        show_resumed_screen();
    }
}

// Appends one whole sequence: a signal handler that flushes sees only
// complete sequences.
void emit(const char* bytes, size_t count) {
    if (screen.used + count > buffer_capacity) write_buffer();
    std::memcpy(screen_buffer + screen.used, bytes, count);
    screen.used = static_cast<sig_atomic_t>(screen.used + static_cast<sig_atomic_t>(count));
}

void emit(const char* text) { emit(text, std::strlen(text)); }

// Small sequence builder, usable from signal handlers.
struct sequence {
    char bytes[48];
    size_t length = 0;
    void add(const char* text) {
        while (*text && length < sizeof bytes) bytes[length++] = *text++;
    }
    void add_number(int value) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (n > 0 && length < sizeof bytes) bytes[length++] = digits[--n];
    }
};

void add_cursor_address(sequence& s, int row, int column) {
    s.add("\x1b[");
    s.add_number(row);
    if (column != 1) {
        s.add(";");
        s.add_number(column);
    }
    s.add("H");
}

void add_shape(sequence& s, cursor_shape shape) {
    bool insert = shape == cursor_shape::half_block;
    if (screen.linux_console)
        s.add(insert ? "\x1b[?4c" : "\x1b[?2c");
    else
        s.add(insert ? "\x1b[1 q" : "\x1b[3 q");
}

void emit_symbol(uint8_t c);

void emit_plain_line_end() {
    if (screen.line_end_shown)
        screen.line_end_shown = false;
    else
        emit(screen.line_feed_alone ? "\n" : "\r\n");
}

// The plain view's one way to a place: down by line ends, left by
// backspaces, right by writing the row's characters again.
void move_plainly(int row, int column) {
    if (row > screen.real_row) {
        for (; screen.real_row < row; ++screen.real_row) emit_plain_line_end();
        screen.real_column = 1;
        std::memset(plain_row, ' ', sizeof plain_row);
    }
    for (; screen.real_column > column; --screen.real_column) emit("\b");
    for (; screen.real_column < column; ++screen.real_column) emit_symbol(plain_row[screen.real_column]);
}

void move_real_cursor(int row, int column) {
    if (screen.plain) {
        move_plainly(row, column);
        return;
    }
    if (screen.real_row == row && screen.real_column == column) return;
    screen.cursor_left_by_shell = 0;
    sequence s;
    add_cursor_address(s, row, column);
    emit(s.bytes, s.length);
    screen.real_row = row;
    screen.real_column = column;
}

void begin_drawing() {
    if (screen.plain) return;
    if (screen.real_visible != 0) {
        screen.cursor_touched = 1;
        emit("\x1b[?25l");
        screen.real_visible = 0;
    }
    if (!screen.colours_set) {
        emit("\x1b[m");
        screen.colours_set = true;
    }
}

int wanted_column() { return screen.want_column > screen.columns ? screen.columns : screen.want_column; }

// Brings the real cursor to what set_cursor asked for. A hidden cursor is
// moved only when asked, so that it otherwise stays behind the last drawing.
// Hiding a cursor that has nothing drawn under it and nowhere to go would
// only blink it off and on between two keys: that hide waits for the next
// drawing, which hides it first anyway.
void settle_cursor() {
    if (!screen.want_ever && screen.real_visible == -1) return;  // untouched so far
    int column = wanted_column();
    if (screen.plain) {
        if (screen.want_pending) move_plainly(screen.want_row, column);
        screen.want_pending = false;
        return;
    }
    if (screen.want_shape != cursor_shape::hidden) {
        if (screen.want_row > 0) move_real_cursor(screen.want_row, column);
        if (screen.real_shape != static_cast<int>(screen.want_shape)) {
            sequence s;
            add_shape(s, screen.want_shape);
            screen.cursor_touched = 1;
            emit(s.bytes, s.length);
            screen.real_shape = static_cast<int>(screen.want_shape);
        }
        if (screen.real_visible != 1) {
            emit("\x1b[?25h");
            screen.real_visible = 1;
        }
    } else {
        bool move = screen.want_pending && screen.want_row > 0 && !screen.cursor_left_by_shell &&
                    (screen.real_row != screen.want_row || screen.real_column != column);
        if (move && screen.real_visible != 0) {
            screen.cursor_touched = 1;
            emit("\x1b[?25l");
            screen.real_visible = 0;
        }
        if (move) move_real_cursor(screen.want_row, column);
    }
    screen.want_pending = false;
}

void encode_symbol(uint8_t c, char* out, size_t& length) {
    char32_t u = cp437_symbol(c);
    // Whatever the table says, a control code never goes out raw.
    if (u < 0x20 || (u >= 0x7f && u < 0xa0)) u = U' ';
    if (!screen.utf8) {
        out[0] = u < 0x80 ? static_cast<char>(u) : '?';
        length = 1;
    } else if (u < 0x80) {
        out[0] = static_cast<char>(u);
        length = 1;
    } else if (u < 0x800) {
        out[0] = static_cast<char>(0xc0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3f));
        length = 2;
    } else {
        out[0] = static_cast<char>(0xe0 | (u >> 12));
        out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        out[2] = static_cast<char>(0x80 | (u & 0x3f));
        length = 3;
    }
}

// Whatever the shell did meanwhile: default colours again, and the cursor
// hidden where it stands, not moved back to where the run
// left it, over what the shell may have written since.
void show_resumed_screen() {
    sequence s;
    s.add("\x1b[m");
    s.add("\x1b[?25l");
    screen.cursor_touched = 1;
    screen.cursor_left_by_shell = 1;
    screen.real_visible = 0;
    screen.colours_set = true;
    write_all(screen.fd, s.bytes, s.length);
}

void emit_symbol(uint8_t c) {
    char symbol[4];
    size_t length = 0;
    encode_symbol(c, symbol, length);
    emit(symbol, length);
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

bool drawing() { return screen.held && screen.fd >= 0; }

}  // namespace

void screen_attach(const screen_setup& setup) {
    screen.fd = setup.fd;
    screen.utf8 = setup.utf8;
    screen.linux_console = setup.linux_console;
    screen.plain = setup.plain;
    screen.line_feed_alone = setup.lf_returns;
    std::memset(plain_row, ' ', sizeof plain_row);
}

void screen_set_size(int rows, int columns) {
    screen.rows = rows;
    screen.columns = columns;
}

int screen_rows() { return screen.rows; }
int screen_columns() { return screen.columns; }

void screen_found_cursor_style(int style) { screen.found_style = style; }

void screen_cursor_found(int row, int column) {
    screen.want_row = screen.real_row = row;
    screen.want_column = screen.real_column = column;
}

void screen_hold() { screen.held = 1; }

bool screen_held() { return screen.held; }

void screen_own_last_row(bool owned) { screen.last_row_drawn = owned; }

bool screen_output_failed() { return screen.failed && screen.fd == STDOUT_FILENO; }

bool screen_give_back(bool flush_pending) {
    if (!screen.held) return true;
    screen.held = 0;
    if (screen.fd < 0) return true;
    if (flush_pending && !screen.flushing) {
        settle_cursor();
        if (screen.used > 0) write_buffer();
    }
    if (screen.plain) return true;
    sequence s;
    if (screen.scrolled || screen.last_row_drawn) {
        // The cursor kept where it is, the last row empty again when it
        // holds the function-key line: it belonged to the run.
        s.add("\x1b" "7");
        if (screen.scrolled) s.add("\x1b[r");
        if (screen.last_row_drawn) {
            add_cursor_address(s, screen.rows, 1);
            s.add("\x1b[2K");
        }
        s.add("\x1b" "8");
    }
    // Untouched, the cursor is left alone.
    if (screen.cursor_touched) {
        if (screen.linux_console) {
            s.add("\x1b[?0c");
        } else {
            s.add("\x1b[");
            s.add_number(screen.found_style >= 0 ? screen.found_style : 0);  // 0: the terminal's default
            s.add(" q");
        }
        s.add("\x1b[?25h");
    }
    if (s.length == 0) return true;
    const bool refused_before = screen.failed;
    screen.failed = 0;  // the restoring bytes are tried whatever went before
    write_all(screen.fd, s.bytes, s.length);
    const bool restored = !screen.failed;
    screen.failed = screen.failed || refused_before;
    return restored;
}

void screen_resume() {
    screen.held = 1;
    screen.real_row = 0;
    screen.real_visible = -1;
    screen.real_shape = -1;
    screen.colours_set = false;
    if (screen.fd < 0 || screen.plain) return;
    if (screen.flushing)
        screen.resume_pending = 1;
    else
        show_resumed_screen();
}

void screen_let_go() { screen.held = 0; }

void screen_write_now(const char* bytes, size_t count) {
    if (screen.fd < 0) return;
    if (screen.used > 0) write_buffer();
    write_all(screen.fd, bytes, count);
    report_failure();
}

void screen_place_character(uint8_t c, int row, int column) {
    if (!drawing()) return;
    if (row < 1 || row > screen.rows || column < 1 || column > screen.columns) return;
    if (screen.plain) {
        if (row < screen.real_row || row == screen.rows) return;  // out of its reach
        move_plainly(row, column);
        emit_symbol(c);
        plain_row[column] = c;
        ++screen.real_column;
        return;
    }
    begin_drawing();
    move_real_cursor(row, column);
    emit_symbol(c);
    // At the last column a real terminal holds a pending wrap: the next
    // character needs a fresh address.
    if (column == screen.columns)
        screen.real_row = 0;
    else
        ++screen.real_column;
}

void screen_scroll_up(int first_row, int last_row) {
    if (!drawing()) return;
    first_row = clamp(first_row, 1, screen.rows);
    last_row = clamp(last_row, 1, screen.rows);
    if (first_row > last_row) return;
    if (screen.plain) {
        // The terminal scrolls by itself at the line end.
        if (first_row == last_row) return;
        emit_plain_line_end();
        screen.real_row = last_row;
        screen.real_column = 1;
        std::memset(plain_row, ' ', sizeof plain_row);
        return;
    }
    begin_drawing();
    if (first_row == last_row) {
        move_real_cursor(first_row, 1);
        emit("\x1b[2K");
        return;
    }
    bool region = !(first_row == 1 && last_row == screen.rows);
    sequence s;
    if (region) {
        s.add("\x1b[");
        s.add_number(first_row);
        s.add(";");
        s.add_number(last_row);
        s.add("r");
        screen.scrolled = 1;
    }
    add_cursor_address(s, last_row, 1);
    s.add("\n");
    if (region) s.add("\x1b[r");
    emit(s.bytes, s.length);
    screen.real_row = 0;
}

void screen_clear_to_end(int row, int column) {
    if (!drawing() || screen.plain) return;
    begin_drawing();
    move_real_cursor(clamp(row, 1, screen.rows), clamp(column, 1, screen.columns));
    emit("\x1b[J");
}

void screen_set_cursor(int row, int column, cursor_shape shape) {
    screen.want_row = clamp(row, 1, screen.rows);
    screen.want_column = clamp(column, 1, screen.columns + 1);
    screen.want_shape = shape;
    screen.want_pending = true;
    screen.want_ever = true;
}

void screen_ring_bell() {
    if (drawing()) emit("\a");
}

void screen_flush() {
    if (!drawing()) return;
    settle_cursor();
    if (screen.used > 0) write_buffer();
    report_failure();
}

void screen_line_end_shown() {
    if (screen.plain) screen.line_end_shown = true;
}
