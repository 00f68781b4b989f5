/*
 * Runs the DM to EURO conversion unless the arguments ask for help or version.
 */
#include "command_line.h"
#include "conversion_run.h"

int main(int argc, char** argv) {
    answer_help_or_version(argc, argv, direction::dm_to_euro);
    conversion_run_main(direction::dm_to_euro);
}
