// The start-up probe: one round trip for the terminal's cursor position
// and cursor style.
//
// Every escape sequence this file sends (ESC = 1Bh, CSI = ESC [):
//
//   ESC P $ q SP q ESC \   ask for the cursor style (DECRQSS for DECSCUSR),
//                    at start-up; the terminal answers ESC P 1 $ r n SP q
//                    ESC \, or ESC P 0 $ r ESC \, or nothing at all
//   CSI > c          with the style question: which terminal this is
//                    (DA2); GNU screen answers CSI > 83 ; version ; 0 c.
//                    Reached where the environment does not say so (ssh
//                    from inside it), it passes the style question's text
//                    on bare to the terminal around it, which shows it at
//                    its cursor, four cells ahead of where screen believes
//                    that cursor is
//   CSI 6 n          ask for the cursor position, behind it: the answer
//                    CSI row ; column R comes last, so that a style answer
//                    missing by then will not come
//   CSI row ; 1 H, CSI row ; column H
//                    under GNU screen, then: the cursor to another row's
//                    start and back, which screen does with a carriage
//                    return and so puts the outer cursor right again; four
//                    blanks over the question's text, and back
#include "probe.h"
#include "screen.h"
#include "signal_mask.h"
#include "typed_ahead.h"
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// A slow link needs time for the answer; a terminal that never answers
// costs this much once.
constexpr int reply_wait_ms = 500;

long milliseconds_now() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// One answer found in bytes[0, count): where it starts and how long it is;
// length 0 when none, and `partial` when the bytes end inside what could
// still become one.
struct reply_match {
    size_t start;
    size_t length;
    bool partial;
    bool position;   // a position report (else a style report)
    int numbers[2];
    bool attributes = false;  // a DA2 answer: numbers[0] is the terminal's kind
};

// CSI row ; column R from bytes[i] on (bytes[i] is ESC).
reply_match match_position(const uint8_t* bytes, size_t i, size_t count) {
    reply_match none {i, 0, false, true, {0, 0}};
    size_t j = i + 2;
    int which = 0;
    int digits = 0;
    for (; j < count; ++j) {
        uint8_t b = bytes[j];
        if (b >= '0' && b <= '9') {
            if (none.numbers[which] < 10000) none.numbers[which] = none.numbers[which] * 10 + (b - '0');
            ++digits;
        } else if (b == ';' && which == 0 && digits > 0) {
            which = 1;
            digits = 0;
        } else if (b == 'R' && which == 1 && digits > 0) {
            none.length = j + 1 - i;
            return none;
        } else {
            return none;
        }
    }
    none.partial = true;
    return none;
}

// CSI > kind ; version ; n c from bytes[i] on (bytes[i] is ESC).
reply_match match_attributes(const uint8_t* bytes, size_t i, size_t count) {
    reply_match none {i, 0, false, false, {0, 0}, true};
    bool first = true;
    for (size_t j = i + 3; j < count && j - i < 32; ++j) {
        const uint8_t b = bytes[j];
        if (b >= '0' && b <= '9') {
            if (first && none.numbers[0] < 10000) none.numbers[0] = none.numbers[0] * 10 + (b - '0');
        } else if (b == ';') {
            first = false;
        } else if (b == 'c') {
            none.length = j + 1 - i;
            return none;
        } else {
            return none;
        }
    }
    none.partial = count - i < 32;
    return none;
}

// ESC P 1 $ r n SP q ESC \ or ESC P 0 $ r ESC \ from bytes[i] on.
reply_match match_style(const uint8_t* bytes, size_t i, size_t count) {
    reply_match none {i, 0, false, false, {-1, 0}};
    static constexpr char valid[] = "\x1bP1$r";
    static constexpr char invalid[] = "\x1bP0$r\x1b\\";
    auto head_of = [&](const char* form, size_t form_length) {
        size_t n = count - i < form_length ? count - i : form_length;
        return std::memcmp(bytes + i, form, n) == 0 ? n : static_cast<size_t>(-1);
    };
    size_t n = head_of(invalid, sizeof invalid - 1);
    if (n == sizeof invalid - 1) {
        none.length = n;
        return none;
    }
    if (n != static_cast<size_t>(-1) && i + n == count) {
        none.partial = true;
        return none;
    }
    n = head_of(valid, sizeof valid - 1);
    if (n == static_cast<size_t>(-1)) return none;
    if (i + n == count) {
        none.partial = true;
        return none;
    }
    int style = 0;
    size_t j = i + n;
    for (; j < count && bytes[j] >= '0' && bytes[j] <= '9' && j - i < 12; ++j) style = style * 10 + (bytes[j] - '0');
    static constexpr char tail[] = " q\x1b\\";
    for (size_t t = 0; t < sizeof tail - 1; ++t, ++j) {
        if (j == count) {
            none.partial = true;
            return none;
        }
        if (bytes[j] != static_cast<uint8_t>(tail[t])) return none;
    }
    none.length = j - i;
    none.numbers[0] = style;
    return none;
}

