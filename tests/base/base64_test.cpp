#include "base/base64.h"

#include <gtest/gtest.h>

namespace brovask {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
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

}  // namespace
}  // namespace brovask
