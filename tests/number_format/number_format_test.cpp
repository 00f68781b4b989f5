// The number text of a single: fixed cases by property, then agreement with
// the exact big-integer rendition on a large random sample.
#include "numbers/number_format.h"
#include "reference_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct display_case {
    uint32_t bits;
    const char* text;  // sign position and body
};

std::string shown(uint32_t bits) { return std::string(format_single(std::bit_cast<float>(bits))); }

void expect_texts(const std::vector<display_case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.bits), c.text) << std::hex << "bits " << c.bits;
    }
}

TEST(FormatSingle, ZeroOfEitherSignIsABlankAndZero) {
    expect_texts({{0x00000000, " 0"}, {0x80000000, " 0"}});
}

TEST(FormatSingle, SignPositionIsBlankOrMinusBeforeTheDigits) {
    expect_texts({
        {0x40000000, " 2"},
        {0xC0400000, "-3"},
        {0xB8D1B717, "-.0001"},
        {0xCB3C614E, "-1.234568E+07"},
        {0xB3D6BF95, "-.0000001"},
    });
}

TEST(FormatSingle, PlainFormHasNoLeadingZeroAndNoTrailingZeros) {
    expect_texts({
        {0x3DCCCCCD, " .1"},
        {0x3F000000, " .5"},
        {0x3FFA58A3, " 1.95583"},
        {0x3F02E408, " .511292"},
        {0x42F6E979, " 123.456"},
        {0x3F800000, " 1"},
        {0x42C80000, " 100"},
        {0x3F7FFFFF, " .9999999"},
    });
}

TEST(FormatSingle, SevenDigitsWithHalvesRoundedUp) {
    expect_texts({
        {0x3F810000, " 1.007813"},      // 1.0078125, an exact half
        {0xBF810000, "-1.007813"},      // away from zero
        {0x449A522B, " 1234.568"},
        {0x4996B43C, " 1234568"},       // 1234567.5
        {0x4B7FFFFF, " 1.677722E+07"},
        {0x7E967699, " 1E+38"},         // 9.9999997E+37 carries into a new leading digit
        {0x3F7FFFFE, " .9999999"},      // 0.99999988
        {0x4B189681, " 1E+07"},         // 10000001 loses its last digit
    });
}

TEST(FormatSingle, PlainFormEndsAtTenToTheSevenAndAtTheSeventhDecimal) {
    expect_texts({
        {0x4996B438, " 1234567"},
        {0x4B18967F, " 9999999"},
        {0x4B189680, " 1E+07"},
        {0x4B3C614E, " 1.234568E+07"},
        {0x3DFCD6DE, " .1234567"},
        {0x3C4A457E, " 1.234567E-02"},
        {0x33D6BF95, " .0000001"},
        {0x3400D959, " 1.2E-07"},
        {0x322BCC77, " 1E-08"},
        {0x374F1D5F, " 1.2345E-05"},
    });
}

TEST(FormatSingle, LimitsOfTheSingleRange) {
    expect_texts({
        {0x7F7FFFFF, " 3.402823E+38"},
        {0xFF7FFFFF, "-3.402823E+38"},
        {0x00800000, " 1.175494E-38"},
        {0x007FFFFF, " 1.175494E-38"},  // largest subnormal
        {0x00000001, " 1.401298E-45"},  // smallest subnormal
        {0x80000001, "-1.401298E-45"},
        {0x00000003, " 4.203895E-45"},
    });
}

TEST(FormatSingle, TheBufferIsReusedByTheNextCall) {
    const std::string_view first = format_single(2.5f);
    EXPECT_EQ(first, " 2.5");
    const std::string_view second = format_single(-100.0f);
    EXPECT_EQ(second, "-100");
    EXPECT_EQ(first.data(), second.data());
}

// The text is built with fixed-size copies; none may reach past the
// promised capacity, whichever layout the value takes.
TEST(FormatSingle, WritesNothingBeyondTheCapacity) {
    const uint32_t layouts[] = {
        0x49742400,  // 1000000: one digit and six zeros
        0x3F9E0651,  // 1.234568: point after the first digit
        0x33D6BF95,  // .0000001: six zeros after the point
        0xB3D6BF95,  // the same with a minus sign
        0xB3A46013,  // -7.654321E-08
        0xFF7FFFFF,  // the longest exponent form
        0x4B189680,  // exponent form with one digit
    };
    for (const uint32_t bits : layouts) {
        char text[number_text_capacity + 16];
        std::fill(std::begin(text), std::end(text), '#');
        const size_t length = format_single_to(std::bit_cast<float>(bits), text);
        EXPECT_EQ(std::string(text, length), reference_format(bits));
        EXPECT_TRUE(std::all_of(text + number_text_capacity, std::end(text), [](char c) { return c == '#'; }))
            << std::hex << bits;
    }
}

// Agreement with the exact rendition on random bit patterns, every finite
// one drawn; the work is shared among threads.
TEST(FormatSingle, MatchesExactRenditionOnRandomBitPatterns) {
    constexpr size_t sample_size = 1'000'000;
    std::mt19937 random(20261222);
    std::vector<uint32_t> patterns;
    patterns.reserve(sample_size);
    while (patterns.size() < sample_size) {
        const uint32_t bits = static_cast<uint32_t>(random());
        if (((bits >> 23) & 0xFF) != 0xFF) patterns.push_back(bits);
    }
    const size_t thread_count = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::vector<std::string>> mismatches(thread_count);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            char text[number_text_capacity];
            for (size_t i = t; i < patterns.size(); i += thread_count) {
                const std::string got(text, format_single_to(std::bit_cast<float>(patterns[i]), text));
                const std::string expected = reference_format(patterns[i]);
                if (got != expected && mismatches[t].size() < 5) {
                    mismatches[t].push_back(std::to_string(patterns[i]) + ": [" + got + "] expected [" + expected + "]");
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& list : mismatches) {
        for (const auto& line : list) ADD_FAILURE() << line;
    }
}

}  // namespace
