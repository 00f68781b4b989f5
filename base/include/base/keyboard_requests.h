// The keyboard requests: break, pause and the printer echo toggle. Noted at
// any moment (by the key decoder's reader and by signal handlers), taken
// whole at statement boundaries and key waits, so that none arriving in
// between is lost. A break that is acted on travels up to the frame as a
// thrown break_requested; nothing below the frame ends the run itself.
#pragma once
#include <cstdint>

enum class keyboard_request : uint8_t { break_request, pause_request, printer_echo_toggle };

void note_keyboard_request(keyboard_request request);  // async-signal-safe

bool break_request_pending();        // a look only, cheap enough for every block read
bool take_break_request();           // true when one (or more) came since the last take
bool take_pause_request();
bool pause_request_pending();        // a look only
bool take_printer_echo_toggle();     // true when an odd number of toggles came

// Thrown by whatever acts on a break request; the frame catches it and ends
// the run with "*Break*".
struct break_requested {};
[[noreturn]] void raise_break();
// A pending break request ends the statement now.
void act_on_break_request();
