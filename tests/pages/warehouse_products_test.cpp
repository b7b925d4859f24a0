// The products page in the real program, as a warehouse operator: each row
// action goes onto the stream as its command and the page redraws from the
// fact that answers it.
#include <string>

#include <gtest/gtest.h>

#include "warehouse_suite.h"

namespace brovask::test {
namespace {

class ProductsPage : public WarehouseSuite<ProductsPage> {};

TEST_F(ProductsPage, TheWarehouseOperatorGetsTheWarehouseBranchAndItsViews) {
  const json shown = eval(
      "['warehouse-branch', 'warehouse-toggle', 'nav-wh-products', 'nav-wh-categories', 'nav-wh-fabrics', "
      "'nav-wh-transfers', 'nav-wh-movements', 'nav-wh-count', 'nav-wh-report', 'nav-wh-codes', "
      "'warehouse-new-btn', 'nav-accounts'].map((id) => !document.getElementById(id).hidden)");
  EXPECT_EQ(shown, json::parse("[true, true, true, true, true, true, true, true, true, true, true, false]"));
  open_view("wh-products");
  EXPECT_EQ(eval("document.getElementById('warehouse-view').hidden"), false);
  EXPECT_EQ(eval("document.documentElement.lang"), "en");
}

}  // namespace
}  // namespace brovask::test
