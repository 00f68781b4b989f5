// The keyboard: the keys of the terminal, turned into PC keys. Keyboard
// requests found among them (break, pause, printer echo toggle) are noted
// (base/keyboard_requests.h) and never queued; SIGINT is a break request at
// any time. A break request that is acted on throws break_requested.
#pragma once
#include "keys/keys.h"

void collect_typed_ahead();   // takes what the terminal has sent, without waiting
bool key_waiting();
// Waits for the next key; acts on pause and break requests while waiting.
// Raises 62 when no key can come any more, 57 when the terminal fails.
key read_key();
// A pending pause holds until a key releases it (a break request during it
// ends it without breaking); then a pending break request is acted on.
void act_on_pause_and_break_requests();
void discard_typed_ahead();
// One key, without echo; an empty key when a break request came first or
// no key can come any more.
key wait_for_key_without_echo();
bool key_releases_pause(const key& k);
// The terminal the keys come from has hung up: no one is there to answer.
bool keyboard_hung_up();
