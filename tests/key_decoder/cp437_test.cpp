/*
 * Checks the code page 437 tables both ways: cp437_symbol turns a byte into its code point,
 * cp437_byte turns a code point back into its byte or gives -1.
 */
#include <gtest/gtest.h>
#include "keys/cp437.h"

TEST(Cp437, SymbolsOfChosenBytes) {
    struct { uint8_t byte; char32_t symbol; } cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0D, U'♪'}, {0x1A, U'→'},
        {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'},
        {0x80, U'Ç'}, {0x84, U'ä'}, {0x94, U'ö'}, {0x9A, U'Ü'}, {0x9E, U'₧'},
        {0xB0, U'░'}, {0xC5, U'┼'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xE6, U'µ'},
        {0xF8, U'°'}, {0xFD, U'²'}, {0xFE, U'■'}, {0xFF, 0x00A0},
    };
    for (auto c : cases) EXPECT_EQ(cp437_symbol(c.byte), c.symbol) << int(c.byte);
}

// Every byte but 00h (shown as a blank, like 20h) has a symbol of its own.
TEST(Cp437, EveryByteComesBackFromItsSymbol) {
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(cp437_byte(cp437_symbol(static_cast<uint8_t>(b))), b) << b;
    EXPECT_EQ(cp437_byte(U' '), 0x20);
}

TEST(Cp437, TwinsAndCodePointsWithoutAByte) {
    // Twins share a byte, so the way back is not one to one: β gives E1h, but E1h gives ß.
    EXPECT_EQ(cp437_byte(U'β'), 0xE1);
    EXPECT_EQ(cp437_byte(U'μ'), 0xE6);
    EXPECT_EQ(cp437_byte(U'Ω'), 0xEA);
    // 7Fh and 80h here are code points, not the bytes that show ⌂ and Ç.
    for (char32_t c : {U'€', U'Ā', U'ẞ', U'😀', char32_t{0x7F}, char32_t{0x80}, char32_t{0}})
        EXPECT_EQ(cp437_byte(c), -1) << uint32_t(c);
}
