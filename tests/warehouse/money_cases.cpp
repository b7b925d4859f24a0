// The money texts in both directions, shared by the plain and the
// comma-decimal-locale runs.
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "envelope/envelope.h"
#include "warehouse/money.h"
#include "warehouse_cases.h"

namespace brovask::test {

// Checks that prices are turned into text and read back by fixed rules, under whatever process
// locale the caller has set. It covers the two writers, two_decimal_text and cents_text, and the
// reader read_price_text, with tables for ordinary values and loops for infinities, NaN and huge
// amounts.
void expect_money_texts() {
  // The double's exact value decides the rounding: 2.675 is stored slightly below that and gives
  // 2.67, while 0.125 is an exact tie and goes to the even 0.12. Negative zero keeps its sign.
  struct Written {
    double value;
    const char* two_decimals;
  } written[] = {{12.5, "12.50"}, {0.125, "0.12"}, {2.675, "2.67"}, {-0.0, "-0.00"}, {15, "15.00"}, {1e3, "1000.00"}};
  for (const auto& w : written) EXPECT_EQ(two_decimal_text(w.value), w.two_decimals) << w.value;

  struct Read {
    const char* text;
    std::optional<double> value;  // none: not a number
  } read[] = {
      {"12.5", 12.5},    {" +.5 ", 0.5},   {"5.", 5.0},        {"-3", -3.0},       {"1E3", 1000.0},
      {"2e-2", 0.02},    {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0.0}, {"0.000e999999999999", 0.0},
      {"12,50", std::nullopt}, {"1 000", std::nullopt}, {"\u0663", std::nullopt}, {"infinit", std::nullopt},
      {"nan(1)", std::nullopt}, {".", std::nullopt},      {"", std::nullopt},     {"1e", std::nullopt},
      {"1e+", std::nullopt},    {"+-1", std::nullopt},    {"0x10", std::nullopt}, {"1.2.3", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& r : read) {
    SCOPED_TRACE(r.text);
    auto value = wh::read_price_text(r.text);
    // Stops at a mismatch, so both optionals hold a value when they are compared.
    ASSERT_EQ(value.has_value(), r.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *r.value);
    }
  }
  for (const char* word : {"-Infinity", "inf", "+INF", "infinity"}) {
    auto value = wh::read_price_text(word);
    ASSERT_TRUE(value) << word;
    EXPECT_TRUE(std::isinf(*value)) << word;
    EXPECT_EQ(*value < 0, word[0] == '-') << word;
  }
  for (const char* word : {"NaN", "-nan", "nAn"}) {
    // NaN is unequal even to itself, so it needs isnan and not a comparison.
    auto value = wh::read_price_text(word);
    ASSERT_TRUE(value) << word;
    EXPECT_TRUE(std::isnan(*value)) << word;
  }

  struct Cents {
    double value;
    const char* text;
  } cents[] = {{12.345, "12.35"}, {0.005, "0.01"}, {0.004, "0.00"}, {7, "7.00"}, {-2.5, "-2.50"}, {-0.05, "-0.05"},
               {99999999, "99999999.00"}};
  for (const auto& c : cents) EXPECT_EQ(wh::cents_text(c.value), c.text) << c.value;
  for (double huge : {1e300, -1e300}) {
    const std::string text = wh::cents_text(huge);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.front() == '-', huge < 0);
    // 1e300 has 301 digits before the point, so the writer must not cut its text to a short
    // length.
    EXPECT_GT(text.size(), 300u);
    EXPECT_EQ(text[text.size() - 3], '.');
    EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos);
  }
}

}  // namespace brovask::test
