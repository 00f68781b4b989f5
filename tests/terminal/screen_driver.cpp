// Drives the screen half of the terminal by the commands on its command
// line, and reports what it learnt on standard error, one line each:
//   start                  the signal handlers, then terminal_start; reports "start <ok> <columns> <rows> <row> <column>"
//   put R C TEXT           TEXT's bytes from row R, column C on (\xNN for any byte)
//   scroll F L             scroll_up(F, L)
//   cursor R C SHAPE       set_cursor with underline, half or hidden
//   flush                  flush_screen
//   keys N                 reports "keys <hex>": the keys typed ahead, then
//                          more read from the terminal, N bytes in all
//   echo R C               places each key byte from R, C on, the cursor
//                          behind it, until 'q'
//   modes                  reports "modes <lflag> <iflag>" of the key terminal
//   giveback               terminal_give_back
//   crash segv|abort|fpe|bus|ill
//   sleep MS
#include "text_console/signals.h"
#include "text_console/terminal.h"
#include "terminal_inner.h"
#include "typed_ahead.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::string typed_ahead;

void report(const std::string& line) {
    std::string l = line + "\n";
    (void)!write(2, l.data(), l.size());
}

std::string unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'x' && p[2] && p[3]) {
            out += static_cast<char>(std::strtol(std::string(p + 2, 2).c_str(), nullptr, 16));
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

int next_key() {
    size_t kept = 0;
    const uint8_t* bytes = typed_ahead_bytes(kept);
    typed_ahead.append(reinterpret_cast<const char*>(bytes), kept);
    typed_ahead_taken();
    if (!typed_ahead.empty()) {
        int b = static_cast<unsigned char>(typed_ahead.front());
        typed_ahead.erase(0, 1);
        return b;
    }
    unsigned char b;
    for (;;) {
        ssize_t n = read(terminal_key_fd(), &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

cursor_shape shape_named(const std::string& name) {
    if (name == "underline") return cursor_shape::underline;
    if (name == "half") return cursor_shape::half_block;
    return cursor_shape::hidden;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string c = argv[i];
        auto number = [&] { return std::atoi(argv[++i]); };
        if (c == "start") {
            screen_facts f {};
            install_break_handler();
            install_terminal_signal_handlers();
            bool ok = terminal_start(isatty(0), isatty(1), f);
            report("start " + std::to_string(ok) + " " + std::to_string(f.columns) + " " +
                   std::to_string(f.rows) + " " + std::to_string(f.cursor_row) + " " +
                   std::to_string(f.cursor_column));
        } else if (c == "put") {
            int row = number();
            int column = number();
            for (char b : unescape(argv[++i])) place_character(static_cast<uint8_t>(b), row, column++);
        } else if (c == "scroll") {
            int first = number();
            scroll_up(first, number());
        } else if (c == "cursor") {
            int row = number();
            int column = number();
            set_cursor(row, column, shape_named(argv[++i]));
        } else if (c == "flush") {
            flush_screen();
        } else if (c == "keys") {
            size_t n = static_cast<size_t>(number());
            std::string got;
            while (got.size() < n) {
                int b = next_key();
                if (b < 0) break;
                got += static_cast<char>(b);
            }
            report("keys " + hex(got));
        } else if (c == "echo") {
            int row = number();
            int column = number();
            for (int b; (b = next_key()) >= 0 && b != 'q';) {
                place_character(static_cast<uint8_t>(b), row, column++);
                set_cursor(row, column, cursor_shape::half_block);
                flush_screen();
            }
        } else if (c == "modes") {
            termios t {};
            tcgetattr(terminal_key_fd() >= 0 ? terminal_key_fd() : 1, &t);
            report("modes " + std::to_string(t.c_lflag) + " " + std::to_string(t.c_iflag));
        } else if (c == "giveback") {
            terminal_give_back();
        } else if (c == "crash") {
            std::string kind = argv[++i];
            if (kind == "segv") {
                volatile int* nowhere = nullptr;
                *nowhere = 1;
            } else if (kind == "abort") {
                std::abort();
            } else if (kind == "fpe") {
                volatile int one = 1;
                volatile int zero = 0;
                volatile int x = one / zero;
                (void)x;
            }
            raise(kind == "bus" ? SIGBUS : SIGILL);
        } else if (c == "sleep") {
            usleep(static_cast<useconds_t>(number()) * 1000);
        }
    }
    return 0;
}
