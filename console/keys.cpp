/*
 * Turns every input byte, control codes included, into a character key.
 */
#include "keys.h"
#include <cstdlib>

key key_of_input_byte(uint8_t b) { return {key_action::character, b}; }
