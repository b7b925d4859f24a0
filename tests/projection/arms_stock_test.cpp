// Stock, transfer, assortment, discount-code and report facts.
#include "projection/arms_fixture.h"

namespace brovask::test {
namespace {

using O = ProjectionOutcome;
using Rows = std::vector<std::vector<std::string>>;

const Fact kP{"warehouse.product.created", J(R"({"productId":"P","name":"Sofa"})")};
const Fact kQ{"warehouse.product.created", J(R"({"productId":"Q","name":"Chair"})")};

Fact stock(std::string type, std::string_view data, std::string event_id = "ev-9") {
  return Fact{std::move(type), J(data), std::string(kAt), std::move(event_id)};
}

TEST(StockArms, MovementFacts) {
  run_cases({
      {"received for a product that is not held: a movement, no effect",
       {},
       stock("warehouse.stock.received", R"({"productId":"X","qty":3})"),
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_EQ(s.movements.at("ev-9:X"),
                   (StockMovementView{"ev-9:X", std::string(kAt), "X", 3, "receive", std::nullopt, "warehouse"}));
         EXPECT_EQ(c.rows("SELECT movement_id, qty, kind, source, destination FROM movements"),
                   (Rows{{"ev-9:X", "3", "receive", "NULL", "warehouse"}}));
       }},
      {"adjusted below zero",
       {kP, stock("warehouse.stock.received", R"({"productId":"P","qty":3})", "ev-1")},
       stock("inventory.stock.adjusted", R"({"productId":"P","delta":-5})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.products.at("P").qty, -2); }},
      {"a dispatch naming one product twice moves it once by the sum",
       {kP, kQ, stock("warehouse.stock.received", R"({"productId":"P","qty":10})", "ev-1")},
       stock("warehouse.stock.dispatched",
             R"({"transferId":"t1","magazine":"Sofia","lines":[{"productId":"P","qty":2},{"productId":"Q","qty":1},
                 {"productId":"P","qty":3},{"productId":"P","qty":"4"}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_EQ(s.products.at("P").qty, 5);
         EXPECT_EQ(s.products.at("Q").qty, -1);
         EXPECT_EQ(c.rows("SELECT movement_id, qty FROM movements WHERE movement_id LIKE 'ev-9:%' ORDER BY 1"),
                   (Rows{{"ev-9:P", "-5"}, {"ev-9:Q", "-1"}}));
         EXPECT_EQ(s.transfers.at("t1").status, "dispatched");
         EXPECT_EQ(s.transfers.at("t1").lines, (std::vector<TransferLine>{{"P", 2}, {"Q", 1}, {"P", 3}}));
       }},
      {"a dispatch of products that are not held touches no transfer",
       {{"warehouse.transfer.request", J(R"({"transferId":"t1","magazine":"Varna"})")}},
       stock("warehouse.stock.dispatched", R"({"transferId":"t1","lines":[{"productId":"X","qty":1}]})"),
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.transfers.at("t1").status, "requested"); }},
  });
}

TEST(StockArms, ReportsCodesAndReporting) {
  const Fact revoked{"warehouse.discount.code.revoked", J(R"({"codeId":"d1","reason":"leaked"})"),
                     "2026-03-02T00:00:00Z"};
  run_cases({
      {"resold with a money text",
       {kP},
       {"warehouse.stock.resold", J(R"({"productId":"P","buyer":"Bob","price":"120.50"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.products.at("P").resold_price, 120.5); }},
      {"a second revocation keeps the first",
       {{"warehouse.discount.code.created", J(R"({"codeId":"d1","code":"SPRING","value":"10"})")}, revoked},
       {"warehouse.discount.code.revoked", J(R"({"codeId":"d1","reason":"again"})"), "2026-03-09T00:00:00Z"},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(s.discount_codes.at("d1").revoked_at, "2026-03-02T00:00:00Z");
         EXPECT_EQ(s.discount_codes.at("d1").revoked_reason, "leaked");
       }},
      {"stock report without a quantity",
       {},
       {"reporting.stock.recorded", J(R"({"tenant":"T","productId":"P"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.report_stock.at("T:P"), 0); }},
      {"import history: staged then completed keeps its place",
       {{"warehouse.fabric.group.import.staged",
         J(R"({"importId":"g1","priceEur":"12.5","companies":[{"assigned":[1,2,3]},{"assigned":[4,5,6,7]},3],
               "unmatched":[1,2,3,4,5]})")},
        {"warehouse.fabric.group.import.staged", J(R"({"importId":"g0"})")}},
       {"warehouse.price.list.import.template.completed",
        J(R"({"importId":"g1","companies":[{"priced":10},{"priced":0},{"priced":-3}],"skippedRows":4})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         ASSERT_EQ(s.fabric_group_imports.size(), 2u);
         const FabricGroupImportView& g = s.fabric_group_imports[0];
         EXPECT_EQ(g.import_id, "g1");
         EXPECT_EQ(g.kind, "priceList");
         EXPECT_EQ(g.assigned_total, 10u);
         EXPECT_EQ(g.price_eur, std::nullopt);
         EXPECT_EQ(g.skipped, J(R"([{"fabrics":4,"producer":"skipped rows"}])"));
       }},
  });
}

}  // namespace
}  // namespace brovask::test
