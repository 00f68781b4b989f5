#include "rate_file.h"
#include <cstdlib>

void open_for_input(std::string_view, int) {}
void close_file(int) {}
void close_all_files() {}
void read_text_field(std::string&) {}
float read_number_field() { return 0.0f; }
