/*
 * Works out what a number text should give and puts the tested scanner's answer in the same form,
 * so that the two can be compared field by field. reference_scan hands an item starting with '&'
 * to prefixed and any other to decimal; both arrive at the bits of a single and, unless the value
 * overflows, end in finish, which judges the type suffix and finds the terminator. decimal rounds
 * its exact products to 64 bits after each power of ten, then to 53 and last to 24. Errors travel
 * as outcomes whose other fields are zero.
 */
#include "scan_reference.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "numbers/number_scan.h"
#include "base/run_time_errors.h"

namespace {

// sig × 2^exp, exact.
struct dyadic {
    mpz_class sig;
    long exp;
};

// Nearest value with `bits` significant bits and no step below 2^finest,
// ties to even.
dyadic round_dyadic(const dyadic& value, unsigned long bits, long finest) {
    if (value.sig == 0) return {0, 0};
    const long size = static_cast<long>(mpz_sizeinbase(value.sig.get_mpz_t(), 2));
    // The exponent of the last bit kept. With 11 × 2^0 and three bits it is 1: kept is 5, rest is
    // 1, an exact tie, and the odd 5 goes up to 6, giving 6 × 2^1 = 12.
    const long step = std::max(value.exp + size - static_cast<long>(bits), finest);
    const long shift = step - value.exp;
    if (shift <= 0) return value;
    mpz_class kept, rest;
    mpz_fdiv_q_2exp(kept.get_mpz_t(), value.sig.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
    mpz_fdiv_r_2exp(rest.get_mpz_t(), value.sig.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
    mpz_class twice_rest = rest * 2;
    mpz_class unit = 1;
    mpz_mul_2exp(unit.get_mpz_t(), unit.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
    const int side = cmp(twice_rest, unit);
    // A carry may make kept one bit longer, but then it is a power of two and needs no second
    // rounding.
    if (side > 0 || (side == 0 && mpz_odd_p(kept.get_mpz_t()))) kept += 1;
    return {kept, step};
}

int compare(const dyadic& a, const dyadic& b) {
    const long low = std::min(a.exp, b.exp);
    mpz_class x = a.sig, y = b.sig;
    mpz_mul_2exp(x.get_mpz_t(), x.get_mpz_t(), static_cast<mp_bitcnt_t>(a.exp - low));
    mpz_mul_2exp(y.get_mpz_t(), y.get_mpz_t(), static_cast<mp_bitcnt_t>(b.exp - low));
    return cmp(x, y);
}

// (2^n - 1) × 2^e
dyadic ones_times_power(unsigned long n, long e) {
    mpz_class sig = 1;
    mpz_mul_2exp(sig.get_mpz_t(), sig.get_mpz_t(), n);
    return {sig - 1, e};
}

// Entry [k][d] stands for 10^(d × 8^k) in up and for its inverse in down, so one entry per octal
// digit of the exponent reaches any power up to 10^511. Column 0 stays unset, and readers must
// skip it.
struct power_tables {
    dyadic up[3][8];
    dyadic down[3][8];
};

// Every power the scaling may use, each worked out from the exact power.
const power_tables& tables() {
    static const power_tables made = [] {
        power_tables t;
        for (int k = 0; k < 3; ++k) {
            for (int d = 1; d < 8; ++d) {
                unsigned long m = static_cast<unsigned long>(d);
                for (int i = 0; i < k; ++i) m *= 8;
                mpz_class power;
                mpz_ui_pow_ui(power.get_mpz_t(), 10, m);
                t.up[k][d] = round_dyadic({power, 0}, 64, -100000);
                // 2^s / 10^m lies in (2^63, 2^64) for this s.
                const long size = static_cast<long>(mpz_sizeinbase(power.get_mpz_t(), 2));
                const long s = 63 + size + 2;  // two guard bits, then the remainder as sticky
                mpz_class scaled = 1, quotient, remainder;
                mpz_mul_2exp(scaled.get_mpz_t(), scaled.get_mpz_t(), static_cast<mp_bitcnt_t>(s));
                mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), scaled.get_mpz_t(), power.get_mpz_t());
                // The quotient is exact but for the remainder, which is never 0
                // (10^m is no power of two), so an odd bit below breaks ties.
                quotient = quotient * 2 + 1;
                t.down[k][d] = round_dyadic({quotient, -s - 1}, 64, -100000);
            }
        }
        return t;
    }();
    return made;
}

// The value must already be rounded to 24 bits and to no step below 2^-149; then neither the cast
// nor ldexp rounds again.
uint32_t single_bits(const dyadic& value) {
    if (value.sig == 0) return 0;
    const float single = std::ldexp(static_cast<float>(value.sig.get_ui()), static_cast<int>(value.exp));
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    return bits;
}

uint32_t single_bits_of_integer(long long integer) {
    const float single = static_cast<float>(static_cast<double>(integer));
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    return bits;
}

bool plain_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

struct item_end {
    size_t suffix_at;  // where the suffix would stand; == end when nothing follows
    bool integral;
    long long integer;  // valid when integral
};

// The suffix checks the value but leaves bits alone: 32768% and 12.5% give 13, while 12.5! passes.
reference_outcome finish(uint32_t bits, const uint8_t* text, size_t end, const item_end& item) {
    size_t p = item.suffix_at;
    if (p < end) {
        const uint8_t c = text[p];
        if (c == '!' || c == '#') {
            ++p;
        } else if (c == '%') {
            if (!item.integral || item.integer < -32768 || item.integer > 32767) return {13, 0, 0, 0};
            ++p;
        } else if (c == '&') {
            if (!item.integral || item.integer < -2147483648LL || item.integer > 2147483647LL) return {13, 0, 0, 0};
            ++p;
        }
    }
    while (p < end && plain_blank(text[p])) ++p;
    return {0, bits, p, p < end ? text[p] : -1};
}

int digit_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

reference_outcome prefixed(const uint8_t* text, size_t length, size_t p) {
    ++p;
    int base = 8;
    if (p < length && (text[p] == 'H' || text[p] == 'h')) {
        base = 16;
        ++p;
    } else if (p < length && (text[p] == 'O' || text[p] == 'o')) {
        ++p;
    }
    const size_t end = std::min(length, p + 255);
    bool minus = false;
    if (p < end && (text[p] == '-' || text[p] == '+')) minus = text[p++] == '-';
    mpz_class value = 0;
    bool digit_seen = false, overlong = false;
    const mpz_class word_range = mpz_class(1) << 32;
    while (p < end && digit_value(text[p]) < base) {
        value = value * base + digit_value(text[p]);
        ++p;
        digit_seen = true;
        // The digit that passes 32 bits is still taken and the loop stops behind it: &H123456789
        // leaves 23456789 in the low bits and is not integral.
        if (value >= word_range) {
            overlong = true;
            break;
        }
    }
    const unsigned long long read = mpz_class(value % word_range).get_ui();
    const unsigned long long word = minus ? ((1ULL << 32) - read) % (1ULL << 32) : read;
    long long integer;
    // A word below 65536 is read as 16 bits unless '&' follows: &HFFFF is -1, &HFFFF& is 65535.
    if ((p < end && text[p] == '&') || word >= 65536)
        integer = word >= (1ULL << 31) ? static_cast<long long>(word) - (1LL << 32) : static_cast<long long>(word);
    else
        integer = word >= 32768 ? static_cast<long long>(word) - 65536 : static_cast<long long>(word);
    const bool integral = digit_seen && !overlong && (minus ? read <= (1ULL << 31) : read < (1ULL << 31));
    return finish(single_bits_of_integer(integer), text, end, {p, integral, integer});
}

reference_outcome decimal(const uint8_t* text, size_t length, size_t p) {
    const size_t end = std::min(length, p + 255);
    // The blank-free view, with where each character stood.
    std::string view;
    // Needed to turn an index of the view back into a text position: in "1 2,3" the comma is
    // view[2] but text[3].
    std::vector<size_t> where;
    for (size_t i = p; i < end; ++i) {
        if (plain_blank(text[i]) || text[i] == '\r') continue;
        view.push_back(static_cast<char>(text[i]));
        where.push_back(i);
    }
    size_t i = 0;
    bool minus = false;
    if (i < view.size() && (view[i] == '-' || view[i] == '+')) minus = view[i++] == '-';
    std::string run;
    long point_at = -1;
    bool ended_by_point = false;
    for (; i < view.size(); ++i) {
        const char c = view[i];
        if (c >= '0' && c <= '9') {
            run.push_back(c);
        } else if (c == '.' && point_at < 0) {
            point_at = static_cast<long>(run.size());
        } else {
            // A second point ends the number. In 1.2.3 it stays as the terminator; with no digit
            // read, as in "..", it is consumed, and no exponent may follow.
            if (c == '.') {
                ended_by_point = true;
                if (run.empty()) ++i;
            }
            break;
        }
    }
    bool letter = false;
    long exponent = 0;
    // strchr also finds the closing zero of its list, hence the test for a zero byte.
    if (!ended_by_point && i < view.size() && std::strchr("EeDd", view[i]) != nullptr && view[i] != 0) {
        letter = true;
        ++i;
        bool exponent_minus = false;
        if (i < view.size() && (view[i] == '-' || view[i] == '+')) exponent_minus = view[i++] == '-';
        std::string exponent_digits;
        while (i < view.size() && view[i] >= '0' && view[i] <= '9') exponent_digits.push_back(view[i++]);
        const size_t first = exponent_digits.find_first_not_of('0');
        if (first != std::string::npos) {
            const std::string significant = exponent_digits.substr(first);
            exponent = significant.size() > 5 ? 32767 : std::min(std::stol(significant), 32767L);
        }
        if (exponent_minus) exponent = -exponent;
    }
    item_end item{i < where.size() ? where[i] : end, false, 0};

    // The integer prescan: sign and digits of the view, up to the first other character.
    {
        size_t j = (!view.empty() && (view[0] == '-' || view[0] == '+')) ? 1 : 0;
        std::string prescan;
        while (j < view.size() && view[j] >= '0' && view[j] <= '9') prescan.push_back(view[j++]);
        // A point or an exponent letter rules out an integer even when the value is whole: 12.%
        // and 12E0% give 13.
        if (!prescan.empty() && point_at < 0 && !letter) {
            const mpz_class magnitude(prescan, 10);
            if (magnitude < (mpz_class(1) << 32)) {
                item.integral = true;
                item.integer = static_cast<long long>(magnitude.get_ui()) * (minus ? -1 : 1);
            }
        }
    }

    const size_t zeros = std::min(run.find_first_not_of('0'), run.size());
    std::string significant = run.substr(zeros);
    // Zero leaves before the scaling and without its sign, so -0 gives plain 0 and 0E99999 does
    // not overflow.
    if (significant.empty()) return finish(0, text, end, item);
    significant.resize(18, '0');
    const long point = point_at < 0 ? static_cast<long>(run.size()) : point_at;
    // For 12.5 the run is 125 and point is 2, so n is -16: 125000000000000000 × 10^-16. The clamp
    // costs nothing, as 10^17 × 10^314 overflows anyway and 10^18 × 10^-346 rounds to zero.
    const long n = std::clamp(exponent + point - static_cast<long>(zeros) - 18, -346L, 314L);

    dyadic x{mpz_class(significant, 10), 0};
    const power_tables& t = tables();
    long rest = n < 0 ? -n : n;
    for (int k = 0; k < 3; ++k, rest /= 8) {
        // Octal digits from the lowest up: 20 is 24 in octal, so for n = -20 the factor 10^-4 is
        // applied before 10^-16. Each step rounds, so another order could change the last bit.
        const int d = static_cast<int>(rest % 8);
        if (d == 0) continue;
        const dyadic& factor = n < 0 ? t.down[k][d] : t.up[k][d];
        x = round_dyadic({x.sig * factor.sig, x.exp + factor.exp}, 64, -100000);
    }
    if (compare(x, ones_times_power(53, 971)) >= 0) return {6, 0, 0, 0};
    // Rounding to 53 bits first matters: a value just above the middle of two singles can land on
    // it here and then go to the even one.
    const dyadic as_double = round_dyadic(x, 53, -1074);
    // This is halfway between the largest single and 2^128; the tie would go up, so equality is
    // already an overflow.
    if (compare(as_double, ones_times_power(25, 103)) >= 0) return {6, 0, 0, 0};
    uint32_t bits = single_bits(round_dyadic(as_double, 24, -149));
    // A value that underflows keeps its sign: -1E-60 gives 80000000.
    if (minus) bits |= 0x80000000u;
    return finish(bits, text, end, item);
}

}  // namespace

reference_outcome reference_scan(const uint8_t* text, size_t length, size_t start) {
    size_t p = std::min(start, length);
    while (p < length && plain_blank(text[p])) ++p;
    // CR is not passed over here, so "&H1" behind a CR goes to decimal, which finds no digits and
    // refuses the '&' with 13.
    if (p < length && text[p] == '&') return prefixed(text, length, p);
    return decimal(text, length, p);
}

reference_outcome scanner_outcome(const uint8_t* text, size_t length, size_t start) {
    try {
        const scanned_number scanned = scan_number_item(text, length, start);
        uint32_t bits;
        std::memcpy(&bits, &scanned.value, sizeof bits);
        return {0, bits, scanned.terminator_position, scanned.terminator};
    } catch (const run_time_error& error) {
        return {error.number, 0, 0, 0};
    }
}

// Bits, not values, are compared, so 0 and -0 differ.
bool same_outcome(const reference_outcome& a, const reference_outcome& b) {
    return a.error_number == b.error_number && a.bits == b.bits && a.terminator_position == b.terminator_position &&
           a.terminator == b.terminator;
}

std::string printable(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "[%02X]", c);
            out += escaped;
        }
    }
    return out;
}

std::string describe(const reference_outcome& outcome) {
    char line[96];
    if (outcome.error_number != 0)
        std::snprintf(line, sizeof line, "error %d", outcome.error_number);
    else
        std::snprintf(line, sizeof line, "bits %08X, terminator %d at %zu", outcome.bits, outcome.terminator,
                      outcome.terminator_position);
    return line;
}
