#include "base/unicode.h"

#include <gtest/gtest.h>

namespace brovask {
namespace {

TEST(Unicode, ValidatesUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xD0\xB4\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // д € 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC0\xAF", false},                             // overlong "/"
      {"\xE0\x80\xAF", false},                         // overlong
      {"\xED\xA0\x80", false},                         // surrogate U+D800
      {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
      {"\xE2\x82", false},                             // cut short
      {"\x80", false},                                 // lone continuation
      {"a\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Unicode, LossyDecodingReplacesEachMaximalBadSubsequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ok \xD0\xB4", "ok \xD0\xB4"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82" "x", r + "x"},               // a cut-short sequence is one replacement
      {"\xF0\x9F\x98", r},                     // also at the end
      {"\xC0\xAF", r + r},                     // C0 is never a lead byte
      {"\xED\xA0\x80", r + r + r},             // a surrogate: each byte
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(Unicode, TrimsTheWhiteSpaceProperty) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  abc\t\n", "abc"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},               // NBSP, ideographic space
      {"\xE2\x80\xA8\xC2\x85 a b \xE2\x80\x8A", "a b"},   // LS, NEL, hair space
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},           // zero-width space is not White_Space
      {"\x0B\x0C\r", ""},
      {"", ""},
      {"\xD0\xB4", "\xD0\xB4"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
}

TEST(Unicode, CountsAndCutsByScalarValues) {
  const std::string text = "a\xD0\xB4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a д € 😀
  EXPECT_EQ(scalar_count(text), 4u);
  EXPECT_EQ(scalar_count(""), 0u);
  EXPECT_EQ(cut_to_scalars(text, 0), "");
  EXPECT_EQ(cut_to_scalars(text, 2), "a\xD0\xB4");
  EXPECT_EQ(cut_to_scalars(text, 3), "a\xD0\xB4\xE2\x82\xAC");
  EXPECT_EQ(cut_to_scalars(text, 4), text);
  EXPECT_EQ(cut_to_scalars(text, 99), text);
}

}  // namespace
}  // namespace brovask
