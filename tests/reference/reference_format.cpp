/*
 * Turns the bits of a single into decimal text of up to seven significant digits, imitating
 * arithmetic with 64-bit significands by means of exact big integers. The value is split into an
 * integer and a power of two, a decimal exponent is chosen, and the value is scaled by tabled
 * powers of ten into [0.1, 1), with a rounding to 64 bits after each factor. Sixteen digits are
 * cut from the result and then rounded to seven and laid out. A second entry point computes the
 * sixteen digits without intermediate rounding, for comparison. The tables are built on first use
 * and stay unchanged afterwards.
 */
#include "reference_format.h"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

// mantissa × 2^power, exact.
struct dyadic {
    mpz_class mantissa;
    long power;
};

long bit_length(const mpz_class& n) { return n == 0 ? 0 : static_cast<long>(mpz_sizeinbase(n.get_mpz_t(), 2)); }

mpz_class two_to(long n) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 2, static_cast<unsigned long>(n));
    return result;
}

mpz_class ten_to(long n) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return result;
}

// Rounds to 64 significant bits, to nearest, ties to even.
dyadic round_to_64_bits(dyadic x) {
    const long excess = bit_length(x.mantissa) - 64;
    if (excess <= 0) return x;
    mpz_class kept = x.mantissa >> static_cast<mp_bitcnt_t>(excess);
    const mpz_class dropped = x.mantissa - (kept << static_cast<mp_bitcnt_t>(excess));
    const mpz_class half = two_to(excess - 1);
    // A carry may leave 2^64, which has 65 bits. The value is still exact as a dyadic, since that
    // mantissa is a pure power of two.
    if (dropped > half || (dropped == half && mpz_odd_p(kept.get_mpz_t()))) kept += 1;
    return {kept, x.power + excess};
}

// A positive rational rounded to 64 significant bits as a dyadic.
dyadic round_rational_to_64_bits(const mpq_class& q) {
    // Find s with 2^63 <= q·2^s < 2^64, then round q·2^s to an integer.
    long s = 63 - (bit_length(q.get_num()) - bit_length(q.get_den()));
    auto scaled = [&](long shift) {
        mpq_class r = q;
        if (shift >= 0) r *= mpq_class(two_to(shift));
        else r /= mpq_class(two_to(-shift));
        return r;
    };
    while (scaled(s) >= mpq_class(two_to(64))) --s;
    while (scaled(s) < mpq_class(two_to(63))) ++s;
    const mpq_class r = scaled(s);
    mpz_class whole = r.get_num() / r.get_den();
    const mpq_class fraction = r - mpq_class(whole);
    if (fraction > mpq_class(1, 2) || (fraction == mpq_class(1, 2) && mpz_odd_p(whole.get_mpz_t()))) whole += 1;
    return round_to_64_bits({whole, -s});  // a carry to 2^64 is renormalised here
}

mpq_class as_rational(const dyadic& x) {
    mpq_class r(x.mantissa);
    if (x.power >= 0) r *= mpq_class(two_to(x.power));
    else r /= mpq_class(two_to(-x.power));
    return r;
}

// 10^(digit·8^position) and 10^-(digit·8^position) with 64-bit significands.
struct tabled_powers {
    dyadic up[3][8];
    dyadic down[3][8];
    tabled_powers() {
        for (int position = 0; position < 3; ++position) {
            // Digit 0 stands for the factor one and gets no entry, so users of the table have to
            // skip it.
            for (int digit = 1; digit < 8; ++digit) {
                long power = digit;
                for (int i = 0; i < position; ++i) power *= 8;
                up[position][digit] = round_rational_to_64_bits(mpq_class(ten_to(power)));
                down[position][digit] = round_rational_to_64_bits(mpq_class(mpz_class(1), ten_to(power)));
            }
        }
    }
};

const tabled_powers& powers() {
    static const tabled_powers table;
    return table;
}

// Is 10^k <= 2^(n/16)? Compared as 10^(16k) <= 2^n.
bool power_of_ten_at_most(long k, long n) {
    mpz_class left = 1, right = 1;
    // Negative powers move to the other side of the comparison, which keeps both sides whole
    // numbers: 10^-46 <= 2^-150 is tested as 2^2400 <= 10^736.
    if (k >= 0) left = ten_to(16 * k);
    else right = ten_to(-16 * k);
    if (n >= 0) right *= two_to(n);
    else left *= two_to(-n);
    return left <= right;
}

