// Item reads of an input statement, from the keyboard or from a channel.
#pragma once
#include <string>

void select_input_file(int channel);
void read_text_item(std::string& destination);
void read_single_item(float& destination);
void end_input();

