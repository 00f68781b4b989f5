// Code page 437, the PC's own character set, both ways: the symbol that a
// byte shows on the screen, and the byte that a typed character stands for.
#pragma once
#include <cstdint>

// The screen symbol of byte `b` as a Unicode code point. Control codes show
// their glyphs (01h is U+263A); 00h shows as a blank.
char32_t cp437_symbol(uint8_t b);

// The byte whose symbol is `c`, or -1 when the code page has none. Blank
// gives 20h; a few look-alike code points (Greek beta and mu, the ohm
// sign) give the byte of their twin.
int cp437_byte(char32_t c);
