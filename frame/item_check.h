// The check of a finished entry line against the item list, and the values
// it accepted.
#pragma once
#include "frame/keyboard_entry.h"
#include "keys/line_editor.h"

// Scans the items of the entry's line; false when the line does not fit the list,
// after writing the message of a caught conversion error. Only lists of
// singles are entered (a list with another type is a caller's fault and
// aborts).
bool line_fits(const entry_line_state& line, const item_type_list& items);
