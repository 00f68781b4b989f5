// The floor for a whole run: a static-pie C++ program that reads its input
// and the rate file and writes the 92 bytes of a KURSHIN run with one write.
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr char transcript[] =
    "\r\nUmrechnung DM in EURO\r\n\r\nBitte Betrag in DM eingeben: 100\r\n\r\n 100 DM sind 51.1292 EURO\r\n\r\n";
}

int main() {
    char buffer[512];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    const int rate = open("faktor.ini", O_RDONLY);
    if (rate >= 0) {
        while (read(rate, buffer, sizeof buffer) > 0) {
        }
        close(rate);
    }
    return write(STDOUT_FILENO, transcript, sizeof transcript - 1) == sizeof transcript - 1 ? 0 : 1;
}
