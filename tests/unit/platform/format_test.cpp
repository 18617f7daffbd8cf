/*
 * Pins the text that the number formatters produce and the values that `round_half_even` returns.
 * Literal inputs go straight to one function at a time and the results are compared directly, with
 * no state shared between the tests.
 */
#include "platform/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran_trading::platform {
namespace {

TEST(FormatGeneral, SixSignificantDigitsLikePrintf) {
  EXPECT_EQ(format_general(1000000), "1e+06");
  EXPECT_EQ(format_general(0.5), "0.5");
  EXPECT_EQ(format_general(2.0), "2");
  EXPECT_EQ(format_general(123456.7), "123457");
  // 0.0001 still gets plain notation; one power of ten lower, the output switches to an exponent.
  EXPECT_EQ(format_general(0.0001), "0.0001");
  EXPECT_EQ(format_general(0.00001), "1e-05");
}

TEST(FormatShortest, RoundTripsWithPointOrExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {25.0, "25.0"},       {0.1, "0.1"},        {1e16, "1e+16"},          {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},   {0.00001, "1e-05"},  {-2.5, "-2.5"},           {0.0, "0.0"},
      {1.5e-7, "1.5e-07"},  {123.456, "123.456"}, {1.2345e20, "1.2345e+20"}, {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_shortest(c.value), c.text) << c.text;
  EXPECT_EQ(format_shortest(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_shortest(std::nan("")), "nan");
}

TEST(FormatFixed, RoundsTheBinaryValueHalvesToEven) {
  EXPECT_EQ(format_fixed(1.23456789, 5), "1.23457");
  // 0.125 and 0.375 are exact in binary, so both are true ties: 12.5 hundredths go to the even 12,
  // and 37.5 to the even 38.
  EXPECT_EQ(format_fixed(0.125, 2), "0.12");
  EXPECT_EQ(format_fixed(0.375, 2), "0.38");
  EXPECT_EQ(format_fixed(2.675, 2), "2.67");  // 2.675 is stored just below the tie
  EXPECT_EQ(format_fixed(12.0, 1), "12.0");
}

TEST(RoundHalfEven, MatchesBankersRounding) {
  EXPECT_EQ(round_half_even(2.5), 2.0);
  EXPECT_EQ(round_half_even(3.5), 4.0);
  EXPECT_EQ(round_half_even(-2.5), -2.0);
  // With decimals the comparison allows a few units in the last place; whole-number results must
  // match exactly.
  EXPECT_DOUBLE_EQ(round_half_even(0.125, 2), 0.12);
  EXPECT_DOUBLE_EQ(round_half_even(1.23456, 3), 1.235);
}

}  // namespace
}  // namespace kelvoran_trading::platform
