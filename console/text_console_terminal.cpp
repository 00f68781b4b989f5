// The screen half of the terminal: taking and giving back the terminal, the
// cursor-position report at start-up, and drawing with escape sequences.
//
// Every escape sequence this file sends (ESC = 1Bh, CSI = ESC [):
//
//   CSI 6 n          ask for the cursor position, once at start-up; the
//                    terminal answers CSI row ; column R
//   CSI m            default colours (SGR 0), before the first drawing and
//                    again after a resume
//   CSI ? 25 l       hide the cursor (DECTCEM), while drawing and when hidden
//   CSI ? 25 h       show the cursor
//   CSI r ; c H      cursor to row r, column c (CUP); CSI r H for column 1
//   CSI t ; b r      scrolling region rows t to b (DECSTBM), followed by
//   LF               at the region's bottom row: the region moves up a row,
//   CSI r            and the region is the whole screen again
//   CSI 2 K          clear a row (a "scroll" of a single row)
//   CSI 3 SP q       blinking underline cursor (DECSCUSR): overwrite mode
//   CSI 1 SP q       blinking block cursor: insert mode (the half block)
//   CSI 0 SP q       the terminal's default shape, when giving back
//   CSI ? 2 c        the same three shapes on the Linux console, which has
//   CSI ? 4 c        no DECSCUSR: underline, lower half of the cell and
//   CSI ? 0 c        default
//   ESC 7 CSI r ESC 8  when giving back after any scroll: the whole screen
//                    as the region, the cursor kept where it is
//
// Characters go out as their code page 437 symbols, in UTF-8 when the
// locale says so, otherwise as ASCII with '?' for everything else; no
// control byte of the text ever reaches the terminal.
#include "text_console.h"
#include "cp437.h"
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

// A slow link needs time for the answer; a terminal that never answers
// costs this much once.
constexpr int position_reply_wait_ms = 500;
constexpr int buffer_capacity = 16384;

