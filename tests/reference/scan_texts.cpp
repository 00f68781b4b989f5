// Random number texts, weighted towards where a conversion goes wrong: long
// digit strings, values halfway between two singles or two doubles, the ends
// of the exponent range, subnormals, suffixes, prefixed forms and blanks.
#include <gmpxx.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "scan_reference.h"

namespace {

using generator = std::mt19937_64;

// n must not be 0. Each call takes one number from the generator, so an added draw changes the
// later texts of the same seed.
unsigned below(generator& random, unsigned n) { return static_cast<unsigned>(random() % n); }
bool chance(generator& random, unsigned percent) { return below(random, 100) < percent; }
int between(generator& random, int low, int high) {
    return low + static_cast<int>(below(random, static_cast<unsigned>(high - low + 1)));
}

// Decimal digits of sig × 2^exp; the point stands after `point` digits.
void exact_decimal(mpz_class sig, long exp, std::string& digits, long& point) {
    if (exp >= 0) {
        mpz_mul_2exp(sig.get_mpz_t(), sig.get_mpz_t(), static_cast<mp_bitcnt_t>(exp));
        digits = sig.get_str();
        point = static_cast<long>(digits.size());
    } else {
        // sig × 2^-n is sig × 5^n / 10^n, so the digits are exact and just the point moves: 3 ×
        // 2^-2 gives 75 with point 0, that is 0.75.
        mpz_class five;
        mpz_ui_pow_ui(five.get_mpz_t(), 5, static_cast<unsigned long>(-exp));
        digits = mpz_class(sig * five).get_str();
        point = static_cast<long>(digits.size()) + exp;
    }
}

// Writes the first `keep` digits, perhaps nudged by one in the last place,
// with the point and the exponent placed in one of several ways.
void write_decimal(generator& random, std::string digits, long point, std::string& out) {
    // Mostly a cut near the eighteen digits that the reference keeps, so a digit lost or kept
    // there can decide the rounding. Cutting from the end leaves point valid, as it counts from
    // the front.
    const unsigned keep = chance(random, 70) ? static_cast<unsigned>(between(random, 15, 22))
                                             : static_cast<unsigned>(between(random, 1, 40));
    if (digits.size() > keep) digits.resize(keep);
    if (chance(random, 30)) {
        // The point follows a change of length: 999 with point 1 becomes 1000 with point 2, from
        // 9.99 to 10.00. Leading zeros vanish here and are made up for in the same way. A nudge to
        // zero or below is dropped.
        mpz_class nudged(digits, 10);
        nudged += chance(random, 50) ? 1 : -1;
        if (nudged > 0) {
            const std::string changed = nudged.get_str();
            point += static_cast<long>(changed.size()) - static_cast<long>(digits.size());
            digits = changed;
        }
    }
    const int style = static_cast<int>(below(random, 4));
    if (style == 0 && point > -30 && point < 60) {  // positional
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<size_t>(-point), '0');
            out += digits;
        } else if (static_cast<size_t>(point) >= digits.size()) {
            out += digits;
            out.append(static_cast<size_t>(point) - digits.size(), '0');
            if (chance(random, 50)) out += '.';
        } else {
            out += digits.substr(0, static_cast<size_t>(point));
            out += '.';
            out += digits.substr(static_cast<size_t>(point));
        }
        return;
    }
    // d.ddd with an exponent, the point shifted a little to either side.
    const int shift = style == 1 ? between(random, -4, 4) : 1;
    // With digits 75, point 3 and shift -2 this writes .0075, and the exponent 5 restores 750.
    if (shift <= 0) {
        out += '.';
        out.append(static_cast<size_t>(-shift), '0');
        out += digits;
    } else if (static_cast<size_t>(shift) >= digits.size()) {
        out += digits;
    } else {
        out += digits.substr(0, static_cast<size_t>(shift));
        out += '.';
        out += digits.substr(static_cast<size_t>(shift));
    }
    out += "EeDd"[below(random, 4)];
    const long exponent = point - shift;
    if (exponent < 0)
        out += '-';
    else if (chance(random, 30))
        out += '+';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
}

// Halfway between the positive single with these magnitude bits and the next.
void single_midpoint(uint32_t bits, mpz_class& sig, long& exp) {
    const uint32_t field = bits >> 23;
    const uint32_t fraction = bits & 0x7FFFFF;
    sig = (field == 0 ? fraction : fraction | 0x800000);
    // A one appended below the last bit is half a step: for 3F800000 it gives 1000001 (hex) ×
    // 2^-24, which is 1 + 2^-24.
    sig = sig * 2 + 1;
    // Subnormals have no hidden bit and share the exponent of field 1, hence -149 and not -150.
    exp = (field == 0 ? -149 : static_cast<long>(field) - 150) - 1;
}

