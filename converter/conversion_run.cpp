#include "conversion_run.h"
#include <cstdlib>

void conversion_run_main(direction) { std::exit(0); }
