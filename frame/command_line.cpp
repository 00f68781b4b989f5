/*
 * Compares a sole argument with the two known ones and, on a match, ends the process with the
 * outcome of the writing as its status.
 */
#include "frame/command_line.h"
#include "text_console/process.h"
#include "text_console/stream.h"

void answer_help_or_version(int argc, const char* const* argv, std::string_view usage, std::string_view version) {
    // argc counts the program name too, so 2 means one argument.
    if (argc != 2) return;
    const std::string_view argument = argv[1];
    if (argument != "--help" && argument != "--version") return;
    exit_process(write_standard_output_quietly(argument == "--help" ? usage : version) ? 0 : 1);
}
