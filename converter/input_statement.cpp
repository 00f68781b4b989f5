#include "input_statement.h"
#include "frame/accepted_values.h"
#include "rate_file.h"

namespace {
constexpr int keyboard = 0;
int input_source = keyboard;  // the keyboard, or the channel that was selected

// A channel closed since it was selected is no input source.
bool from_channel() { return input_source != keyboard && channel_is_open(input_source); }
}  // namespace

void select_input_file(int channel) { input_source = channel; }

void read_text_item(std::string& destination) {
    if (from_channel()) {
        read_text_field(destination);
        return;
    }
    // No entry of these programs asks the keyboard for a text item.
    destination.clear();
}

void read_single_item(float& destination) {
    destination = from_channel() ? read_number_field() : take_accepted_single();
}

void end_input() {
    if (!from_channel()) discard_accepted_values();
    input_source = keyboard;
}
