/*
 * Chooses the usage and version texts for the given direction and passes them to the overload with
 * four parameters, which looks at the arguments and may end the process.
 */
#include "command_line.h"
#include <string_view>
#include "frame/command_line.h"

namespace {

// The same last lines in both programs' usage.
#define USAGE_END                                                               \
    "A sample rate file is examples/faktor.ini in the documentation folder\n" \
    "(/usr/share/doc/kurs for the package). --help shows this text, --version\n" \
    "the version; other arguments are ignored. More: man kurshin\n"

// The shared ending has to be a macro: neighbouring string literals join at compile time, which a
// constexpr variable could not do.
constexpr std::string_view kurshin_usage =
    "Usage: kurshin\n"
    "Converts an amount of DM into EURO at the rate kept in the file faktor.ini\n"
    "of the current directory: asks for the amount and writes the result.\n" USAGE_END;
constexpr std::string_view kursher_usage =
    "Usage: kursher\n"
    "Converts an amount of EURO into DM at the rate kept in the file faktor.ini\n"
    "of the current directory: asks for the amount and writes the result.\n" USAGE_END;

}  // namespace

void answer_help_or_version(int argc, const char* const* argv, direction d) {
    const bool dm = d == direction::dm_to_euro;
    // KURS_VERSION must expand to a string literal, as it joins its neighbours here.
    answer_help_or_version(argc, argv, dm ? kurshin_usage : kursher_usage,
                           dm ? "kurshin (kurs) " KURS_VERSION "\n" : "kursher (kurs) " KURS_VERSION "\n");
}
