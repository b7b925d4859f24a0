#pragma once
// The process locale that the window sets from a Bulgarian user's
// environment, with a decimal comma, for tests of texts that must not
// follow it.
#include <clocale>
#include <cstdio>

#include <gtest/gtest.h>

namespace brovask::test {

// Sets it, checking that it is there and writes a decimal comma.
inline void enter_bulgarian_locale() {
  ASSERT_NE(std::setlocale(LC_ALL, "bg_BG.UTF-8"), nullptr)
      << "the locale bg_BG.UTF-8 is missing (scripts/install-deps makes it)";
  char written[16];
  std::snprintf(written, sizeof written, "%.2f", 12.5);
  ASSERT_STREQ(written, "12,50") << "the locale does not write a decimal comma";
}

inline void leave_bulgarian_locale() { std::setlocale(LC_ALL, "C"); }

class BulgarianLocale : public ::testing::Test {
 protected:
  void SetUp() override { enter_bulgarian_locale(); }
  void TearDown() override { leave_bulgarian_locale(); }
};

}  // namespace brovask::test
