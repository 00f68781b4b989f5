#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

#include "numbers/number_scan.h"
#include "base/run_time_errors.h"
#include "scan_reference.h"

namespace {

constexpr size_t at_end = SIZE_MAX;  // the terminator is the end of the text

struct scan_case {
    std::string text;
    uint32_t bits;  // unused when an error is expected
    size_t terminator_position;
    int error_number = 0;
};

scan_case error_case(std::string text, int number) { return {std::move(text), 0, 0, number}; }

uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

scanned_number scan(const std::string& text, size_t start = 0) {
    return scan_number_item(reinterpret_cast<const uint8_t*>(text.data()), text.size(), start);
}

int error_of(const std::string& text) {
    try {
        scan(text);
    } catch (const run_time_error& error) {
        return error.number;
    }
    return 0;
}

// Failure messages and test names show the text, not the bytes of the case.
void PrintTo(const scan_case& c, std::ostream* out) { *out << printable(c.text); }

// The case's position and its text spelled with letters and digits only
// ("3_m0p5" for "-0.5"), so that ctest lists readable names.
std::string case_name(const testing::TestParamInfo<scan_case>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char c : info.param.text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
            continue;
        }
        switch (c) {
        case '.': name += "p"; break;
        case '-': name += "m"; break;
        case '+': name += "plus"; break;
        case ' ': name += "sp"; break;
        case '\t': name += "tab"; break;
        case '\n': name += "lf"; break;
        case '\r': name += "cr"; break;
        case '&': name += "amp"; break;
        case '%': name += "pct"; break;
        case '!': name += "excl"; break;
        case '#': name += "hash"; break;
        case ',': name += "comma"; break;
        default: name += "x"; break;
        }
    }
    if (info.param.text.empty()) name += "empty";
    return name;
}

class scan_table : public testing::TestWithParam<scan_case> {};

TEST_P(scan_table, gives_bits_and_terminator_or_error) {
    const scan_case& c = GetParam();
    if (c.error_number != 0) {
        EXPECT_EQ(error_of(c.text), c.error_number);
        return;
    }
    const scanned_number scanned = scan(c.text);
    const size_t position = c.terminator_position == at_end ? c.text.size() : c.terminator_position;
    EXPECT_EQ(bits_of(scanned.value), c.bits) << std::hex << bits_of(scanned.value);
    EXPECT_EQ(scanned.terminator_position, position);
    EXPECT_EQ(scanned.terminator, position < c.text.size() ? static_cast<uint8_t>(c.text[position]) : -1);
}

const scan_case documented_cases[] = {
    {"12.5", 0x41480000, at_end},
    {"  12.5", 0x41480000, at_end},
    {"1 2.5", 0x41480000, at_end},
    {"-0.5", 0xBF000000, at_end},
    {"+3", 0x40400000, at_end},
    {".5", 0x3F000000, at_end},
    {"5.", 0x40A00000, at_end},
    {"0012", 0x41400000, at_end},
    {"1E3", 0x447A0000, at_end},
    {"1d3", 0x447A0000, at_end},
    {"1.5E-3", 0x3AC49BA6, at_end},
    {"2.5 E 2", 0x437A0000, at_end},
    {"1E", 0x3F800000, at_end},
    {"E5", 0, at_end},
    {"e", 0, at_end},
    {"", 0, at_end},
    {"-", 0, at_end},
    {".", 0, at_end},
    {"abc", 0, 0},
    {"12abc", 0x41400000, 2},
    {"1.2.3", 0x3F99999A, 3},
    {"12,5", 0x41400000, 2},
    {"1.95583", 0x3FFA58A3, at_end},
    {"0.1", 0x3DCCCCCD, at_end},
    {"99.99", 0x42C7FAE1, at_end},
    {"16777217", 0x4B800000, at_end},
    {"123456789012345678901", 0x60D629D4, at_end},
    {"3.4028235E38", 0x7F7FFFFF, at_end},
    error_case("3.4028236E38", 6),
    error_case("1E39", 6),
    error_case("1E400", 6),
    {"1.17549435E-38", 0x00800000, at_end},
    {"1E-45", 0x00000001, at_end},
    {"1E-46", 0, at_end},
    {"1E-400", 0, at_end},
    {"-0", 0, at_end},
    {"-1E-50", 0x80000000, at_end},
    {"1E-99999", 0, at_end},
    {"&H10", 0x41800000, at_end},
    {"&HFFFF", 0xBF800000, at_end},
    {"&HFFFF&", 0x477FFF00, at_end},
    {"&H8000", 0xC7000000, at_end},
    {"&HFFFFFFFF", 0xBF800000, at_end},
    {"&O17", 0x41700000, at_end},
    {"&17", 0x41700000, at_end},
    {"&18", 0x3F800000, 2},
    {"&H", 0, at_end},
    {"&H-1", 0xBF800000, at_end},
    {"12%", 0x41400000, at_end},
    {"12&", 0x41400000, at_end},
    {"12!", 0x41400000, at_end},
    {"12#", 0x41400000, at_end},
    {"12 %", 0x41400000, at_end},
    error_case("32768%", 13),
    error_case("1.5%", 13),
    error_case("2147483648&", 13),
    error_case("%", 13),
    {"!", 0, at_end},
};
INSTANTIATE_TEST_SUITE_P(documented, scan_table, testing::ValuesIn(documented_cases), case_name);

