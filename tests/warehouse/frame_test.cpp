// The shared rules of the warehouse commands: identifiers, lengths, the
// optional-value rules and the money texts.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "warehouse/frame.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::repeat;

// A plain character pointer, so the cases wrap it in std::string before joining it to another
// literal. It is already in canonical form, lower case with hyphens, and so doubles as the
// expected canonical value of most accepted spellings.
constexpr const char* kId = "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81";

// Both functions trim and parse the same text and differ in what they return: one keeps the
// caller's spelling, the other rewrites it as lower case with hyphens. The 32-digit form therefore
// stays 32 digits in one and gains hyphens in the other. Trimming follows Unicode white space,
// which includes the no-break and ideographic spaces but not the zero-width space, so that last
// one stays in the text and makes it unparsable.
TEST(WarehouseIdentifiers, ParseTheTrimmedTextAndKeepOrRewriteIt) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::string> as_given;  // none: "productId is not a valid UUID"
    // Left empty in the refused rows, where it is not read.
    std::string canonical;
  } cases[] = {
      {"lower case", kId, kId, kId},
      {"upper case", "0B0D6A4E-8A39-4C43-9F3E-2D1C5B6A7E81", "0B0D6A4E-8A39-4C43-9F3E-2D1C5B6A7E81", kId},
      {"32 digits", "0b0d6a4e8a394c439f3e2d1c5b6a7e81", "0b0d6a4e8a394c439f3e2d1c5b6a7e81", kId},
      {"braces", std::string("{") + kId + "}", std::string("{") + kId + "}", kId},
      {"urn prefix", std::string("urn:uuid:") + kId, std::string("urn:uuid:") + kId, kId},
      {"version 0", "0b0d6a4e-8a39-0c43-1f3e-2d1c5b6a7e81", "0b0d6a4e-8a39-0c43-1f3e-2d1c5b6a7e81",
       "0b0d6a4e-8a39-0c43-1f3e-2d1c5b6a7e81"},
      {"upper-case urn prefix", std::string("URN:UUID:") + kId, std::nullopt, ""},
      {"31 digits", "0b0d6a4e8a394c439f3e2d1c5b6a7e8", std::nullopt, ""},
      {"blank", "  \t ", std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
      {"zero-width space around", "\u200b" + std::string(kId) + "\u200b", std::nullopt, ""},
      {"no-break space around", "\u00a0" + std::string(kId) + "\u00a0", kId, kId},
      {"ideographic space around", "\u3000" + std::string(kId) + "\u3000", kId, kId},
      {"line separator around", "\u2028" + std::string(kId) + " \n", kId, kId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto given = wh::id_as_given("productId", c.text);
    auto canonical = wh::id_canonical("productId", c.text);
    if (c.as_given) {
      // Both results are tested before either is dereferenced, and the two functions have to agree
      // on what counts as an identifier.
      ASSERT_TRUE(given && canonical);
      EXPECT_EQ(*given, *c.as_given);
      EXPECT_EQ(*canonical, c.canonical);
    } else {
      ASSERT_FALSE(given);
      ASSERT_FALSE(canonical);
      EXPECT_EQ(given.error().message, "productId is not a valid UUID");
      EXPECT_EQ(canonical.error().message, "productId is not a valid UUID");
    }
  }
}

// The result has two layers: the outer one says whether the text was refused, the inner one
// whether an identifier was given at all. The star removes only the outer layer, so absent and
// blank both succeed with nothing inside, while "x" is an error.
TEST(WarehouseIdentifiers, AnOptionalOneIsLeftOutWhenAbsentOrBlank) {
  EXPECT_EQ(*wh::optional_id_as_given("firmId", std::nullopt), std::nullopt);
  EXPECT_EQ(*wh::optional_id_as_given("firmId", std::string(" \u3000")), std::nullopt);
  EXPECT_EQ(*wh::optional_id_as_given("firmId", " " + std::string(kId)), std::optional<std::string>(kId));
  EXPECT_EQ(wh::optional_id_as_given("firmId", std::string("x")).error().message, "firmId is not a valid UUID");
}

// Length is taken after trimming and in code points. "  ab  " has six characters but only two
// after trimming, so it falls below the minimum of 3, while "a b" reaches it because inner blanks
// count. The 300 four-byte characters are 1200 bytes and still pass.
TEST(WarehouseLengths, CountCharactersOfTheTrimmedText) {
  struct Case {
    const char* label;
    std::string text;
    bool passes;
  } cases[] = {
      {"300 Cyrillic letters", repeat("д", 300), true},
      {"301 Cyrillic letters", repeat("д", 301), false},
      {"three letters", "abc", true},
      {"two letters inside blanks", "  ab  ", false},
      {"three letters inside blanks", "  abc \u00a0", true},
      {"inner white space counts", "a b", true},
      {"blank", "     ", false},
      {"300 four-byte characters", repeat("😀", 300), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto text = wh::text_of_length("reason", c.text, 3, 300);
    EXPECT_EQ(text.has_value(), c.passes);
    if (!c.passes) {
      // The bounds in the message are the 3 and 300 passed to the call above, and the field name
      // is its first argument.
      EXPECT_EQ(text.error().message, "reason must be 3-300 characters");
    }
  }
}

// Runs the same four inputs through three rules for an optional text. They differ on blank input:
// the first drops it, the second turns it into a JSON null, and the third refuses it with the
// message the caller supplies. All three trim real text, so "  Sofa 2 " becomes "Sofa 2".
TEST(WarehouseOptionalValues, LeftOutClearedAndRefused) {
  struct Case {
    const char* label;
    std::optional<std::string> value;
    std::optional<std::string> left_out;
    // An empty optional and an optional holding JSON null are different results here: absent input
    // gives the first and blank input the second, which keeps "not mentioned" apart from
    // "emptied".
    std::optional<json> cleared;
    std::optional<std::string> refused;  // none: refused with its text
  } cases[] = {
      {"absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, json(nullptr), std::nullopt},
      {"blank", " \u2003\t", std::nullopt, json(nullptr), std::nullopt},
      {"text with blanks around", "  Sofa 2 ", "Sofa 2", json("Sofa 2"), "Sofa 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(wh::left_out(c.value), c.left_out);
    EXPECT_EQ(wh::cleared(c.value), c.cleared);
    auto refused = wh::refused(c.value, "magazine is required");
    if (c.refused) {
      EXPECT_EQ(*refused, *c.refused);
    } else {
      EXPECT_EQ(refused.error().message, "magazine is required");
    }
  }
}

TEST(WarehouseMoney, TextsInBothDirections) { test::expect_money_texts(); }

}  // namespace
}  // namespace brovask
