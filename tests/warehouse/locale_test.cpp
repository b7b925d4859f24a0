// Under the process locale that the window sets from the user's environment
// (here Bulgarian, with a decimal comma) amounts are read and written as in
// the C locale.
#include <string>

#include <gtest/gtest.h>

#include "bulgarian_locale.h"
#include "config/topology.h"
#include "outbox_fixture.h"
#include "warehouse_cases.h"
#include "warehouse_test_call.h"

namespace brovask {
namespace {

using test::BulgarianLocale;

TEST_F(BulgarianLocale, MoneyTextsStayTheSame) { test::expect_money_texts(); }

TEST_F(BulgarianLocale, APatchKeepsItsAmounts) {
  test::OutboxFixture fx;
  auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
  ASSERT_TRUE(topology);
  fx.state().topology = std::move(*topology);
  fx.sign_in({{"warehouse", {"manage"}}});
  const std::string id = "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81";
  auto answer = test::page_call(fx.handle(), "wh_product_patch",
                                R"({"productId":")" + id + R"(","pricing":{"transportValue":0.125,"markupPct":12.5}})");
  ASSERT_TRUE(answer) << answer.error().message;
  auto rows = fx.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(rows[0].payload)["data"].dump(),
            R"({"markupPct":12.5,"productId":")" + id + R"(","transportValue":"0.12"})");
}

}  // namespace
}  // namespace brovask
