// Bytes for the keyboard that other files of the text console read: the
// keys typed ahead when a stop comes, read before the terminal goes back to
// the shell so that the shell does not take them, and what arrives beside
// the start-up probe's answer. Kept in order; the keyboard takes them
// before anything it reads itself.
#pragma once
#include <cstddef>
#include <cstdint>

// What the terminal `fd` holds now, without waiting. Only calls that are
// safe in a signal handler (the stop handler's).
void keep_typed_ahead(int fd);
// Bytes already read, handed on.
void keep_typed_ahead_bytes(const uint8_t* bytes, size_t count);
bool typed_ahead_kept();
// The bytes kept so far, and their end, for the keyboard, which holds the
// signals back between the two.
const uint8_t* typed_ahead_bytes(size_t& count);
void typed_ahead_taken();