const scan_case decimal_syntax_cases[] = {
    // CR is passed over inside a decimal number, and so is the second
    // point when no digit came before it.
    {"1\r2\r5", 0x42FA0000, at_end},
    {"12\r", 0x41400000, at_end},
    {"..", 0, at_end},
    {"..5", 0, 2},
    {"0..5", 0, 2},
    {"- 1 2 . 5 e - 1", 0xBFA00000, at_end},
    {"+-5", 0, 1},
    {"1E+-5", 0x3F800000, 3},
    {"1EE", 0x3F800000, 2},
    {"1.5.E2", 0x3FC00000, 3},
    {"12 , ", 0x41400000, 3},
    {"12% \t\n x", 0x41400000, 7},
    {"12%%", 0x41400000, 3},
    // Digits past the 18th are dropped, not rounded. 1 + 2^-24 is halfway
    // between 1 and the next single, and 1 + 2^-24 + 2^-53 halfway between
    // that double and the next: a double below it gives 1, above it the next.
    {"1.0000000596046448869", 0x3F800000, at_end},
    {"1.00000005960464489", 0x3F800001, at_end},
    // A double exactly halfway between two singles goes to the even one.
    {"1.000000059604644775390625", 0x3F800000, at_end},
    {"1.000000178813934326171875", 0x3F800002, at_end},
    // The double of this lies on the single limit itself.
    error_case("3.4028235677973365E38", 6),
    error_case("1E99999999999999999999", 6),
    {"1E-99999999999999999999", 0, at_end},
    {"-1E-99999999999999999999", 0x80000000, at_end},
    {"0.0E99999", 0, at_end},
    {"1.401298464324817E-45", 0x00000001, at_end},
    // Just above half the smallest subnormal single, but its double is that
    // half exactly, which goes to 0; a little further up the double is above.
    {"7.006492321624086E-46", 0, at_end},
    {"7.006492321624087E-46", 0x00000001, at_end},
    {"4.9406564584124654E-324", 0, at_end},
};
INSTANTIATE_TEST_SUITE_P(decimal_syntax, scan_table, testing::ValuesIn(decimal_syntax_cases), case_name);

const scan_case suffix_cases[] = {
    {"32767%", 0x46FFFE00, at_end},
    {"-32768%", 0xC7000000, at_end},
    error_case("-32769%", 13),
    {"2147483647&", 0x4F000000, at_end},
    {"-2147483648&", 0xCF000000, at_end},
    error_case("-2147483649&", 13),
    error_case("4294967296&", 13),
    error_case("-4294967296&", 13),
    {"00000000000012%", 0x41400000, at_end},
    {"-0%", 0, at_end},
    error_case("-%", 13),
    error_case("1E2%", 13),
    error_case("5.&", 13),
    // The overflow is found before the suffix is looked at.
    error_case("1E400%", 6),
};
INSTANTIATE_TEST_SUITE_P(suffixes, scan_table, testing::ValuesIn(suffix_cases), case_name);

