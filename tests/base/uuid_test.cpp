/*
 * Checks that UUID text is read strictly and written in one form. The parsing table sends every
 * accepted spelling back through to_string and expects the lowercase hyphenated text, and the
 * second test feeds freshly made ids through the same parser.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace brovask {
namespace {

TEST(Uuid, ParsesTheFourTextForms) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  struct Case {
    std::string text;
    bool ok;
  };
  // The refused rows mark the limits: the urn prefix is case-sensitive, braces need the hyphenated
  // form, a closing brace must match, and neither a trailing space nor a sign in place of a digit
  // is tolerated.
  const Case cases[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"", false},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"{67e5504410b1426f9247bb680e5fe0c8}", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8 ", false},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", false},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8)", false},
      {"+7e55044-10b1-426f-9247-bb680e5fe0c8", false},
  };
  for (const auto& c : cases) {
    auto u = Uuid::parse(c.text);
    EXPECT_EQ(u.has_value(), c.ok) << c.text;
    // A row wrongly accepted or refused has already failed above; this guard keeps an empty result
    // from being dereferenced.
    if (u && c.ok) {
      EXPECT_EQ(u->to_string(), canonical) << c.text;
    }
  }
  // Any version and variant parses, the nil UUID included.
  EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000")->version(), 0);
  EXPECT_TRUE(Uuid::parse("ffffffff-ffff-ffff-ffff-ffffffffffff"));
}

TEST(Uuid, FreshIdsAreVersion4WithTheStandardVariantAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto text = new_uuid_text();
    ASSERT_TRUE(text) << text.error().message;
    ASSERT_EQ(text->size(), 36u);
    // Index 14 opens the third group (8+1+4+1) and holds the version. Index 19 opens the fourth,
    // whose top two bits are 10, hence 8, 9, a or b.
    EXPECT_EQ((*text)[14], '4');
    EXPECT_NE(std::string("89ab").find((*text)[19]), std::string::npos) << *text;
    EXPECT_EQ(text->find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(Uuid::parse(*text)->to_string(), *text);
    seen.insert(*text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace brovask
