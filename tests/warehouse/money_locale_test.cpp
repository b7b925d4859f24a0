// The amounts of stock reports, prices, the price configuration, discount
// codes and a product's pricing under the process locale that the window
// sets from the user's environment (here Bulgarian, with a decimal comma):
// the same texts as in the C locale.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulgarian_locale.h"
#include "road_cases.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using test::kId;
using test::quoted;
using test::RoadCase;

// The base constructors load the topology and sign in before SetUp runs, so it is the commands
// themselves that work under the Bulgarian locale.
class BulgarianMoney : public test::ManagerRoad {
 protected:
  void SetUp() override { test::enter_bulgarian_locale(); }
  // The locale belongs to the whole process, so without this step the tests that run afterwards in
  // the same process would still meet the decimal comma.
  void TearDown() override { test::leave_bulgarian_locale(); }
};

TEST_F(BulgarianMoney, AmountsKeepTheirTexts) {
  const std::string product = quoted("productId", kId);
  // Both pieces are left open: `fabric` has no braces so that a row can add priceEur, and
  // `fabric_data` stops before the price, which the row adds as text together with the closing
  // brace.
  const std::string fabric = quoted("firmId", kId) + R"(,"fabricId":"7c9e6679-7425-40de-944b-e07fc1f90ae7","group":"I")";
  const std::string fabric_data =
      R"({"fabricId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)" + quoted("firmId", kId) + R"(,"group":"I","priceEur":)";
  // No double is exactly 2.675 and the nearest one lies just below it, hence 2.67. 0.125 is exact,
  // a true tie: as a transportValue it goes to the even 0.12, as a discount amount up to 0.13, so
  // the two cannot share one rounding.
  std::vector<RoadCase> cases = {
      {"resale 0.004", "wh_stock_resale_report", "{" + product + R"(,"price":0.004})",
       R"({"price":"0.00",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"resale 19.999", "wh_stock_resale_report", "{" + product + R"(,"price":19.999})",
       R"({"price":"20.00",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"resale 9999999999.99", "wh_stock_resale_report", "{" + product + R"(,"price":9999999999.99})",
       R"({"price":"9999999999.99",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"priceEur 2.675", "wh_producer_fabric_price_set", "{" + fabric + R"(,"priceEur":2.675})", fabric_data + R"("2.67"})"},
      {"priceEur 100000", "wh_producer_fabric_price_set", "{" + fabric + R"(,"priceEur":100000})",
       fabric_data + R"("100000.00"})"},
      {"transportValue 0.125", "wh_price_config_set", R"({"transportValue":0.125,"markupPct":12.5})",
       R"({"markupPct":12.5,"transportValue":"0.12"})"},
      {"amount 0.125", "wh_discount_code_create", R"({"code":"VIP10","kind":"amount","value":0.125})",
       R"({"code":"VIP10","codeId":"NEW","type":"amount","value":"0.13"})", "codeId"},
      {"amount 99999999", "wh_discount_code_create", R"({"code":"VIP10","kind":"amount","value":99999999})",
       R"({"code":"VIP10","codeId":"NEW","type":"amount","value":"99999999.00"})", "codeId"},
      {"a product patch's pricing", "wh_product_patch",
       "{" + product + R"(,"pricing":{"transportValue":0.125,"markupPct":12.5}})",
       R"({"markupPct":12.5,)" + product + R"(,"transportValue":"0.12"})"},
  };
  expect_outcomes(cases);
}

}  // namespace
}  // namespace brovask