struct terminal_state {
    int screen_fd = -1;
    int key_fd = -1;
    int reply_fd = -1;           // where the position report arrives
    bool utf8 = false;
    bool linux_console = false;
    int rows = 25;
    int columns = 80;
    volatile sig_atomic_t taken = 0;
    volatile sig_atomic_t suspended = 0;
    volatile sig_atomic_t flushing = 0;
    volatile sig_atomic_t used = 0;
    volatile sig_atomic_t resume_pending = 0;  // resumed during a write: show the cursor after it
    volatile sig_atomic_t scrolled = 0;
    volatile sig_atomic_t cursor_touched = 0;  // shape or visibility changed by this run
    char buffer[buffer_capacity];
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
terminal_state term;

// False when the terminal refused: screen output cannot fail the run.
bool write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void show_wanted_cursor();

void write_buffer() {
    term.flushing = 1;
    write_all(term.screen_fd, term.buffer, static_cast<size_t>(term.used));
    term.used = 0;
    term.flushing = 0;
    if (term.resume_pending) {
        term.resume_pending = 0;
        show_wanted_cursor();
    }
}

// Appends one whole sequence: a signal handler that flushes sees only
// complete sequences.
void emit(const char* bytes, size_t count) {
    if (term.used + count > buffer_capacity) write_buffer();
    std::memcpy(term.buffer + term.used, bytes, count);
    term.used = static_cast<sig_atomic_t>(term.used + static_cast<sig_atomic_t>(count));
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
    if (term.linux_console)
        s.add(insert ? "\x1b[?4c" : "\x1b[?2c");
    else
        s.add(insert ? "\x1b[1 q" : "\x1b[3 q");
}

void move_real_cursor(int row, int column) {
    if (term.real_row == row && term.real_column == column) return;
    sequence s;
    add_cursor_address(s, row, column);
    emit(s.bytes, s.length);
    term.real_row = row;
    term.real_column = column;
}

void begin_drawing() {
    if (term.real_visible != 0) {
        term.cursor_touched = 1;
        emit("\x1b[?25l");
        term.real_visible = 0;
    }
    if (!term.colours_set) {
        emit("\x1b[m");
        term.colours_set = true;
    }
}

int wanted_column() { return term.want_column > term.columns ? term.columns : term.want_column; }

// Brings the real cursor to what set_cursor asked for. A hidden cursor is
// moved only when asked, so that it otherwise stays behind the last drawing.
// Hiding a cursor that has nothing drawn under it and nowhere to go would
// only blink it off and on between two keys: that hide waits for the next
// drawing, which hides it first anyway.
void settle_cursor() {
    if (!term.want_ever && term.real_visible == -1) return;  // untouched so far
    int column = wanted_column();
    if (term.want_shape != cursor_shape::hidden) {
        if (term.want_row > 0) move_real_cursor(term.want_row, column);
        if (term.real_shape != static_cast<int>(term.want_shape)) {
            sequence s;
            add_shape(s, term.want_shape);
            term.cursor_touched = 1;
            emit(s.bytes, s.length);
            term.real_shape = static_cast<int>(term.want_shape);
        }
        if (term.real_visible != 1) {
            emit("\x1b[?25h");
            term.real_visible = 1;
        }
    } else {
        bool move = term.want_pending && term.want_row > 0 &&
                    (term.real_row != term.want_row || term.real_column != column);
        if (move && term.real_visible != 0) {
            term.cursor_touched = 1;
            emit("\x1b[?25l");
            term.real_visible = 0;
        }
        if (move) move_real_cursor(term.want_row, column);
    }
    term.want_pending = false;
}

void encode_symbol(uint8_t c, char* out, size_t& length) {
    char32_t u = cp437_symbol(c);
    // Whatever the table says, a control code never goes out raw.
    if (u < 0x20 || (u >= 0x7f && u < 0xa0)) u = U' ';
    if (!term.utf8) {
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

// ---- Taking and giving back ----------------------------------------------

void forget_real_cursor() {
    term.real_row = 0;
    term.real_visible = -1;
    term.real_shape = -1;
    term.colours_set = false;
}

// Signals wait meanwhile: one that came in the middle would find nothing
// left to give back and leave the terminal half given.
void give_back(bool flush_pending) {
    if (!term.taken && !terminal_modes_taken()) return;
    signals_held held;
    if (!term.taken) {
        give_back_terminal_modes();
        return;
    }
    term.taken = 0;
    if (flush_pending && !term.flushing) {
        settle_cursor();
        if (term.used > 0) write_buffer();
    }
    sequence s;
    if (term.scrolled) s.add("\x1b" "7" "\x1b[r" "\x1b" "8");
    // The shape the run found cannot be read: the terminal's default is the
    // best guess. Untouched, the cursor is left alone.
    if (term.cursor_touched) {
        s.add(term.linux_console ? "\x1b[?0c" : "\x1b[0 q");
        s.add("\x1b[?25h");
    }
    if (term.screen_fd >= 0 && s.length > 0 && !write_all(term.screen_fd, s.bytes, s.length))
        say_not_restored("cursor");
    give_back_terminal_modes();
}

// After a stop, whether by SIGTSTP (given back) or by SIGSTOP (not): the
// modes and the cursor as they were, and the real cursor unknown.
void take_again() {
    if (!term.taken && !term.suspended) return;
    term.suspended = 0;
    take_terminal_modes_again();
    term.taken = 1;
    forget_real_cursor();
    if (term.screen_fd < 0) return;
    if (term.flushing)
        term.resume_pending = 1;
    else
        show_wanted_cursor();
}

// Whatever the shell did meanwhile, the cursor shows as it did.
void show_wanted_cursor() {
    sequence s;
    s.add("\x1b[m");
    term.cursor_touched = 1;
    if (term.want_shape == cursor_shape::hidden) {
        s.add("\x1b[?25l");
    } else if (term.want_row > 0) {
        add_cursor_address(s, term.want_row, wanted_column());
        add_shape(s, term.want_shape);
        s.add("\x1b[?25h");
        term.real_row = term.want_row;
        term.real_column = wanted_column();
        term.real_shape = static_cast<int>(term.want_shape);
    }
    term.real_visible = term.want_shape == cursor_shape::hidden ? 0 : 1;
    term.colours_set = true;
    write_all(term.screen_fd, s.bytes, s.length);
}

// The device behind a terminal descriptor; one opened as /dev/tty names
// the controlling terminal itself only through TIOCGDEV.
bool terminal_device(int fd, unsigned long& device) {
    unsigned int dev = 0;
    int r;
    do r = ioctl(fd, TIOCGDEV, &dev);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
        device = dev;
        return true;
    }
    struct stat st {};
    do r = fstat(fd, &st);
    while (r != 0 && errno == EINTR);
    if (r != 0 || !S_ISCHR(st.st_mode)) return false;
    device = st.st_rdev;
    return true;
}

bool same_terminal(int a, int b) {
    unsigned long da = 0, db = 0;
    if (a < 0 || b < 0 || !terminal_device(a, da) || !terminal_device(b, db)) return false;
    return da == db;
}

bool contains_utf8(const char* value) {
    for (const char* p = value; *p; ++p) {
        if ((p[0] == 'u' || p[0] == 'U') && (p[1] == 't' || p[1] == 'T') &&
            (p[2] == 'f' || p[2] == 'F')) {
            const char* q = p[3] == '-' ? p + 4 : p + 3;
            if (q[0] == '8') return true;
        }
    }
    return false;
}

bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return contains_utf8(value);
    }
    return false;
}

