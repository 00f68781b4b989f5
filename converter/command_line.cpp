#include "command_line.h"
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view kurshin_usage =
    "Usage: kurshin\n"
    "Converts an amount of DM into EURO at the rate kept in the file faktor.ini\n"
    "of the current directory: asks for the amount and writes the result.\n";
constexpr std::string_view kursher_usage =
    "Usage: kursher\n"
    "Converts an amount of EURO into DM at the rate kept in the file faktor.ini\n"
    "of the current directory: asks for the amount and writes the result.\n";
constexpr std::string_view usage_end =
    "A sample rate file is examples/faktor.ini in the documentation folder\n"
    "(/usr/share/doc/kurs for the package). --help shows this text, --version\n"
    "the version; other arguments are ignored. More: man kurshin\n";

// All of it, or false.
bool write_all(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

void answer_help_or_version(int argc, const char* const* argv, direction d) {
    if (argc != 2) return;
    const bool dm = d == direction::dm_to_euro;
    bool written;
    if (std::strcmp(argv[1], "--help") == 0) {
        written = write_all(dm ? kurshin_usage : kursher_usage) && write_all(usage_end);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        written = write_all(dm ? "kurshin (kurs) " KURS_VERSION "\n" : "kursher (kurs) " KURS_VERSION "\n");
    } else {
        return;
    }
    _exit(written ? 0 : 1);
}
