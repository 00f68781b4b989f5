// Prints how long KURSHIN takes from a break to "*Break*" on the screen
// while the rate file's statement is busy: a link to /dev/zero, a FIFO
// nobody writes and a 64 GB sparse file, broken by Ctrl+C and by SIGINT a
// second after the banner. The worst of five runs each, in milliseconds.
#include "terminal_session.h"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long break_latency_ms(const char* source, bool by_signal) {
    temporary_directory dir;
    const std::string path = dir.file("faktor.ini");
    if (std::string(source) == "zeros") {
        if (symlink("/dev/zero", path.c_str()) != 0) return -1;
    } else if (std::string(source) == "fifo") {
        if (mkfifo(path.c_str(), 0644) != 0) return -1;
    } else {
        dir.write("faktor.ini", "");
        if (truncate(path.c_str(), off_t{64} << 30) != 0) return -1;
    }
    session_options options;
    options.directory = dir.path;
    terminal_session s({KURSHIN}, options);
    if (!s.wait_for_text("Umrechnung DM in EURO")) return -1;
    s.pump(1000);
    auto start = std::chrono::steady_clock::now();
    if (by_signal)
        s.send_signal(SIGINT);
    else
        s.type("\x03");
    if (!s.wait_for_text("*Break*", 5000)) return -1;
    auto took = std::chrono::steady_clock::now() - start;
    s.send_signal(SIGKILL);
    s.wait_exit();
    return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

}  // namespace

int main() {
    for (const char* source : {"zeros", "fifo", "sparse"})
        for (bool by_signal : {false, true}) {
            long worst = 0;
            for (int i = 0; i < 5; ++i) {
                long ms = break_latency_ms(source, by_signal);
                worst = ms < 0 ? -1 : std::max(worst, ms);
                if (worst < 0) break;
            }
            std::printf("%-6s %-7s worst of 5: %ld ms\n", source, by_signal ? "SIGINT" : "Ctrl+C", worst);
        }
}
