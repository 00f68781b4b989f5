#include "input_statement.h"
#include "keyboard_entry.h"
#include "rate_file.h"

namespace {
constexpr int keyboard = 0;
int input_source = keyboard;  // the keyboard, or the channel that was selected
}  // namespace

void select_input_file(int channel) { input_source = channel; }

void read_text_item(std::string& destination) {
    if (input_source != keyboard) {
        read_text_field(destination);
        return;
    }
    // No entry of these programs asks the keyboard for a text item.
    destination.clear();
}

void read_single_item(float& destination) {
    destination = input_source != keyboard ? read_number_field() : take_accepted_single();
}

void end_input() {
    if (input_source == keyboard) discard_accepted_values();
    input_source = keyboard;
}

void input_channel_closed(int channel) {
    if (input_source == channel) input_source = keyboard;
}
