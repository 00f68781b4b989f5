#include "keyboard_entry.h"
#include <cstdlib>

void console_input(std::string_view, const item_type_list&) {}
float take_accepted_single() { return 0.0f; }
void discard_accepted_values() {}
