// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media/probe.hpp"

namespace {

using rk::Duration;
using rk::duration_from_seconds;
using rk::parse_decimal_float;
using rk::parse_u32;

// parse_decimal_float takes an optional sign, then digits with at most one point and at least one
// digit, then an optional exponent that must carry digits, or the words inf and infinity as shown.
// Anything else gives nullopt, including blanks at either end. Range is never an error: "1e400"
// reads as infinity and "1e-400" as zero.
TEST(DecimalFloat, AcceptsTheDecimalGrammarOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The exponent is weighed against all the digits. For example, 1e30 times 1e-360 is 1e-330,
  // which is below the smallest subnormal near 4.9e-324, so it rounds to zero.
  const Case cases[] = {
      {"12.5", 12.5},
      {"0", 0.0},
      {"+3", 3.0},
      {"-1", -1.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"2.5e-1", 0.25},
      {"007.50", 7.5},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"0.000000000000000000001e-400", 0.0},
      {"1000000000000000000000000000000e-360", 0.0},
      {"inf", inf},
      {"Infinity", inf},
      {"-INF", -inf},
      {"", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x1p3", std::nullopt},
      {"1,5", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"N/A", std::nullopt},
      {"infinit", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1_000", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_decimal_float(c.text);
    // Presence is asserted first, so *c.value is only read when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
    }
  }
  // NaN never equals itself, so these texts are checked with std::isnan instead of the table's
  // EXPECT_EQ.
  for (const char* nan : {"nan", "NaN", "-nan"}) {
    const auto got = parse_decimal_float(nan);
    ASSERT_TRUE(got) << nan;
    EXPECT_TRUE(std::isnan(*got)) << nan;
  }
  // The nearest double, as for any correctly rounding reader.
  EXPECT_EQ(parse_decimal_float("0.1"), 0.1);
  EXPECT_EQ(parse_decimal_float("4.9e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(parse_decimal_float("1.7976931348623157e308"), std::numeric_limits<double>::max());
}

// duration_from_seconds splits a double into whole seconds and nanoseconds, rounding to the
// nearest nanosecond. Negative values, NaN, infinity and 2^64 seconds or more give nullopt.
// Worked: 0.9999999999 s is 999999999.9 ns, which rounds to 1000000000 ns and so carries into {1,
// 0}; 6e-10 s is 0.6 ns and rounds up to 1.
TEST(DurationFromSeconds, RoundsTheExactBinaryValueToTheNearestNanosecond) {
  struct Case {
    double seconds;
    std::optional<Duration> duration;
  };
  const Case cases[] = {
      {0.0, Duration{0, 0}},
      {12.5, Duration{12, 500'000'000}},
      {10.0, Duration{10, 0}},
      // 0.1 is stored as 0.1000000000000000055...: 100000000 ns.
      {0.1, Duration{0, 100'000'000}},
      // Decimal texts that look like half nanoseconds are not ties in binary: 1.5e-9 is stored
      // just below 1.5 ns, 2.5e-9 just above 2.5 ns.
      {1.5e-9, Duration{0, 1}},
      {2.5e-9, Duration{0, 3}},
      {3.5e-9, Duration{0, 3}},
      {1.0000000015, Duration{1, 1}},
      // Exact ties go to the even count: 1/1024 s = 976562.5 ns, 3/1024 s = 2929687.5 ns.
      {1.0 / 1024, Duration{0, 976'562}},
      {3.0 / 1024, Duration{0, 2'929'688}},
      // Rounding up to a whole second carries.
      {0.9999999999, Duration{1, 0}},
      {5.9999999996, Duration{6, 0}},
      {std::numeric_limits<double>::denorm_min(), Duration{0, 0}},
      {1e-10, Duration{0, 0}},
      {6e-10, Duration{0, 1}},
      {18446744073709549568.0, Duration{18446744073709549568u, 0}},  // largest below 2^64
      {18446744073709551616.0, std::nullopt},                        // 2^64
      {-0.5, std::nullopt},
      {-std::numeric_limits<double>::min(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) {
    // std::hexfloat shows the exact bits of a failing input, which decimal output could round
    // away.
    EXPECT_EQ(duration_from_seconds(c.seconds), c.duration) << std::hexfloat << c.seconds;
  }
  // Negative zero is accepted as zero, while the table shows that even the smallest negative
  // normal value is refused.
  EXPECT_EQ(duration_from_seconds(-0.0), (Duration{0, 0}));
}

// parse_u32 takes decimal digits with one optional leading plus, and leading zeros are allowed. A
// value above 4294967295 gives nullopt instead of wrapping, so "4294967296", one past the maximum,
// is refused.
TEST(UnsignedThirtyTwo, DigitsWithAnOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"128000", 128000u},
      {"+128000", 128000u},
      {"0", 0u},
      {"0004", 4u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"5000000000", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {" 128000", std::nullopt},
      {"128000 ", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
      {"1e3", std::nullopt},
      {"12.0", std::nullopt},
      {"N/A", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u32(c.text), c.value) << c.text;
}

}  // namespace
