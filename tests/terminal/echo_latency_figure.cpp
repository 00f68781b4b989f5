// Prints how long KURSHIN takes from a key written to its terminal to the
// echo read back: the median and the 90th percentile over a few hundred
// digits, each followed by a backspace, on a pseudo-terminal with nothing
// between the two ends (no emulator).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "terminal_session.h"

namespace {

double now_micros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Reads what the program writes until `until` is among it or `timeout_ms`
// passes; the position query is answered as a terminal would.
bool read_until(int master, std::string& seen, const std::string& until, int timeout_ms) {
    const double end = now_micros() + timeout_ms * 1000.0;
    while (seen.find(until) == std::string::npos) {
        const double left = end - now_micros();
        if (left <= 0) return false;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left / 1000) + 1) <= 0) continue;
        char bytes[4096];
        const ssize_t n = read(master, bytes, sizeof bytes);
        if (n <= 0) return false;
        seen.append(bytes, static_cast<size_t>(n));
        if (seen.find("\x1b[6n") != std::string::npos) {
            seen.replace(seen.find("\x1b[6n"), 4, "");
            write(master, "\x1b[1;1R", 6);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 400;
    temporary_directory dir;
    dir.write("faktor.ini", "Faktor,0.511292\r\n");
    int master = -1;
    winsize size{25, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(120);
        setenv("TERM", "xterm-256color", 1);
        execl(KURSHIN, KURSHIN, static_cast<char*>(nullptr));
        _exit(121);
    }
    std::string seen;
    if (!read_until(master, seen, "eingeben: ", 5000)) {
        std::fprintf(stderr, "no prompt\n");
        return 1;
    }
    // The start-up's other questions time out unanswered; then it waits.
    read_until(master, seen, "\x01", 700);
    std::vector<double> micros;
    for (int i = 0; i < keys; ++i) {
        seen.clear();
        const double start = now_micros();
        write(master, "7", 1);
        if (!read_until(master, seen, "7", 2000)) break;
        micros.push_back(now_micros() - start);
        seen.clear();
        write(master, "\x7f", 1);
        read_until(master, seen, "\x1b[?25h", 200);
    }
    write(master, "\r", 1);
    int status = 0;
    waitpid(pid, &status, 0);
    if (micros.empty()) return 1;
    std::sort(micros.begin(), micros.end());
    std::printf("key to echo on a pseudo-terminal, %zu keys: median %.3f ms, 90th percentile %.3f ms\n", micros.size(),
                micros[micros.size() / 2] / 1000, micros[micros.size() * 9 / 10] / 1000);
}
