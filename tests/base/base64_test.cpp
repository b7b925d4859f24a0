/*
 * Checks the base64 encoder and the strict decoder against each other and against fixed texts. The
 * decoder accepts only the one text the encoder would produce, and its fault-reporting form names
 * the first fault with its offset. Short cases pin down each rule; long ones show that offsets
 * stay exact far into a text.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace brovask {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // The last vector reaches both symbols outside letters and digits: bytes 00 FF FE split into 0,
  // 15, 63 and 62, giving "AP/+". Its length is passed because the first byte is zero.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\xFE", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, RefusesAllButTheCanonicalForm) {
  for (const char* text : {"Zg", "Zg=", "Zm9", "Zh==", "Zm9=", "Zm8=Zm8=", "Z===", "Zg==\n", " Zg==", "Zm-v",
                           "Zm_v", "data:image/png;base64,AAAA", "Zm 9v"})
    EXPECT_FALSE(base64_decode(text)) << text;
}

TEST(Base64, NamesTheFirstFault) {
  // In "Zh==" the symbol h is 33, binary 100001, but one output byte uses only its top two bits;
  // the low four must be zero, as in g (32).
  const std::pair<const char*, const char*> cases[] = {
      {"Zm$v", "invalid symbol '$' (0x24) at offset 2"},
      {"Zg==\n", "invalid symbol (0x0A) at offset 4"},
      {" Zg==", "invalid symbol ' ' (0x20) at offset 0"},
      {"Zm9", "invalid length 3 (not a multiple of 4)"},
      {"Zg=", "invalid length 3 (not a multiple of 4)"},
      {"Zh==", "invalid last symbol 'h' at offset 1"},
      {"Zm9=", "invalid last symbol '9' at offset 2"},
      {"Z===", "invalid padding at offset 1"},
      {"Zm8=Zm8=", "invalid padding at offset 3"},
      {"Zm=v", "invalid padding at offset 2"},
  };
  for (const auto& [text, fault] : cases) {
    auto bytes = base64_decode_with_fault(text);
    ASSERT_FALSE(bytes) << text;
    EXPECT_EQ(bytes.error().message, fault) << text;
  }
  EXPECT_EQ(base64_decode_with_fault("Zm9vYmE="), "fooba");
}

TEST(Base64, LongTextsDecodeWholeAndNameTheirFaultsWhereTheyStand) {
  // Every length up to a few groups, every byte value, every padding.
  std::string bytes;
  // Because 37 is odd, 256 consecutive steps visit each byte value once, and 300 steps cover them
  // all.
  for (int n = 0; n < 300; ++n) {
    ASSERT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
    bytes.push_back(static_cast<char>((n * 37 + 11) & 0xFF));
  }
  const std::string text = base64_encode(std::string(3000, '\x5A'));  // 4,000 symbols
  // 3000 bytes fill 1000 groups without padding, so the '=' at 2002 stands in the middle of the
  // data.
  const std::pair<std::size_t, char> faults[] = {{0, '$'}, {1001, '-'}, {2002, '='}, {3999, '*'}};
  const char* expected[] = {"invalid symbol '$' (0x24) at offset 0", "invalid symbol '-' (0x2D) at offset 1001",
                            "invalid padding at offset 2002", "invalid symbol '*' (0x2A) at offset 3999"};
  for (std::size_t k = 0; k < std::size(faults); ++k) {
    std::string bad = text;
    bad[faults[k].first] = faults[k].second;
    auto decoded = base64_decode_with_fault(bad);
    ASSERT_FALSE(decoded) << expected[k];
    EXPECT_EQ(decoded.error().message, expected[k]);
  }
  // Bits left over in a long text's last group.
  EXPECT_EQ(base64_decode_with_fault(text.substr(0, 3996) + "Zh==").error().message,
            "invalid last symbol 'h' at offset 3997");
}

}  // namespace
}  // namespace brovask
