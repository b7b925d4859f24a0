/*
 * Pins down the exact text the JSON code writes, since equal values could be written in more than
 * one valid way. Tables of numbers and strings go through two small helpers that start from an
 * empty text, then a JsonWriter is driven by hand through nested levels, and last a parsed tree is
 * written whole. One test reads number texts back with nlohmann::json to show that no digit is
 * lost.
 */
#include "base/json_writer.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace brovask {
namespace {

std::string number_text(double v) {
  std::string out;
  append_json_number(out, v);
  return out;
}

std::string string_text(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

TEST(JsonNumber, ShortestDigitsPlainOrExponentForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {5.0, "5.0"},
      {120.0, "120.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12.5, "12.5"},
      {1234.5678, "1234.5678"},
      {0.00001, "0.00001"},           // lower bound of the plain form
      {0.000012, "0.000012"},
      {0.0000099, "9.9e-6"},          // just below it
      {0.0000015, "1.5e-6"},
      {1e-7, "1e-7"},
      {9999999999999998.0, "9999999999999998.0"},  // largest plain integral
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},                // upper bound is exclusive
      {-1e16, "-1e+16"},
      {1.5e17, "1.5e+17"},
      {123456789012345680000.0, "1.2345678901234568e+20"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {nan, "null"},
      {-nan, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    // The left side is a std::string, so the two texts are compared by content and not by address.
    EXPECT_EQ(number_text(c.value), c.text) << "value " << c.value;
  }
}

TEST(JsonNumber, EveryFiniteTextReadsBackToTheSameDouble) {
  // The last value, 2^53 + 1, has no double of its own: the literal is already 9007199254740992
  // here, and that is what must come back.
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-5, 4.35, 1e21, 123456.789e-12, 9007199254740993.0};
  for (double v : values) {
    const std::string text = number_text(v);
    EXPECT_EQ(nlohmann::json::parse(text).get<double>(), v) << text;
  }
}

TEST(JsonString, EscapesQuoteBackslashAndControlsOnly) {
  const struct {
    // A view carries its own length, so the row with \x00 can say 3; a plain C string would end
    // before that first byte.
    std::string_view raw;
    const char* text;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"/ and \x7f", "\"/ and \x7f\""},                    // solidus and DEL unchanged
      {"Диван Ё €", "\"Диван Ё €\""},                      // non-ASCII unchanged
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},                 // U+2028 unchanged
      // Longer texts are scanned eight bytes at a time: escapes on and
      // across word boundaries, and a run of two-byte characters.
      {"01234567\"abcdefg\\\x01xyz", R"("01234567\"abcdefg\\\u0001xyz")"},
      {"abcdefgh\tabcdefg\n", R"("abcdefgh\tabcdefg\n")"},
      {"Жълт диван от Пловдив", "\"Жълт диван от Пловдив\""},
      {"\x7f\x80\xff\x20\x21\x23\x5b\x5d\x1f", "\"\x7f\x80\xff\x20\x21\x23\x5b\x5d\\u001f\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_text(c.raw), c.text) << c.text;
  }
}

TEST(JsonWriter, PutsCommasBetweenMembersAndElements) {
  JsonWriter w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.integer(-1);
  w.unsigned_integer(4294967295u);
  // An empty level must not upset the commas of the level around it: {} and [] follow 4294967295
  // here, and true follows them.
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.boolean(true);
  w.null();
  w.end_array();
  w.key("b");
  // The integer 5 becomes a double on the way in and is written 5.0, while integer(-1) gives -1.
  w.number(5);
  w.key("c");
  w.string("x");
  w.key("d");
  // The text has z before a, but nlohmann::json keeps object keys sorted, so a is written first.
  w.value(nlohmann::json::parse(R"({"z":1,"a":[2.0,null]})"));
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":[-1,4294967295,{},[],true,null],"b":5.0,"c":"x","d":{"a":[2.0,null],"z":1}})");
}

TEST(JsonValue, WritesTreesWithSortedKeysAndTheNumberRules) {
  nlohmann::json tree = nlohmann::json::parse(R"({"b":[1,-2,3.5e20],"a":{"y":"\u0001","x":true},"c":null})");
  tree["d"] = 1e-6;
  tree["e"] = std::numeric_limits<double>::quiet_NaN();
  // 2^64 - 1 fits std::uint64_t but no double; by way of a double it would turn into 2^64.
  tree["f"] = std::uint64_t{18446744073709551615u};
  EXPECT_EQ(json_text(tree),
            R"({"a":{"x":true,"y":"\u0001"},"b":[1,-2,3.5e+20],"c":null,"d":1e-6,"e":null,"f":18446744073709551615})");
}

}  // namespace
}  // namespace brovask