const scan_case prefixed_cases[] = {
    {"&h1f", 0x41F80000, at_end},
    {"&o7", 0x40E00000, at_end},
    {"&H+F", 0x41700000, at_end},
    {"&-1", 0xBF800000, at_end},
    {"&H-8000", 0xC7000000, at_end},
    {"&H-0", 0, at_end},
    {"&H10000", 0x47800000, at_end},
    {"&O37777777777", 0xBF800000, at_end},
    {"&HG", 0, 2},
    {"&O8", 0, 2},
    // No blanks are passed over after the "&".
    {"& H10", 0, 2},
    {"&H 10", 0, 3},
    {"&H1\r", 0x3F800000, 3},
    {"&HFFFF%", 0xBF800000, at_end},
    {"&H8000&", 0x47000000, at_end},
    {"&H8000%", 0xC7000000, at_end},
    error_case("&H10000%", 13),
    error_case("&HFFFFFFFF&", 13),
    {"&H-80000000&", 0xCF000000, at_end},
    error_case("&H-80000001&", 13),
    error_case("&H&", 13),
    error_case("&&", 13),
    // A ninth hex digit ends the number; the bits above 32 are lost.
    {"&H123456789", 0x4E0D159E, at_end},
    {"&H1234567890", 0x4E0D159E, 11},
    error_case("&H123456789&", 13),
    error_case("&O40000000000%", 13),
    {"&H12345678!", 0x4D91A2B4, at_end},
};
INSTANTIATE_TEST_SUITE_P(prefixed, scan_table, testing::ValuesIn(prefixed_cases), case_name);

TEST(scan_window, looks_at_255_characters_from_where_the_number_starts) {
    const std::string digits = std::string(254, '0') + "1";
    EXPECT_EQ(bits_of(scan("   " + digits).value), 0x3F800000u);

    const scanned_number cut = scan(std::string(255, '0') + "1,");
    EXPECT_EQ(bits_of(cut.value), 0u);
    EXPECT_EQ(cut.terminator_position, 255u);
    EXPECT_EQ(cut.terminator, -1);

    // The prefixed form counts from after "&H".
    const scanned_number hex = scan("&H" + std::string(253, '0') + "10");
    EXPECT_EQ(bits_of(hex.value), 0x41800000u);
    EXPECT_EQ(bits_of(scan("&H" + std::string(254, '0') + "10").value), 0x3F800000u);
}

TEST(scan_start, begins_at_the_given_position) {
    const scanned_number second = scan("12, 34 ", 3);
    EXPECT_EQ(bits_of(second.value), 0x42080000u);
    EXPECT_EQ(second.terminator_position, 7u);
    EXPECT_EQ(second.terminator, -1);
    EXPECT_EQ(scan("12", 2).terminator_position, 2u);
}

// Digit runs of every length up to 20, before and after the point, ended by
// every byte value, with room behind them or right at the end of the text.
TEST(scan_digit_runs, end_at_any_byte_and_at_the_end_of_the_text) {
    const std::string digits = "98765432109876543210";
    int reported = 0;
    for (size_t length = 1; length <= digits.size(); ++length) {
        for (const bool fraction : {false, true}) {
            const std::string number = fraction ? "0." + digits.substr(0, length) : digits.substr(0, length);
            for (int byte = -1; byte < 256; ++byte) {
                const std::string text = byte < 0 ? number : number + static_cast<char>(byte) + "5e3,7.5";
                const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                const reference_outcome expected = reference_scan(bytes, text.size(), 0);
                const reference_outcome actual = scanner_outcome(bytes, text.size(), 0);
                if (!same_outcome(expected, actual) && reported++ < 10)
                    ADD_FAILURE() << printable(text) << ": expected " << describe(expected) << ", got "
                                  << describe(actual);
            }
        }
    }
}

// The shape that is read at fixed places (one digit, the point, up to seven
// digits, an exponent of two digits or none) at its edges, and texts just
// outside it, which the usual reading takes: each as the reference reads it.
TEST(scan_one_digit_shape, agrees_with_the_reference_at_its_edges) {
    const char* const texts[] = {
        "1.5e-05", "-1.5E+05", "+1.5d-05", "1.1234567e+38", "1.12345678e+38", "1.e+05", "-0.0000000e+00",
        "0.511292", "-0.511292", "1.95583", "9.9999999", "3.4028235e+38", "3.4028236e+38", "1.4e-45",
        "1.5e-5", "1.5e-050", "1.5e+05x", "1.5e+05 ", "1.5e+0", "1.5e++5", "1.5f+05", "12.5e+05", "1.5.5e+05",
        "1 .5e+05", "1.5e+05%", "1.5e+05!", "-.5e+05", "1.2345678",
    };
    for (const std::string text : texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (const size_t start : {size_t{0}, size_t{1}}) {
            const reference_outcome expected = reference_scan(bytes, text.size(), start);
            const reference_outcome actual = scanner_outcome(bytes, text.size(), start);
            EXPECT_TRUE(same_outcome(expected, actual))
                << text << " from " << start << ": expected " << describe(expected) << ", got " << describe(actual);
        }
    }
}

