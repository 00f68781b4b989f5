/*
 * Runs the EURO to DM conversion unless the arguments ask for help or version.
 */
#include "command_line.h"
#include "conversion_run.h"

int main(int argc, char** argv) {
    answer_help_or_version(argc, argv, direction::euro_to_dm);
    conversion_run_main(direction::euro_to_dm);
}
