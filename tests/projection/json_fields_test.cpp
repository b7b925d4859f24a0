/*
 * Checks the helpers that read members out of a JSON object: lookup by key, several lookups in one
 * pass, and readings as text, string list, decimal, amount, version number and line quantity. For
 * these readers a missing member or a wrong type is no error: they give a null pointer, an empty
 * result or zero, and the tables fix which one. Inputs mostly come from parsed text, because the
 * parser's choice of signed, unsigned or floating number decides some results.
 */
#include "projection/json_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "base/json_read.h"

namespace brovask {
namespace {

using nlohmann::json;

// Throws with the parser's message, so a slip in a test's own JSON shows up as that and not as a
// wrong reading later.
json parsed(std::string_view text) {
  auto v = parse_json(text);
  if (!v) throw std::runtime_error(v.error().message);
  return *v;
}

TEST(JsonFields, ObjectGetMatchesWholeKeyExactly) {
  const json data = parsed(R"({"orderId": "o-1", "OrderID": 2, "": null})");
  ASSERT_NE(json_object_get(data, "orderId"), nullptr);
  EXPECT_EQ(*json_object_get(data, "orderId"), "o-1");
  EXPECT_EQ(json_object_get(data, "orderid"), nullptr);
  EXPECT_EQ(json_object_get(data, "order"), nullptr);
  EXPECT_EQ(json_object_get(data, "orderId "), nullptr);
  ASSERT_NE(json_object_get(data, ""), nullptr);
  // An array is not searched by position: anything but an object gives a null pointer.
  EXPECT_EQ(json_object_get(json::array({1}), "0"), nullptr);
}

// One pass finds the same members as one lookup per key: keys before,
// between and after the members, a prefix of another key, the empty key.
TEST(JsonFields, MembersInOnePassMatchLookups) {
  // Of the keys asked for, "a", "amounts", "customer" and "zzz" have no member here, while "zz" is
  // a member that is not asked for, so both sides must be able to step past the other.
  const json data = parsed(R"({"": 0, "amount": "1", "amountX": 2, "b": null, "customerEmail": "c", "zz": [1]})");
  static constexpr std::array<std::string_view, 9> kKeys = {"",  "a",        "amount", "amountX", "amounts",
                                                            "b", "customer", "customerEmail", "zzz"};
  // The single pass depends on keys in ascending byte order, where a prefix comes before the
  // longer key, and the order can be checked at compile time.
  static_assert(json_member_keys_in_order(kKeys));
  const auto found = json_members(data, kKeys);
  // Pointers are compared, so both ways must find the same member inside data and not merely an
  // equal value.
  for (std::size_t i = 0; i < kKeys.size(); ++i) EXPECT_EQ(found[i], json_object_get(data, kKeys[i])) << kKeys[i];
  EXPECT_EQ(json_members(data, std::array<std::string_view, 1>{"zz"})[0], json_object_get(data, "zz"));
  for (const json& other : {json::array({1}), json("amount"), json()})
    EXPECT_EQ(json_members(other, kKeys), decltype(found){}) << other.dump();
  static_assert(!json_member_keys_in_order(std::array<std::string_view, 2>{"b", "a"}));
  static_assert(!json_member_keys_in_order(std::array<std::string_view, 2>{"ab", "a"}));
}

TEST(JsonFields, TextRules) {
  const json data = parsed(R"({"s": "x", "e": "", "n": null, "i": 1, "a": ["x"], "o": {}})");
  struct Case {
    const char* key;
    std::string or_empty;
    std::optional<std::string> optional;
  };
  // The two readers part on absence: the empty string "e" is a present value for the optional
  // reader, while null, other types and a missing key give nullopt. The first reader turns all of
  // these into "".
  for (const Case& c : {Case{"s", "x", "x"}, Case{"e", "", ""}, Case{"n", "", std::nullopt}, Case{"i", "", std::nullopt},
                        Case{"a", "", std::nullopt}, Case{"o", "", std::nullopt}, Case{"missing", "", std::nullopt}}) {
    EXPECT_EQ(json_text_or_empty(data, c.key), c.or_empty) << c.key;
    EXPECT_EQ(json_object_get_string(data, c.key), c.optional) << c.key;
  }
}

TEST(JsonFields, StringListKeepsOnlyStringsInOrder) {
  // Numbers, null and nested arrays are dropped without a gap. Blanks around a text and repeated
  // texts are kept.
  EXPECT_EQ(json_string_list(parsed(R"(["b", 1, null, "a", ["c"], " b ", "b"])")),
            (std::vector<std::string>{"b", "a", " b ", "b"}));
  EXPECT_TRUE(json_string_list(parsed("[]")).empty());
  // A lone string is not taken as a list of one.
  EXPECT_TRUE(json_string_list(parsed(R"("a")")).empty());
}

TEST(JsonFields, DecimalTextReadsWholeTextOrNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Too large a number becomes infinity and too small a one becomes 0, but "0.0000e999" stays 0
  // because its digits are all zero, whatever the exponent. Blanks, a comma, a second sign or
  // trailing text reject the whole input instead of giving the part that could be read.
  for (const Case& c : {Case{"12.5", 12.5}, Case{"+1", 1.0}, Case{"-1e3", -1000.0}, Case{"1E+2", 100.0},
                        Case{".5", 0.5}, Case{"5.", 5.0}, Case{"007", 7.0}, Case{"inf", inf}, Case{"-Infinity", -inf},
                        Case{"INF", inf}, Case{"1e400", inf}, Case{"-1e400", -inf}, Case{"1e-400", 0.0},
                        Case{"0.0000e999", 0.0}, Case{"", std::nullopt}, Case{" 1", std::nullopt},
                        Case{"1 ", std::nullopt}, Case{"1,5", std::nullopt}, Case{"0x10", std::nullopt},
                        Case{"1e", std::nullopt}, Case{".", std::nullopt}, Case{"+-1", std::nullopt},
                        Case{"--1", std::nullopt}, Case{"nan(1)", std::nullopt}, Case{"infinit", std::nullopt},
                        Case{"12.50 EUR", std::nullopt}}) {
    EXPECT_EQ(parse_decimal_text(c.text), c.value) << '"' << c.text << '"';
  }
  // NaN stands apart from the table because it never compares equal, not even to itself.
  auto nan = parse_decimal_text("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(JsonFields, AmountAndOptionalAmount) {
  const json data = parsed(R"({"f": 12.25, "u": 7, "neg": -2, "t": "3.50", "bad": "abc", "n": null, "b": true, "a": []})");
  struct Case {
    const char* key;
    double amount;
    std::optional<double> optional;
  };
  // Only the missing key gives nullopt. A member that is present but unreadable, null included,
  // gives 0 from both readers, so callers can tell "not sent" from "sent without a usable number".
  for (const Case& c : {Case{"f", 12.25, 12.25}, Case{"u", 7, 7}, Case{"neg", -2, -2}, Case{"t", 3.5, 3.5},
                        Case{"bad", 0, 0.0}, Case{"n", 0, 0.0}, Case{"b", 0, 0.0}, Case{"a", 0, 0.0},
                        Case{"missing", 0, std::nullopt}}) {
    EXPECT_EQ(json_amount(data, c.key), c.amount) << c.key;
    EXPECT_EQ(json_optional_amount(data, c.key), c.optional) << c.key;
  }
}

TEST(JsonFields, VersionNumberAndLineQuantity) {
  const json data = parsed(R"({"v": 3, "big": 4294967301, "neg": -1, "f": 2.0, "s": "2",
                                "q": 5, "qneg": -7, "qmax": 9223372036854775807, "qover": 9223372036854775808,
                                "qf": 1.5})");
  EXPECT_EQ(json_version_number(data, "v"), 3u);
  // 4294967301 is 4294967296 + 5, which leaves 5.
  EXPECT_EQ(json_version_number(data, "big"), 5u);  // low 32 bits
  EXPECT_EQ(json_version_number(data, "neg"), 0u);
  // 2.0 is held as a floating number, and that kind is refused even when the value is whole.
  EXPECT_EQ(json_version_number(data, "f"), 0u);
  EXPECT_EQ(json_version_number(data, "s"), 0u);
  EXPECT_EQ(json_version_number(data, "missing"), 0u);
  // A non-negative integer built in code is held as signed; it reads the same.
  EXPECT_EQ(json_version_number(json{{"v", 4}}, "v"), 4u);

  EXPECT_EQ(json_line_quantity(json_object_get(data, "q")), 5);
  EXPECT_EQ(json_line_quantity(json_object_get(data, "qneg")), -7);
  EXPECT_EQ(json_line_quantity(json_object_get(data, "qmax")), std::numeric_limits<std::int64_t>::max());
  // One above the largest signed 64-bit value, so it reads as 0 and does not wrap round to a
  // negative quantity.
  EXPECT_EQ(json_line_quantity(json_object_get(data, "qover")), 0);
  EXPECT_EQ(json_line_quantity(json_object_get(data, "qf")), 0);
  EXPECT_EQ(json_line_quantity(json_object_get(data, "s")), 0);
  // json_object_get gives a null pointer for a missing key, so its result can be passed on without
  // a test in between.
  EXPECT_EQ(json_line_quantity(nullptr), 0);
}

}  // namespace
}  // namespace brovask
