#pragma once
// A page suite whose tests all run signed in as the harness's administrator,
// or as the user that the suite's own credentials() names: the first test
// signs in and waits for the start-up to finish; the others find the console
// as the previous test left it.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/page_suite.h"

namespace brovask::test {

template <class Suite>
class SignedInSuite : public PageSuite<Suite> {
 protected:
  using Base = PageSuite<Suite>;

  // User name and PIN of the operator the suite signs in as; a suite that
  // signs in as another user declares its own, public.
  static std::pair<std::string, std::string> credentials() { return {"ana", "1234"}; }

  void SetUp() override {
    Base::SetUp();
    if (!Base::harness() || signed_in_) return;
    const auto [username, pin] = Suite::credentials();
    Base::page().sign_in(username, pin);
    signed_in_ = true;
    ASSERT_TRUE(Base::page().window().wait_until("document.body.dataset.ready === 'true'"))
        << Base::page().window().log();
  }

 private:
  static inline bool signed_in_ = false;
};

}  // namespace brovask::test