void double_midpoint(uint64_t bits, mpz_class& sig, long& exp) {
    const uint64_t field = bits >> 52;
    const uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    const uint64_t whole = field == 0 ? fraction : fraction | (uint64_t{1} << 52);
    mpz_import(sig.get_mpz_t(), 1, 1, sizeof whole, 0, 0, &whole);
    sig = sig * 2 + 1;
    exp = (field == 0 ? -1074 : static_cast<long>(field) - 1075) - 1;
}

uint64_t double_bits_near_single(generator& random) {
    mpz_class sig;
    long exp;
    // The modulus keeps out infinity and NaN, which start at 7F800000.
    single_midpoint(static_cast<uint32_t>(random() % 0x7F800000u), sig, exp);
    // That midpoint is exact as a double; go a few doubles to either side.
    const double near = std::ldexp(sig.get_d(), static_cast<int>(exp));
    uint64_t bits;
    std::memcpy(&bits, &near, sizeof bits);
    // Adding to the bits steps to neighbouring doubles. The midpoints reach from 2^-150 to just
    // under 2^128, so three steps leave neither the positive nor the finite range.
    return bits + static_cast<uint64_t>(between(random, -3, 3));
}

void hard_decimal(generator& random, std::string& out) {
    mpz_class sig;
    long exp;
    switch (below(random, 6)) {
    case 0:
        single_midpoint(static_cast<uint32_t>(random() % 0x7F800000u), sig, exp);
        break;
    case 1:
        single_midpoint(static_cast<uint32_t>(random() % 0x01000000u), sig, exp);  // subnormal and smallest normal
        break;
    case 2:
        // The four largest singles; the middle above 7F7FFFFF is where overflow begins.
        single_midpoint(0x7F7FFFFFu - static_cast<uint32_t>(below(random, 4)), sig, exp);
        break;
    case 3:
        // The middle between two doubles next to a middle of two singles: here the rounding to
        // double can decide which way the single goes.
        double_midpoint(double_bits_near_single(random), sig, exp);
        break;
    case 4:  // anywhere in the double range, subnormals included
        double_midpoint(random() % 0x7FF0000000000000ull, sig, exp);
        break;
    default:  // the top of the double range
        double_midpoint(0x7FEFFFFFFFFFFFFFull - below(random, 3), sig, exp);
        break;
    }
    std::string digits;
    long point;
    exact_decimal(sig, exp, digits, point);
    write_decimal(random, digits, point, out);
}

void random_digits(generator& random, std::string& out) {
    const int count = chance(random, 60) ? between(random, 17, 20) : between(random, 1, 30);
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + below(random, 10));
    if (chance(random, 20)) digits.insert(0, static_cast<size_t>(between(random, 1, 5)), '0');
    long point;
    switch (below(random, 5)) {
    case 0:
        point = between(random, -50, 45);
        break;
    case 1:
        // Around the lower end of the doubles, where the reference clamps its power of ten.
        point = between(random, -360, -300);
        break;
    case 2:
        point = between(random, 290, 330);
        break;
    case 3:
        // Reaches exponents past 32767, where the reference caps them.
        point = between(random, -34000, 34000);
        break;
    default:
        point = between(random, -8, 8);
        break;
    }
    write_decimal(random, digits, point, out);
}

void shortest_single(generator& random, std::string& out) {
    const uint32_t bits = static_cast<uint32_t>(random() % 0x7F800000u);
    float single;
    std::memcpy(&single, &bits, sizeof single);
    char buffer[64];
    // Nine digits tell any two singles apart; this goes from far fewer to far more. Twenty
    // decimals and an exponent still fit in the 64 bytes.
    std::snprintf(buffer, sizeof buffer, chance(random, 50) ? "%.*g" : "%.*E", between(random, 1, 20),
                  static_cast<double>(single));
    out += buffer;
}

void integer_text(generator& random, std::string& out) {
    // The neighbours of these limits decide whether a '%' or '&' suffix passes: 32767% does,
    // 32768% gives 13.
    static const long long edges[] = {0, 1, 255, 32767, 32768, 65535, 65536, 2147483647, 2147483648LL,
                                      4294967295LL, 4294967296LL, 99999999999LL};
    long long value = edges[below(random, sizeof edges / sizeof edges[0])] + between(random, -2, 2);
    if (value < 0) value = -value;
    if (chance(random, 20)) out.append(below(random, 4), '0');
    out += std::to_string(value);
}

