// The portable 128-bit product against the compiler's own 128-bit integer,
// and at the carries between its 32-bit columns.
#include "product128.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Product128, CarriesBetweenTheColumns) {
    constexpr uint64_t all = ~uint64_t{0};
    struct product_case {
        uint64_t a, b, high, low;
    };
    const product_case cases[] = {
        {0, all, 0, 0},
        {1, all, 0, all},
        {all, all, all - 1, 1},                                  // (2^64 - 1)^2
        {uint64_t{1} << 32, uint64_t{1} << 32, 1, 0},            // a carry into the high word alone
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFE00000001u},      // low halves only
        {0x1FFFFFFFFu, 0x1FFFFFFFFu, 3, 0xFFFFFFFC00000001u},    // both middle products carry
        {uint64_t{1} << 63, 10000000u, 10000000u >> 1, 0},       // the display's 64 × 32 product
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " x " << c.b);
        const product128 portable = multiply_portable(c.a, c.b);
        EXPECT_EQ(portable.high, c.high);
        EXPECT_EQ(portable.low, c.low);
        const product128 used = multiply_full(c.a, c.b);
        EXPECT_EQ(used.high, c.high);
        EXPECT_EQ(used.low, c.low);
    }
}

TEST(Product128, PortableMatchesTheCompilersOwn) {
#if defined(__SIZEOF_INT128__)
    std::mt19937_64 random(2024);
    for (int i = 0; i < 1000000; ++i) {
        // Every other pair with runs of ones and zeros, where the columns carry.
        uint64_t a = random(), b = random();
        if (i % 2 == 0) a |= ~uint64_t{0} >> (random() % 64), b &= ~uint64_t{0} << (random() % 64);
        const product128 portable = multiply_portable(a, b);
        const product128 native = multiply_native(a, b);
        ASSERT_EQ(portable.high, native.high) << std::hex << a << " " << b;
        ASSERT_EQ(portable.low, native.low) << std::hex << a << " " << b;
    }
#else
    GTEST_SKIP() << "this compiler has no 128-bit integer";
#endif
}

}  // namespace
