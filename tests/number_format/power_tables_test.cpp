// The tabled powers of ten against exact rational arithmetic, and the
// rounded multiplication against exact big-integer products.
#include "ext80.h"
#include "power_tables.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>

namespace {

// 64-bit values cross into GMP and back in 32-bit halves: its word,
// `unsigned long`, has 32 bits on 32-bit targets.
mpz_class big_of(uint64_t value) {
    // Only the shift makes room for the low half: with value 2^32 + 5 the result starts as 1,
    // becomes 2^32, then gains 5.
    mpz_class result(static_cast<unsigned long>(value >> 32));
    result <<= 32;
    return result + static_cast<unsigned long>(value & 0xFFFFFFFFu);
}

uint64_t low_64_bits_of(const mpz_class& value) {
    mpz_class low, high;
    mpz_fdiv_r_2exp(low.get_mpz_t(), value.get_mpz_t(), 32);
    mpz_fdiv_q_2exp(high.get_mpz_t(), value.get_mpz_t(), 32);
    // The quotient still holds every bit from 32 up, so this second remainder cuts the result to
    // value modulo 2^64.
    mpz_fdiv_r_2exp(high.get_mpz_t(), high.get_mpz_t(), 32);
    return uint64_t{high.get_ui()} << 32 | low.get_ui();
}

// The value is significand · 2^exponent. A rational holds it without rounding even when the
// exponent is negative, so comparisons against it are exact.
mpq_class exact_value(ext80 v) {
    mpq_class result(big_of(v.significand));
    if (v.exponent >= 0) mpq_mul_2exp(result.get_mpq_t(), result.get_mpq_t(), static_cast<mp_bitcnt_t>(v.exponent));
    else mpq_div_2exp(result.get_mpq_t(), result.get_mpq_t(), static_cast<mp_bitcnt_t>(-v.exponent));
    return result;
}

// A set top bit already weighs 2^63, hence the subtraction: exponent 0 gives {2^63, -63}, which is
// 1.
mpq_class power_of_two(long exponent) { return exact_value({uint64_t{1} << 63, static_cast<int32_t>(exponent - 63)}); }

mpq_class power_of_ten(long power) {
    mpz_class magnitude;
    mpz_ui_pow_ui(magnitude.get_mpz_t(), 10, static_cast<unsigned long>(power < 0 ? -power : power));
    return power < 0 ? mpq_class(1, magnitude) : mpq_class(magnitude);
}

// Nearest with a 64-bit significand: normalised and within half a unit of
// the last place (a tie cannot happen, 10^p is no dyadic midpoint).
void expect_nearest(ext80 entry, long power) {
    SCOPED_TRACE("10^" + std::to_string(power));
    // The bound below grows with the entry's exponent, so an entry with leading zero bits would be
    // held to a looser one.
    EXPECT_NE(entry.significand >> 63, 0u);
    const mpq_class error = abs(exact_value(entry) - power_of_ten(power));
    // The last bit of the significand weighs 2^exponent, so half of it is 2^(exponent - 1).
    EXPECT_LT(error, power_of_two(entry.exponent - 1));
}

TEST(PowerTables, EveryEntryIsTheNearest64BitValue) {
    int entries = 0;
    for (int k = 0; k < 3; ++k) {
        // Row k holds the powers for one octal digit of the exponent, with weight 8^k: 100 is
        // octal 144, so 10^100 = 10^64 · 10^32 · 10^4.
        const long scale = k == 0 ? 1 : k == 1 ? 8 : 64;
        for (int d = 0; d < 8; ++d) {
            const bool up_used = d >= 1 && d <= up_octal_digits[k];
            const bool down_used = d >= 1 && d <= down_octal_digits[k];
            if (d == 0) {  // exactly 1
                for (const ext80& one : {power_of_ten_up[k][0], power_of_ten_down[k][0]})
                    EXPECT_EQ(exact_value(one), 1) << k;
                continue;
            }
            if (up_used) expect_nearest(power_of_ten_up[k][d], d * scale), ++entries;
            else EXPECT_EQ(power_of_ten_up[k][d].significand, 0u) << k << "," << d;
            if (down_used) expect_nearest(power_of_ten_down[k][d], -d * scale), ++entries;
            else EXPECT_EQ(power_of_ten_down[k][d].significand, 0u) << k << "," << d;
        }
    }
    // The loop takes its limits from the tables' own header, so a limit set too low would quietly
    // check fewer entries without this count.
    EXPECT_EQ(entries, 37);
    // The direct table is shifted by the limit, as n runs from negative to positive: index 0 is
    // 10^-direct_power_limit.
    for (int n = -direct_power_limit; n <= direct_power_limit; ++n)
        expect_nearest(power_of_ten_direct[n + direct_power_limit], n);
}

// Exact product rounded to 64 bits, to nearest, ties to even, by big integers.
ext80 reference_product(ext80 a, ext80 b) {
    mpz_class product = big_of(a.significand) * big_of(b.significand);
    long exponent = a.exponent + b.exponent;
    // Both significands must have bit 63 set. Their product then has 127 or 128 bits and excess is
    // 63 or 64; a product of 64 bits or fewer would break the shifts below.
    const long excess = static_cast<long>(mpz_sizeinbase(product.get_mpz_t(), 2)) - 64;
    mpz_class kept, dropped;
    mpz_fdiv_q_2exp(kept.get_mpz_t(), product.get_mpz_t(), static_cast<mp_bitcnt_t>(excess));
    mpz_fdiv_r_2exp(dropped.get_mpz_t(), product.get_mpz_t(), static_cast<mp_bitcnt_t>(excess));
    const mpz_class half = mpz_class(1) << static_cast<mp_bitcnt_t>(excess - 1);
    // For 3 · 2^62 times 2^63 + 1, kept is 3 · 2^62 + 1 and dropped is exactly half; kept is odd,
    // so it goes up to 3 · 2^62 + 2.
    if (dropped > half || (dropped == half && mpz_odd_p(kept.get_mpz_t()))) ++kept;
    exponent += excess;
    // Rounding up 64 one bits gives 2^64, which needs 65 bits. The bit shifted out is zero, so
    // nothing is lost.
    if (mpz_sizeinbase(kept.get_mpz_t(), 2) > 64) kept >>= 1, ++exponent;
    return {low_64_bits_of(kept), static_cast<int32_t>(exponent)};
}

TEST(MultiplyRounded, RoundingCases) {
    constexpr uint64_t top = uint64_t{1} << 63;
    struct product_case {
        const char* what;
        ext80 a, b, expected;
    };
    const product_case cases[] = {
        {"exact, 127-bit product", {top, 0}, {top | 1, -3}, {top | 1, 60}},
        {"tie, odd goes up", {3 * (top >> 1), 0}, {top | 1, 0}, {3 * (top >> 1) + 2, 63}},
        {"tie, even stays", {3 * (top >> 1), 0}, {top | 3, 0}, {3 * (top >> 1) + 4, 63}},
        {"zero factor", {0, 0}, {top, 5}, {0, 0}},
        {"by exactly 1, unchanged", {top | 12345, 7}, {top, -63}, {top | 12345, 7}},
        {"128-bit product, rounds down", {~uint64_t{0}, 0}, {~uint64_t{0}, 0}, {~uint64_t{0} - 1, 64}},
        {"carry out of the top", {top | 1, 0}, {~uint64_t{0} - 1, 0}, {top, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ext80 got = multiply_rounded(c.a, c.b);
        EXPECT_EQ(got.significand, c.expected.significand);
        // Zero has the same value under any exponent, so none is required of it.
        if (c.expected.significand != 0) {
            EXPECT_EQ(got.exponent, c.expected.exponent);
        }
    }
}

TEST(MultiplyRounded, MatchesExactProductOnRandomAndTieSignificands) {
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200000; ++i) {
        uint64_t x = random() | uint64_t{1} << 63;
        // Bit 63 stays set even after the masking below, which shifts by at most 62;
        // reference_product relies on that.
        uint64_t y = random() | uint64_t{1} << 63;
        // Every fourth pair has few low bits set, so exact halves and carries occur.
        if (i % 4 == 0) x &= ~uint64_t{0} << (random() % 63), y &= ~uint64_t{0} << (random() % 63);
        // The cast comes before the subtraction, which would otherwise wrap in unsigned
        // arithmetic; exponents run from -100 to 99.
        const ext80 a{x, static_cast<int32_t>(random() % 200) - 100};
        const ext80 b{y, static_cast<int32_t>(random() % 200) - 100};
        const ext80 got = multiply_rounded(a, b);
        const ext80 expected = reference_product(a, b);
        ASSERT_EQ(got.significand, expected.significand) << std::hex << x << " " << y;
        ASSERT_EQ(got.exponent, expected.exponent) << std::hex << x << " " << y;
    }
}

TEST(Ext80FromInteger, Normalises) {
    EXPECT_EQ(ext80_from_integer(0).significand, 0u);
    const ext80 one = ext80_from_integer(1);
    EXPECT_EQ(one.significand, uint64_t{1} << 63);
    EXPECT_EQ(one.exponent, -63);
    const ext80 large = ext80_from_integer(999999999999999999u);
    // The number fits in 60 bits, so normalising must keep it exact. It is given as a string
    // because unsigned long may be too narrow for it.
    EXPECT_EQ(exact_value(large), mpq_class(mpz_class("999999999999999999")));
}

}  // namespace
