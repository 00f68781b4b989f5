// The printer echo's device.
#pragma once
#include <cstdint>

void write_printer_byte(uint8_t b);  // raises 24, 25, 27 or 57
