// The printer echo's device.
#pragma once
#include <cstdint>

void write_printer_byte(uint8_t b);  // raises 24, 25, 27 or 57
// The echo switched off: a print queue's job so far is handed on to be
// printed (raises 57 when the spooler refuses it, 24 when it does not
// answer); the next byte begins a new one. A device or file stays open.
// The run's end does the same. A job whose write failed has been reported
// then and ends without a word.
void end_printer_job();
