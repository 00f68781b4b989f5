// The run's words on standard error about a terminal it cannot use.
#include <cerrno>
#include <cstring>
#include <string>
#include "text_console/process.h"
#include "text_console/stream.h"
#include "text_console/terminal_messages.h"

// A terminal half taken would send Enter as LF and the entry would never
// end: the run does not start at all.
void terminal_cannot_be_set_up(int error) {
    std::string text = std::string(program_invocation_short_name) + ": the terminal cannot be set up for the run";
    // The description alone: a run sets no locale, so it is the same text
    // as strerror's, without the locale lookup (824 bytes of text less).
    const char* description = error != 0 ? strerrordesc_np(error) : nullptr;
    if (description) text += std::string(" (") + description + ")";
    text += "\n";
    write_standard_error(text);
    exit_process(255);
}

// Only what is safe in a signal handler: no formatting.
void say_not_restored(const char* what) {
    write_standard_error(program_invocation_short_name);
    write_standard_error(": the terminal's ");
    write_standard_error(what);
    write_standard_error(" could not be restored (stty sane; tput cnorm)\n");
}
