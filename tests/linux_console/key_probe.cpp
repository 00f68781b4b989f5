// Logs what a program on a virtual console gets from the keyboard: for each
// read from standard input (the terminal in raw mode), the bytes and the
// console's shift state asked at that moment (TIOCLINUX, TIOCL_GETSHIFTSTATE).
//
//   key_probe LOG [application] [xlate] [nobody] [watch] [lag=MS]
//   key_probe --locks L
//   key_probe --flush
//
// application: the keypad in application mode (ESC =) for the run.
// xlate: the keyboard in 8-bit mode (K_XLATE) instead of the console's
//        default UTF-8 mode (K_UNICODE) for the run.
// nobody: drops root first, so the request is allowed only on the
//         controlling terminal.
// watch: also logs each change of the shift state, asked every 2 ms.
// lag=MS: reads MS milliseconds after the bytes have come, as a program
//         busy elsewhere would (the keys typed ahead).
//
// --locks L sets the console's lock flags (as below) and ends; --flush
// drops what the terminal on standard input holds unread, and ends.
//
// LOG gets "ready shift=S locks=L" first, then lines
// "read MS shift=S locks=L HEX..." and, with watch, "state MS S" (MS:
// milliseconds since the start; S: the shift state's bits, 1 Shift, 2 AltGr,
// 4 Ctrl, 8 Alt, or "error:TEXT" where the request fails; L: the console's
// lock flags, KDGKBLED: 1 ScrollLock, 2 NumLock, 4 CapsLock). Ends on
// SIGTERM, giving the terminal back as it found it.
#include <linux/kd.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t stop = 0;

void on_term(int) { stop = 1; }

// The failure as one word, e.g. "error:Operation_not_permitted".
std::string error_word() {
    std::string text = std::string("error:") + std::strerror(errno);
    for (char& c : text)
        if (c == ' ') c = '_';
    return text;
}

std::string shift_state() {
    char arg = TIOCL_GETSHIFTSTATE;
    if (ioctl(0, TIOCLINUX, &arg) != 0) return error_word();
    return std::to_string(static_cast<unsigned char>(arg));
}

std::string lock_flags() {
    char flags = 0;
    if (ioctl(0, KDGKBLED, &flags) != 0) return error_word();
    return std::to_string(flags & 7);
}

void say(const char* text) {
    if (write(1, text, std::strlen(text)) < 0) std::perror("key_probe");
}

long elapsed_ms(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: key_probe LOG [application] [xlate] [nobody] [watch] [lag=MS]\n"
                             "       key_probe --locks L\n"
                             "       key_probe --flush\n");
        return 2;
    }
    if (std::string(argv[1]) == "--flush") return tcflush(0, TCIFLUSH) == 0 ? 0 : 1;
    if (std::string(argv[1]) == "--locks") {
        if (argc != 3 || ioctl(0, KDSKBLED, std::atoi(argv[2])) != 0) return 1;
        return 0;
    }
    bool application = false, xlate = false, nobody = false, watch = false;
    int lag_ms = 0;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        application |= a == "application";
        xlate |= a == "xlate";
        nobody |= a == "nobody";
        watch |= a == "watch";
        if (a.rfind("lag=", 0) == 0) lag_ms = std::atoi(a.c_str() + 4);
    }
    std::FILE* log = std::fopen(argv[1], "w");
    if (!log) return 2;
    std::setvbuf(log, nullptr, _IOLBF, 0);

    struct sigaction sa = {};
    sa.sa_handler = on_term;  // no SA_RESTART: the wait ends at once
    sigaction(SIGTERM, &sa, nullptr);

    termios saved;
    tcgetattr(0, &saved);
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    int saved_mode = -1;
    if (xlate && ioctl(0, KDGKBMODE, &saved_mode) == 0) ioctl(0, KDSKBMODE, K_XLATE);
    if (application) say("\033=");
    if (nobody && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string state = shift_state();
    std::fprintf(log, "ready shift=%s locks=%s\n", state.c_str(), lock_flags().c_str());
    while (!stop) {
        pollfd p = {0, POLLIN, 0};
        int ready = poll(&p, 1, watch ? 2 : -1);
        if (watch) {
            std::string now = shift_state();
            if (now != state) std::fprintf(log, "state %ld %s\n", elapsed_ms(start), now.c_str());
            state = now;
        }
        if (ready <= 0) continue;
        if (lag_ms > 0) {
            timespec lag = {lag_ms / 1000, (lag_ms % 1000) * 1000000L};
            nanosleep(&lag, nullptr);
        }
        unsigned char bytes[64];
        ssize_t n = read(0, bytes, sizeof bytes);
        if (n <= 0) break;
        std::string at_read = shift_state();
        std::fprintf(log, "read %ld shift=%s locks=%s", elapsed_ms(start), at_read.c_str(), lock_flags().c_str());
        for (ssize_t i = 0; i < n; ++i) std::fprintf(log, " %02x", bytes[i]);
        std::fprintf(log, "\n");
    }
    if (application) say("\033>");
    if (saved_mode >= 0) ioctl(0, KDSKBMODE, saved_mode);
    tcsetattr(0, TCSANOW, &saved);
    std::fclose(log);
    return 0;
}
