#pragma once
// A test suite of pages that share one PageHarness: the program and its
// WebDriver session start with the suite's first test and end with its last.
//
//   class StartPage : public test::PageSuite<StartPage> {};
//   TEST_F(StartPage, ...) { page().sign_in("ana", "1234"); ... }
//
// A suite that wants other options defines `static PageHarnessOptions options()`.
// Register it with bd_test(... WHOLE).
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/page_harness.h"

namespace brovask::test {

template <class Suite>
class PageSuite : public ::testing::Test {
 public:
  static PageHarnessOptions options() { return {}; }

 protected:
  static void TearDownTestSuite() {
    harness_.reset();
    failure_.clear();
  }

  void SetUp() override {
    if (!harness_ && failure_.empty()) {
      try {
        harness_ = std::make_unique<PageHarness>(Suite::options());
      } catch (const std::exception& e) {
        failure_ = e.what();
      }
    }
    if (!harness_) GTEST_FAIL() << "the page harness did not start: " << failure_;
  }

  void TearDown() override {
    if (!HasFailure() || !harness_) return;
    const std::string log = harness_->window().log();
    std::cerr << "the program's log, last lines:\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0) << '\n';
  }

  static PageHarness& page() { return *harness_; }
  // Null while the harness could not start.
  static PageHarness* harness() { return harness_.get(); }

 private:
  static inline std::unique_ptr<PageHarness> harness_;
  static inline std::string failure_;
};

}  // namespace brovask::test