long milliseconds_now() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Where a position report starts in bytes[0, count), and how long it is;
// length 0 when none, and `partial` when the bytes end inside what could
// still become one.
struct report_match {
    size_t start;
    size_t length;
    bool partial;
    int row;
    int column;
};

report_match find_position_report(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0x1b) continue;
        size_t j = i + 1;
        if (j == count) return {i, 0, true, 0, 0};
        if (bytes[j++] != '[') continue;
        int numbers[2] = {0, 0};
        int which = 0;
        int digits = 0;
        bool matched = false;
        bool broken = false;
        for (; j < count; ++j) {
            uint8_t b = bytes[j];
            if (b >= '0' && b <= '9') {
                if (numbers[which] < 10000) numbers[which] = numbers[which] * 10 + (b - '0');
                ++digits;
            } else if (b == ';' && which == 0 && digits > 0) {
                which = 1;
                digits = 0;
            } else if (b == 'R' && which == 1 && digits > 0) {
                matched = true;
                break;
            } else {
                broken = true;
                break;
            }
        }
        if (matched) return {i, j + 1 - i, false, numbers[0], numbers[1]};
        if (!broken) return {i, 0, true, 0, 0};
    }
    return {count, 0, false, 0, 0};
}

void hand_on(const uint8_t* bytes, size_t count, bool are_keys) {
    if (are_keys && count > 0) keyboard_accept_bytes(bytes, count);
}

