#pragma once
// A page suite whose tests all run signed in as the harness's administrator:
// the first test signs in and waits for the start-up to finish; the others
// find the console as the previous test left it.
#include <string>

#include <gtest/gtest.h>

#include "support/page_suite.h"

namespace brovask::test {

template <class Suite>
class SignedInSuite : public PageSuite<Suite> {
 protected:
  using Base = PageSuite<Suite>;

  void SetUp() override {
    Base::SetUp();
    if (!Base::harness() || signed_in_) return;
    Base::page().sign_in("ana", "1234");
    signed_in_ = true;
    ASSERT_TRUE(Base::page().window().wait_until("document.body.dataset.ready === 'true'"))
        << Base::page().window().log();
  }

 private:
  static inline bool signed_in_ = false;
};

}  // namespace brovask::test
