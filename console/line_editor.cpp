/*
 * Holds the shared entry line; the calls here leave it unchanged.
 */
#include "line_editor.h"
#include <cstdlib>

entry_line_state entry_line;
void editor_start() {}
editor_effect editor_key(key) { return editor_effect::none; }
editor_effect editor_put_batch() { return editor_effect::none; }
void editor_take_change() {}
