// Who may report stock, set prices, firms, assortment and discount codes:
// signed out, a bad argument still answers its own text and a good call
// "not signed in"; without warehouse.manage, "permission denied". Nothing
// is stored either way.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "road_cases.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using test::kId;
using test::quoted;

struct Call {
  const char* command;
  std::string bad;
  // The exact text. The bad transfer breaks two rules, a blank magazine and the id "x", and must
  // answer for the magazine, which is checked first.
  std::string bad_answer;
  // Must pass each argument check, or the call would never get as far as the sign-in or permission
  // answer.
  std::string good;
};

// One command stands for each group. A profile with only a firmId is good, while a price config
// with no field is bad.
std::vector<Call> one_per_group() {
  const std::string product = quoted("productId", kId);
  return {
      {"wh_stock_damage_report", "{" + product + R"(,"description":"no"})", "description must be 3-300 characters",
       "{" + product + R"(,"description":"scratched"})"},
      {"wh_price_set", "{" + product + R"(,"price":1,"currency":"eur"})", "currency must be a 3-letter uppercase ISO code",
       "{" + product + R"(,"price":1,"currency":"EUR"})"},
      {"wh_price_config_set", "{}", "price.config.set: send at least one field", R"({"vatPct":20})"},
      {"wh_firm_price_profile_set", "{" + quoted("firmId", kId) + R"(,"doublingCount":5})", "doublingCount must be 0-4",
       "{" + quoted("firmId", kId) + "}"},
      {"wh_transfer_request", R"({"magazine":" ","productId":"x","qty":1})", "magazine is required",
       R"({"magazine":"shop-1",)" + product + R"(,"qty":1})"},
      {"wh_discount_code_create", R"({"code":"vip-10","kind":"percent","value":10})",
       "code must be 3-40 uppercase letters and digits", R"({"code":"vip10","kind":"percent","value":10})"},
  };
}

using Access = test::WarehouseRoad;

TEST_F(Access, SignedOutTheArgumentsAnswerFirst) {
  for (const auto& c : one_per_group()) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(call(c.command, c.bad), c.bad_answer);
    EXPECT_EQ(call(c.command, c.good), "not signed in");
  }
  expect_no_trace();
}

TEST_F(Access, WithoutWarehouseManageNothingIsSent) {
  // Neither a lesser right on warehouse nor the manage right on orders may stand in for
  // warehouse.manage.
  fx.sign_in({{"warehouse", {"view"}}, {"orders", {"manage"}}});
  for (const auto& c : one_per_group()) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(call(c.command, c.bad), c.bad_answer);
    EXPECT_EQ(call(c.command, c.good), "permission denied: warehouse.manage required");
  }
  // Comes after the loop, so it covers the bad and the good calls together.
  expect_no_trace();
}

}  // namespace
}  // namespace brovask