// 1 + floor(log10(2^(n/16))) for n = 16·b + t, b in [-150, 127].
struct leading_bits_estimates {
    static constexpr long lowest = 16 * -150;
    std::array<int, 16 * 278> exponent{};
    leading_bits_estimates() {
        // -46 is already right for the first entry, since 2^-150 is about 7·10^-46. As n grows, k
        // can only grow, so it is carried on from entry to entry.
        long k = -46;
        for (long n = lowest; n < lowest + static_cast<long>(exponent.size()); ++n) {
            while (power_of_ten_at_most(k + 1, n)) ++k;
            exponent[static_cast<size_t>(n - lowest)] = static_cast<int>(k + 1);
        }
    }
};

int leading_bits_estimate(long n) {
    static const leading_bits_estimates table;
    return table.exponent.at(static_cast<size_t>(n - leading_bits_estimates::lowest));
}

// The smallest E with value < 10^E.
int true_exponent(const mpq_class& value) {
    auto ten = [](int k) { return k >= 0 ? mpq_class(ten_to(k)) : mpq_class(mpz_class(1), ten_to(-k)); };
    // The logarithm may be off by one next to a power of ten, so the exact comparisons decide. A
    // power of ten belongs to the higher exponent: 10 gives 2, because 10 < 10^1 is false.
    int e = static_cast<int>(std::floor(std::log10(value.get_d()))) + 1;  // a start, made exact below
    while (value >= ten(e)) ++e;
    while (value < ten(e - 1)) --e;
    return e;
}

