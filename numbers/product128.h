// The full 128-bit product of two 64-bit integers, which the number
// conversions take their rounded and truncated products from. A compiler
// with a 128-bit integer computes it in one instruction or two; elsewhere
// (32-bit targets) it is put together from four 32 × 32-bit products, with
// the same bits.
#pragma once
#include <cstdint>

struct product128 {
    uint64_t high;
    uint64_t low;
};

// The schoolbook product on 32-bit halves, for every compiler.
constexpr product128 multiply_portable(uint64_t a, uint64_t b) {
    const uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const uint64_t low_low = a_low * b_low;
    const uint64_t low_high = a_low * b_high;
    const uint64_t high_low = a_high * b_low;
    const uint64_t high_high = a_high * b_high;
    // The middle column: at most 3 × (2^32 - 1), no overflow of 64 bits.
    const uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
    return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xFFFFFFFFu)};
}

#if defined(__SIZEOF_INT128__)
// The compiler's own 128-bit integer (an extension; the keyword keeps
// -Wpedantic quiet).
__extension__ typedef unsigned __int128 native_uint128;

constexpr product128 multiply_native(uint64_t a, uint64_t b) {
    const native_uint128 product = static_cast<native_uint128>(a) * b;
    return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
}
#endif

constexpr product128 multiply_full(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
    return multiply_native(a, b);
#else
    return multiply_portable(a, b);
#endif
}