// One round trip: CSI 6 n, then the answer, with whatever else arrives
// handed on as keys typed ahead. False when no answer came in time.
bool ask_cursor_position(int& row, int& column) {
    if (term.reply_fd < 0) return false;
    bool keys = term.reply_fd == term.key_fd;
    write_all(term.screen_fd, "\x1b[6n", 4);
    uint8_t in[512];
    size_t count = 0;
    long deadline = milliseconds_now() + position_reply_wait_ms;
    for (;;) {
        long left = deadline - milliseconds_now();
        if (left <= 0) break;
        pollfd p {term.reply_fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = read(term.reply_fd, in + count, sizeof in - count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        count += static_cast<size_t>(n);
        report_match m = find_position_report(in, count);
        if (m.length > 0) {
            hand_on(in, m.start, keys);
            hand_on(in + m.start + m.length, count - m.start - m.length, keys);
            row = m.row;
            column = m.column;
            return true;
        }
        // Keys that cannot be part of the answer go on at once, keeping
        // room for the answer itself.
        size_t keep_from = m.partial ? m.start : count;
        hand_on(in, keep_from, keys);
        std::memmove(in, in + keep_from, count - keep_from);
        count -= keep_from;
        if (count == sizeof in) {
            hand_on(in, count, keys);
            count = 0;
        }
    }
    hand_on(in, count, keys);
    return false;
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

int open_terminal(const char* path) {
    if (!path) return -1;
    int fd;
    do fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool terminal_start(bool stdin_is_console, bool stdout_is_console, screen_facts& facts) {
    facts = {80, 25, 1, 1};
    term.utf8 = locale_is_utf8();
    const char* type = std::getenv("TERM");
    term.linux_console = type && std::strncmp(type, "linux", 5) == 0;
    term.key_fd = stdin_is_console ? 0 : -1;
    if (stdout_is_console)
        term.screen_fd = 1;
    else if (stdin_is_console && (term.screen_fd = open_terminal("/dev/tty")) < 0)
        term.screen_fd = open_terminal(ttyname(0));  // a terminal that controls nothing
    if (term.screen_fd < 0 && term.key_fd < 0) return false;

    if (term.key_fd >= 0 && take_terminal_modes(term.key_fd, true) && same_terminal(term.key_fd, term.screen_fd))
        term.reply_fd = term.key_fd;
    if (term.screen_fd >= 0 && term.reply_fd < 0) {
        // The screen is a terminal of its own: its answer comes back on it,
        // and nothing typed there is a key of this run.
        int fd = term.screen_fd == 1 ? open_terminal(ttyname(1)) : term.screen_fd;
        if (fd >= 0 && take_terminal_modes(fd, false)) term.reply_fd = fd;
    }
    term.taken = 1;
    std::atexit(terminal_give_back);
    if (term.screen_fd < 0) return false;

    winsize size {};
    int asked;
    do asked = ioctl(term.screen_fd, TIOCGWINSZ, &size);
    while (asked != 0 && errno == EINTR);
    if (asked == 0 && size.ws_col > 0 && size.ws_row > 0) {
        term.columns = clamp(size.ws_col, 1, 255);
        term.rows = clamp(size.ws_row, 2, 255);
    }
    int row = 0;
    int column = 0;
    if (!ask_cursor_position(row, column)) {
        // Unknown: column 1 of the last row. The text window then scrolls
        // before the first output, and every line end scrolls it again:
        // what the screen showed moves up, none of it is written over.
        row = term.rows;
        column = 1;
    }
    facts.columns = term.columns;
    facts.rows = term.rows;
    facts.cursor_row = clamp(row, 1, term.rows);
    facts.cursor_column = clamp(column, 1, term.columns);
    term.want_row = facts.cursor_row;
    term.want_column = facts.cursor_column;
    term.real_row = facts.cursor_row;
    term.real_column = facts.cursor_column;
    return true;
}

void terminal_give_back() { give_back(true); }

void terminal_suspend() {
    bool was_taken = term.taken;
    give_back(false);
    if (was_taken) term.suspended = 1;
}

void terminal_resume() { take_again(); }

void place_character(uint8_t c, int row, int column) {
    if (!term.taken || term.screen_fd < 0) return;
    if (row < 1 || row > term.rows || column < 1 || column > term.columns) return;
    begin_drawing();
    move_real_cursor(row, column);
    char symbol[4];
    size_t length = 0;
    encode_symbol(c, symbol, length);
    emit(symbol, length);
    // At the last column a real terminal holds a pending wrap: the next
    // character needs a fresh address.
    if (column == term.columns)
        term.real_row = 0;
    else
        ++term.real_column;
}

void scroll_up(int first_row, int last_row) {
    if (!term.taken || term.screen_fd < 0) return;
    first_row = clamp(first_row, 1, term.rows);
    last_row = clamp(last_row, 1, term.rows);
    if (first_row > last_row) return;
    begin_drawing();
    if (first_row == last_row) {
        move_real_cursor(first_row, 1);
        emit("\x1b[2K");
        return;
    }
    bool region = !(first_row == 1 && last_row == term.rows);
    sequence s;
    if (region) {
        s.add("\x1b[");
        s.add_number(first_row);
        s.add(";");
        s.add_number(last_row);
        s.add("r");
        term.scrolled = 1;
    }
    add_cursor_address(s, last_row, 1);
    s.add("\n");
    if (region) s.add("\x1b[r");
    emit(s.bytes, s.length);
    term.real_row = 0;
}

void set_cursor(int row, int column, cursor_shape shape) {
    term.want_row = clamp(row, 1, term.rows);
    term.want_column = clamp(column, 1, term.columns + 1);
    term.want_shape = shape;
    term.want_pending = true;
    term.want_ever = true;
}

void flush_screen() {
    if (!term.taken || term.screen_fd < 0) return;
    settle_cursor();
    if (term.used > 0) write_buffer();
}

int terminal_key_fd() { return term.key_fd; }