// `digits` has no trailing zero; value = digits × 10^e.
std::string lay_out(std::string digits, long e, bool negative) {
    // Seven-digit rounding on the digit string, the eighth digit deciding.
    if (digits.size() > 7) {
        const bool round_up = digits[7] >= '5';
        e += static_cast<long>(digits.size()) - 7;
        digits.resize(7);
        // Nines at the end turn into zeros that are dropped at once, each raising e by one.
        // 99999995 becomes seven nines with e = 1, then nothing with e = 8, and finally the digit
        // 1, which is 10^8.
        if (round_up) {
            while (!digits.empty() && digits.back() == '9') digits.pop_back(), ++e;
            if (digits.empty()) digits.push_back('1');
            else ++digits.back();
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back(), ++e;

    const long n = static_cast<long>(digits.size());
    std::string text(1, negative ? '-' : ' ');
    // Plain notation is used for at most seven places behind the point and at most seven digits
    // before it. 1234567 stays as it is, while 12345678 has become 1234568 with e = 1, so e + n is
    // 8 and the result is 1.234568E+07.
    if (e >= -7 && e + n <= 7) {
        const long p = e + n;
        if (p >= n) {
            text.append(digits).append(static_cast<size_t>(p - n), '0');
        } else if (p > 0) {
            text.append(digits, 0, static_cast<size_t>(p)).append(1, '.').append(digits, static_cast<size_t>(p));
        } else {
            text.append(1, '.').append(static_cast<size_t>(-p), '0').append(digits);
        }
    } else {
        const long first = e + n - 1;
        text.append(1, digits[0]);
        if (n > 1) text.append(1, '.').append(digits, 1);
        const long magnitude = first < 0 ? -first : first;
        text.append(first < 0 ? "E-" : "E+");
        text.append(1, static_cast<char>('0' + magnitude / 10)).append(1, static_cast<char>('0' + magnitude % 10));
    }
    return text;
}

// The magnitude as integer × 2^power, exactly.
dyadic magnitude_of(uint32_t bits) {
    const long field = (bits >> 23) & 0xFF;
    if (field == 0xFF) throw std::invalid_argument("not a finite single");
    const long fraction = bits & 0x7FFFFF;
    // A normal number has a hidden leading bit, 0x800000; a subnormal one has none and a fixed
    // power. For 0.5 the field is 126 and the fraction 0, giving 2^23·2^-24.
    return field == 0 ? dyadic{fraction, -149} : dyadic{fraction + 0x800000, field - 150};
}

}  // namespace

std::string exact_sixteen_digits(uint32_t bits) {
    const dyadic value = magnitude_of(bits);
    if (value.mantissa == 0) return "";
    const mpq_class exact = as_rational(value);
    // This shift brings the value into [10^15, 10^16), so the integer part has exactly sixteen
    // digits. They are cut off, not rounded.
    const int shift = 16 - true_exponent(exact);
    const mpq_class scaled = shift >= 0 ? mpq_class(exact * mpq_class(ten_to(shift))) : mpq_class(exact / mpq_class(ten_to(-shift)));
    return mpz_class(scaled.get_num() / scaled.get_den()).get_str();
}

std::string reference_format(uint32_t bits, exponent_start start, std::string* sixteen_digits) {
    const bool negative = (bits >> 31) != 0;
    const dyadic value = magnitude_of(bits);
    // Zero has no leading digit to scale to. Returning here also drops the sign, so negative zero
    // prints like zero.
    if (value.mantissa == 0) {
        if (sixteen_digits != nullptr) sixteen_digits->clear();
        return " 0";
    }

    int exponent;
    if (start == exponent_start::leading_bits) {
        const long length = bit_length(value.mantissa);
        const long b = length - 1 + value.power;
        // The four bits after the leading one (zeros beyond the end).
        const mpz_class top = length >= 5 ? mpz_class(value.mantissa >> static_cast<mp_bitcnt_t>(length - 5))
                                          : mpz_class(value.mantissa << static_cast<mp_bitcnt_t>(5 - length));
        // top lies between 16 and 31 with its leading one included, which leaves t from 0 to 15.
        // As 2^(t/16) <= 1 + t/16, the estimate may be one too low but not too high: 10 has b = 3
        // and t = 4, and 2^3.25 is about 9.5, so it gives 1 instead of 2.
        const long t = top.get_si() - 16;
        exponent = leading_bits_estimate(16 * b + t);
    } else {
        exponent = true_exponent(as_rational(value)) - (start == exponent_start::one_less ? 1 : 0);
    }

    // value × 10^-exponent, rounding after each tabled factor.
    dyadic product = value;
    const tabled_powers& table = powers();
    // The exponent is taken apart in base 8, lowest digit first, and the order of the factors
    // decides the roundings. An exponent of 39 is 4·8 + 7, so 10^-7 is applied before 10^-32.
    long remaining = exponent < 0 ? -exponent : exponent;
    for (int position = 0; remaining != 0; ++position, remaining /= 8) {
        const long digit = remaining % 8;
        if (digit == 0) continue;
        const dyadic& factor = exponent < 0 ? table.up[position][digit] : table.down[position][digit];
        product = round_to_64_bits({product.mantissa * factor.mantissa, product.power + factor.power});
    }
    // The product and the bias 922·2^-64 over the common denominator 2^-low.
    auto over_common_denominator = [](const dyadic& x, long low, mpz_class& product_part, mpz_class& bias_part) {
        product_part = x.mantissa << static_cast<mp_bitcnt_t>(x.power - low);
        bias_part = mpz_class(922) << static_cast<mp_bitcnt_t>(-64 - low);
    };
    mpz_class product_part, bias_part;
    // low is the smaller of both powers, so neither left shift is negative. The bias is about
    // 5·10^-17, half a unit of the sixteenth digit, so that cutting off the digits later amounts
    // to rounding them.
    long low = std::min(product.power, -64L);
    over_common_denominator(product, low, product_part, bias_part);
    // Reached when the exponent started one too low, or when the bias lifts a value just below
    // one. One further factor of a tenth is enough, and the bias is added anew to the scaled
    // product.
    if (product_part + bias_part >= two_to(-low)) {
        ++exponent;
        const dyadic& tenth = table.down[0][1];
        product = round_to_64_bits({product.mantissa * tenth.mantissa, product.power + tenth.power});
        low = std::min(product.power, -64L);
        over_common_denominator(product, low, product_part, bias_part);
    }

    // The first sixteen digits after the point of f + 922·2^-64.
    const mpz_class sixteen = ((product_part + bias_part) * ten_to(16)) >> static_cast<mp_bitcnt_t>(-low);
    std::string digits = sixteen.get_str();
    if (digits.size() != 16) throw std::logic_error("f is out of [0.1, 1)");
    if (sixteen_digits != nullptr) *sixteen_digits = digits;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // The digits stand behind the point, so as a whole number they are too large by their count:
    // 0.5 has exponent 0 and the single digit 5, which gives e = -1.
    const long e = exponent - static_cast<long>(digits.size());
    return lay_out(digits, e, negative);
}
