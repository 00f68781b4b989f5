// Keyboard entry: the prompted input statement.
#pragma once
#include <cstdint>
#include <string_view>

// Item type list: count, options, item types.
struct item_type_list {
    uint16_t item_count;   // number of bytes after it: options plus one per item
    uint8_t options;       // bit 0: no "? " after the prompt; bit 1: no line end after the entry
    uint8_t types[8];      // 2 integer, 3 text, 4 single, 8 double, 20 long
};

constexpr uint8_t entry_option_no_question_mark = 1;
constexpr uint8_t entry_option_no_line_end = 2;
constexpr uint8_t item_type_single = 4;  // the only type entered in this system

// Writes the prompt, lets the user edit one line and returns once the line
// fits the item list; refused lines are asked for again. Only lists of
// singles are entered (a list with another type is a caller's fault and
// aborts).
void console_input(std::string_view prompt, const item_type_list& items);