reply_match find_reply(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0x1b) continue;
        if (i + 1 == count) return {i, 0, true, false, {0, 0}};
        reply_match m {i, 0, false, false, {0, 0}};
        if (bytes[i + 1] == '[')
            m = i + 2 < count && bytes[i + 2] == '>' ? match_attributes(bytes, i, count) : match_position(bytes, i, count);
        if (bytes[i + 1] == 'P') m = match_style(bytes, i, count);
        if (m.length > 0 || m.partial) return m;
    }
    return {count, 0, false, false, {0, 0}};
}

// What the terminal holds, never more: the stop handler may take the
// bytes a poll announced (keys typed ahead, kept for the run), and a read
// that then waited would wait for the next key. 0: nothing there now.
ssize_t read_what_is_there(int fd, uint8_t* bytes, size_t capacity) {
    signals_held held;  // no stop handler between the count and the read
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return -1;
    if (waiting <= 0) return 0;
    return read(fd, bytes, static_cast<size_t>(waiting) < capacity ? static_cast<size_t>(waiting) : capacity);
}

void hand_on(const uint8_t* bytes, size_t count, bool are_keys) {
    if (are_keys && count > 0) keep_typed_ahead_bytes(bytes, count);
}

void add_address(char*& out, int row, int column) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "\x1b[%d;%dH", row, column);
    std::memcpy(out, digits, static_cast<size_t>(n));
    out += n;
}

// GNU screen passed the style question's text on to the terminal around
// it, which showed it at row, column (as screen counts it): screen is made
// to put that terminal's cursor right, and the text is blanked.
void erase_shown_question(int row, int column) {
    char erase[64];
    char* out = erase;
    add_address(out, row > 1 ? row - 1 : row + 1, 1);
    add_address(out, row, column);
    std::memcpy(out, "    ", 4);
    out += 4;
    add_address(out, row, column);
    screen_write_now(erase, static_cast<size_t>(out - erase));
}

}  // namespace

probe_answer probe_terminal(int reply_fd, bool keys, bool ask_style) {
    probe_answer answer;
    if (reply_fd < 0) return answer;
    static constexpr char style_query[] = "\x1bP$q q\x1b\\\x1b[>c";
    static constexpr char position_query[] = "\x1b[6n";
    char query[sizeof style_query + sizeof position_query];
    size_t length = 0;
    if (ask_style) {
        std::memcpy(query, style_query, sizeof style_query - 1);
        length = sizeof style_query - 1;
    }
    std::memcpy(query + length, position_query, sizeof position_query - 1);
    length += sizeof position_query - 1;
    screen_write_now(query, length);
    bool gnu_screen = false;

    uint8_t in[512];
    size_t count = 0;
    long deadline = milliseconds_now() + reply_wait_ms;
    for (;;) {
        long left = deadline - milliseconds_now();
        if (left <= 0) break;
        pollfd p {reply_fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = read_what_is_there(reply_fd, in + count, sizeof in - count);
        if (n == 0 && !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        count += static_cast<size_t>(n);
        for (;;) {
            reply_match m = find_reply(in, count);
            if (m.length == 0) {
                // Keys that cannot be part of an answer go on at once,
                // keeping room for the answer itself.
                size_t keep_from = m.partial ? m.start : count;
                hand_on(in, keep_from, keys);
                std::memmove(in, in + keep_from, count - keep_from);
                count -= keep_from;
                if (count == sizeof in) {
                    hand_on(in, count, keys);
                    count = 0;
                }
                break;
            }
            hand_on(in, m.start, keys);
            size_t rest = m.start + m.length;
            std::memmove(in, in + rest, count - rest);
            count -= rest;
            if (m.attributes) {
                gnu_screen = m.numbers[0] == 83;
                continue;
            }
            if (!m.position) {
                answer.cursor_style = m.numbers[0];
                continue;
            }
            hand_on(in, count, keys);
            answer.row = m.numbers[0];
            answer.column = m.numbers[1];
            if (ask_style && gnu_screen) erase_shown_question(answer.row, answer.column);
            return answer;
        }
    }
    hand_on(in, count, keys);
    return answer;
}
