/*
 * Checks the rounding rules of the arithmetic helpers: Round sends halves to the even neighbour,
 * Trunc and Div cut toward zero, and MulDiv sends halves away from zero and gives -1 for a zero
 * divisor or an overflowing result.
 */
#include "Arith.h"

#include <gtest/gtest.h>

TEST(Arith, RoundIsHalfToEven) {
    const struct {
        double in;
        std::int64_t out;
    } rows[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                {0.4999, 0}, {2.5001, 3}, {-2.6, -3}, {1e10 + 0.5, 10000000000}};
    // The last row's result, 10000000000, does not fit in 32 bits, so Round must return a 64-bit
    // value.
    for (const auto& r : rows)
        EXPECT_EQ(Round(r.in), r.out) << r.in;
}

TEST(Arith, TruncAndDivGoTowardZero) {
    EXPECT_EQ(Trunc(2.9), 2);
    EXPECT_EQ(Trunc(-2.9), -2);
    EXPECT_EQ(Div(7, 2), 3);
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Div(7, -2), -3);
}

TEST(Arith, MulDivRoundsHalfAwayFromZeroAndRefusesBadInput) {
    const struct {
        int a, b, c, out;
    } rows[] = {
        {1, 100, 3, 33},   {2, 100, 3, 67},        {1, 1, 2, 1},   {-1, 1, 2, -1},
        {3, 100, 6, 50},   {1, 100, 0, -1},        {5, -1, 2, -3}, {0x40000000, 4, 1, -1},
        {2000000000, 2, 4, 1000000000},
    };
    // {2000000000, 2, 4} gives 1000000000, so the product is formed wider than int; {0x40000000,
    // 4, 1} gives -1 because the quotient does not fit.
    for (const auto& r : rows)
        EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.out) << r.a << "*" << r.b << "/" << r.c;
}
