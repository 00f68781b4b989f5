// The two arguments every Linux user tries first. Any other command line is
// ignored, as it always was.
#pragma once
#include "conversion_run.h"

// With exactly one argument, and that --help or --version, writes the usage
// or the version to standard output and ends the process before anything
// else is set up: status 0, or 1 when standard output does not take the
// text. Otherwise returns at once.
void answer_help_or_version(int argc, const char* const* argv, direction d);
