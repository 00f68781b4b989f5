#include "input_statement.h"
#include <cstdlib>

void select_input_file(int) {}
void read_text_item(std::string&) {}
void read_single_item(float&) {}
void end_input() {}