void prefixed_text(generator& random, std::string& out) {
    static const char* const prefixes[] = {"&H", "&h", "&O", "&o", "&", "&H", "&"};
    // G and g are digits in neither base, so they end a number early.
    static const char digits[] = "0123456789ABCDEFabcdefGg";
    out += prefixes[below(random, 7)];
    if (chance(random, 25)) out += chance(random, 50) ? '-' : '+';
    // Nine hex digits with a nonzero first one already pass 32 bits.
    const int count = chance(random, 50) ? between(random, 0, 5) : between(random, 6, 14);
    for (int i = 0; i < count; ++i) {
        // Mostly digits every base accepts, so that long numbers happen.
        out += chance(random, 85) ? "01234567FfC"[below(random, 11)] : digits[below(random, sizeof digits - 1)];
    }
}

void junk(generator& random, std::string& out) {
    static const char alphabet[] = " \t\r\n0123456789..++--eEdD&&HhOo!#%,aF";
    const int count = between(random, 0, 12);
    for (int i = 0; i < count; ++i) out += alphabet[below(random, sizeof alphabet - 1)];
    // One text in twenty also gets an arbitrary byte, zero included.
    if (chance(random, 5)) out += static_cast<char>(below(random, 256));
}

void long_text(generator& random, std::string& out) {
    // Lengths on both sides of the 255 characters that are read. In the first kind that decides
    // the value: the lone 1 at the end counts or is cut off.
    const int count = between(random, 240, 300);
    const int kind = static_cast<int>(below(random, 3));
    for (int i = 0; i < count; ++i) {
        if (kind == 0)
            out += i == count - 1 ? '1' : '0';
        else if (kind == 1)
            out += static_cast<char>('0' + below(random, 10));
        else
            out += i % 7 == 0 ? ' ' : '9';
    }
    // The cut may fall inside the exponent: behind 252 digits and no sign, just E-2 is read.
    if (chance(random, 50)) out += "E-250";
}

// Blanks between any two characters (CR too, which only a decimal number
// passes over).
void sprinkle_blanks(generator& random, std::string& text, size_t from) {
    static const char blanks[] = "    \t\n\r";
    const int count = between(random, 1, 4);
    for (int i = 0; i < count; ++i) {
        // The + 1 allows a blank behind the last character; from must not exceed the size.
        const size_t at = from + below(random, static_cast<unsigned>(text.size() - from + 1));
        text.insert(at, 1, blanks[below(random, sizeof blanks - 1)]);
    }
}

}  // namespace

void make_scan_text(generator& random, scan_text& out) {
    out.text.clear();
    out.start = 0;
    if (chance(random, 5)) {
        // The item then starts inside the text, and what stands before start must not count.
        out.text = chance(random, 50) ? "12," : "x";
        out.start = out.text.size();
    }
    if (chance(random, 15)) out.text.append(between(random, 1, 3), " \t\n"[below(random, 3)]);
    // Taken before the sign, so that blanks may also come between sign and digits.
    const size_t body = out.text.size();
    const unsigned kind = below(random, 100);
    const bool decimal = kind < 80;
    if (decimal && chance(random, 40)) out.text += chance(random, 70) ? '-' : '+';
    if (kind < 35)
        hard_decimal(random, out.text);
    else if (kind < 55)
        random_digits(random, out.text);
    else if (kind < 70)
        shortest_single(random, out.text);
    else if (kind < 78)
        integer_text(random, out.text);
    else if (kind < 80)
        long_text(random, out.text);
    else if (kind < 92)
        prefixed_text(random, out.text);
    else
        junk(random, out.text);
    // A blank inside a prefixed number would end its digits, so those are left whole.
    if (decimal && chance(random, 20)) sprinkle_blanks(random, out.text, body);
    if (chance(random, 25)) {
        if (decimal && chance(random, 30)) out.text += ' ';
        out.text += "!#%&"[below(random, 4)];
    }
    if (chance(random, 30)) {
        out.text.append(below(random, 3), " \t\n\r"[below(random, 4)]);
        // Even behind a blank, a 5 or an E may still belong to a decimal number and not end it;
        // the reference decides.
        if (chance(random, 60)) out.text += ",a.&5+E"[below(random, 7)];
    }
}