// Typed amounts, read as one word (a sign or none, one to eight digits and
// points up to the end of the text), at the edges of that shape: every
// length, the point first, last or missing, two points, a byte that is no
// digit at each end, blanks before; each as the reference reads it.
TEST(scan_short_amounts, agree_with_the_reference_at_their_edges) {
    const char* const texts[] = {
        "7",        "-7",       "+0",       "12",        "100",       "12.5",      "19.99",     "-19.99",
        "12345.67", "99999.99", "1234567.8", "12345678", "123456789", "1234567.89", ".5",       "5.",
        "-.",       ".",        "-",        "+",         "1..5",      "1.2.3",     "0012.50",   "00000000",
        "0.000001", "/9",       "9/",       "9:",        ":9",        "1.5e",      "1.5 ",      "  250",
        "\t-12.5",  "1 000",    "12.5%",    "12%",       "12.5!",     "1E38",
    };
    for (const std::string text : texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (const size_t start : {size_t{0}, size_t{1}}) {
            const reference_outcome expected = reference_scan(bytes, text.size(), start);
            const reference_outcome actual = scanner_outcome(bytes, text.size(), start);
            EXPECT_TRUE(same_outcome(expected, actual)) << printable(text) << " from " << start << ": expected "
                                                        << describe(expected) << ", got " << describe(actual);
        }
    }
}

// Whole numbers around 2^24, below which the digits are the single as they
// stand.
TEST(scan_whole_numbers, agree_with_the_reference_around_2_to_the_24) {
    for (const char* text : {"1", "7", "-8388608", "8388609", "16777215", "-16777215", "16777216", "16777217",
                             "0000016777215", "33554431", "12345678"}) {
        const std::string s = text;
        const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
        EXPECT_TRUE(same_outcome(reference_scan(bytes, s.size(), 0), scanner_outcome(bytes, s.size(), 0))) << s;
    }
}

// Runs longer than the 19 digits that 64 bits hold, in the usual reading:
// the first 18 significant digits count, the rest only move the point.
TEST(scan_long_runs, keep_the_first_18_significant_digits) {
    const char* const texts[] = {
        "1234567890123456789",      "12345678901234567890123456", "1234567890123456789.5", "12345678901234567.891",
        "-99999999999999999999e-5", "1.23456789012345678901e3",   "00012345678901234567890", ".000123456789012345678901",
        "340282356779733661637539395458142568448",
    };
    for (const std::string text : texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const reference_outcome expected = reference_scan(bytes, text.size(), 0);
        const reference_outcome actual = scanner_outcome(bytes, text.size(), 0);
        EXPECT_TRUE(same_outcome(expected, actual)) << text << ": expected " << describe(expected) << ", got "
                                                    << describe(actual);
    }
}

// Texts whose value by one truncated product lies a few units of its 64 bits
// from a place where the two roundings change the single; the chain of
// rounded products, which defines the result, lies on either side. They
// show that the margin around those places is wide enough.
TEST(scan_near_rounding_boundaries, agree_with_the_reference) {
    const char* const texts[] = {
        "775441676225971935E8",
        "869080334892751831E2",
        "694268561279526002E33",
        "888052495654163005E37",
        "536878601635013703E35",
        "905297233182719900E-2",
        "161462229969230908E31",
        "664738289260953550E-2",
        "865741362849382350E-2",
        "989298552274703924E-18",
    };
    for (const std::string text : texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const reference_outcome expected = reference_scan(bytes, text.size(), 0);
        const reference_outcome actual = scanner_outcome(bytes, text.size(), 0);
        EXPECT_TRUE(same_outcome(expected, actual)) << text << ": expected " << describe(expected) << ", got " << describe(actual);
    }
}

// The scanner against the big-integer reading on seeded random texts aimed at
// the hard places; each seed is a test of its own so that they run side by side.
class scan_against_reference : public testing::TestWithParam<unsigned> {};

TEST_P(scan_against_reference, agrees_on_random_texts) {
    std::mt19937_64 random(GetParam());
    scan_text item;
    int reported = 0;
    for (int i = 0; i < 125000; ++i) {
        make_scan_text(random, item);
        const auto* bytes = reinterpret_cast<const uint8_t*>(item.text.data());
        const reference_outcome expected = reference_scan(bytes, item.text.size(), item.start);
        const reference_outcome actual = scanner_outcome(bytes, item.text.size(), item.start);
        if (!same_outcome(expected, actual) && reported++ < 10)
            ADD_FAILURE() << printable(item.text) << " (start " << item.start << "): expected " << describe(expected)
                          << ", got " << describe(actual);
    }
}
INSTANTIATE_TEST_SUITE_P(seeds, scan_against_reference, testing::Range(1u, 9u));

}  // namespace
