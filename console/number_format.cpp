#include "number_format.h"
#include <cstdlib>

std::string_view format_single(float) { return " 0"; }
