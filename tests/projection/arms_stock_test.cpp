// Stock, transfer, assortment, discount-code and report facts.
#include <limits>
#include <tuple>

#include "projection/arms_fixture.h"

namespace brovask::test {
namespace {

using O = ProjectionOutcome;
using Rows = std::vector<std::vector<std::string>>;

// Neither product is given a quantity, so both start at 0 and the expected figures below are plain
// sums of the movements.
const Fact kP{"warehouse.product.created", J(R"({"productId":"P","name":"Sofa"})")};
const Fact kQ{"warehouse.product.created", J(R"({"productId":"Q","name":"Chair"})")};

// The fact under test keeps the default event id, and setup facts pass another one. Movements are
// keyed as event id, colon, product id, so a setup receipt of P under the same id would share the
// key ev-9:P with the movement being checked.
Fact stock(std::string type, std::string_view data, std::string event_id = "ev-9") {
  return Fact{std::move(type), J(data), std::string(kAt), std::move(event_id)};
}

// Each case gives its name, the facts applied beforehand, the fact under test, the outcome
// expected of that fact, and a check that sees both the model in memory and the tables.
TEST(StockArms, MovementFacts) {
  run_cases({
      {"received for a product that is not held: a movement, no effect",
       {},
       stock("warehouse.stock.received", R"({"productId":"X","qty":3})"),
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache& c) {
         // Skipped does not mean that nothing was written: the movement is recorded although there
         // is no product to move. The source is absent and the destination is the warehouse.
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
         // The lines for P add up to 2 + 3 = 5, so 10 becomes 5. The fourth line has its quantity
         // as text and does not count. Q goes from 0 to -1, as stock has no floor at 0.
         EXPECT_EQ(s.products.at("P").qty, 5);
         EXPECT_EQ(s.products.at("Q").qty, -1);
         // Two lines for P make one movement, since the key has no part that could tell them
         // apart. The filter leaves out the setup receipt ev-1:P.
         EXPECT_EQ(c.rows("SELECT movement_id, qty FROM movements WHERE movement_id LIKE 'ev-9:%' ORDER BY 1"),
                   (Rows{{"ev-9:P", "-5"}, {"ev-9:Q", "-1"}}));
         EXPECT_EQ(s.transfers.at("t1").status, "dispatched");
         // The transfer keeps the usable lines as they were given: P appears twice, unsummed, and
         // only the line with the text quantity is dropped.
         EXPECT_EQ(s.transfers.at("t1").lines, (std::vector<TransferLine>{{"P", 2}, {"Q", 1}, {"P", 3}}));
       }},
      {"received with a quantity that is not an integer: the product is written, unmoved",
       {kP},
       stock("warehouse.stock.received", R"({"productId":"P","qty":2.5})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // 2.5 is not rounded or cut to 2; it counts as no quantity. The fact is still applied and
         // leaves a movement of 0.
         EXPECT_EQ(s.products.at("P").qty, 0);
         EXPECT_EQ(c.rows("SELECT movement_id, qty, kind FROM movements"), (Rows{{"ev-9:P", "0", "receive"}}));
       }},
      {"received for the empty product id",
       {kP},
       stock("warehouse.stock.received", R"({"productId":"","qty":1})"),
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) {
         // An empty id is still a text, so it forms the key "ev-9:" and a movement is recorded,
         // while no product matches it.
         EXPECT_TRUE(s.movements.contains("ev-9:"));
         EXPECT_EQ(s.products.at("P").qty, 0);
       }},
      {"adjustments without a delta move by nothing",
       {kP, stock("warehouse.stock.received", R"({"productId":"P","qty":3})", "ev-1")},
       stock("inventory.stock.adjusted", R"({"productId":"P","delta":"2"})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // A delta given as the text "2" is not converted, so the stock stays at 3, and the
         // movement records 0.
         EXPECT_EQ(s.products.at("P").qty, 3);
         // An adjustment goes neither from nor to a place, so both ends are absent in memory and
         // NULL in the table.
         EXPECT_EQ(s.movements.at("ev-9:P"),
                   (StockMovementView{"ev-9:P", std::string(kAt), "P", 0, "adjust", std::nullopt, std::nullopt}));
         EXPECT_EQ(c.rows("SELECT source, destination FROM movements WHERE movement_id = 'ev-9:P'"),
                   (Rows{{"NULL", "NULL"}}));
       }},
      {"neither a text product id nor a usable line",
       {kP},
       stock("warehouse.stock.adjusted",
             R"({"productId":5,"delta":1,"lines":[{"productId":"P"},{"productId":"P","qty":1.5},{"qty":1},"P"]})"),
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache& c) {
         // Each part fails for its own reason: a numeric product id, a line without a quantity,
         // one with 1.5, one without a product, and one that is not an object. With no product
         // left to name, not even a movement is recorded, unlike the empty id above.
         EXPECT_TRUE(s.movements.empty());
         EXPECT_EQ(c.one("SELECT count(*) FROM movements"), "0");
       }},
      {"lines move each product by the fact's delta when the kind reads a key",
       {kP, kQ},
       stock("warehouse.stock.adjusted", R"({"delta":-2,"lines":[{"productId":"P","qty":9},{"productId":"Q","qty":1}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The lines only say which products move. Their quantities 9 and 1 are ignored and the
         // delta of -2 applies to each product in full; it is not shared out.
         EXPECT_EQ(s.products.at("P").qty, -2);
         EXPECT_EQ(s.products.at("Q").qty, -2);
       }},
      {"a receipt comes from the warehouse and leaves its transfer alone",
       {kP, {"warehouse.transfer.request", J(R"({"transferId":"t1","magazine":"Varna"})")}},
       stock("inventory.stock.receipt",
             R"({"transferId":"t1","magazine":"Sofia","lines":[{"productId":"P","qty":4},{"productId":"P","qty":1}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // A receipt adds the sum of the lines, 4 + 1 = 5, under a single movement.
         EXPECT_EQ(s.products.at("P").qty, 5);
         // The ends are the reverse of a received fact: the warehouse is the source here and the
         // destination is absent, even though the fact names a magazine.
         EXPECT_EQ(s.movements.at("ev-9:P"),
                   (StockMovementView{"ev-9:P", std::string(kAt), "P", 5, "receipt", "warehouse", std::nullopt}));
         // Neither the magazine nor the lines of the receipt reach the transfer, which still shows
         // what the request gave it. Its empty list is stored as the text [] and not as NULL.
         EXPECT_EQ(s.transfers.at("t1"), (TransferView{"t1", "Varna", "requested", {}}));
         EXPECT_EQ(c.rows("SELECT status, lines FROM transfers"), (Rows{{"requested", "[]"}}));
       }},
      {"a dispatch names its own product: only that one moves, by its lines",
       {kP, kQ},
       stock("warehouse.stock.dispatched",
             R"({"productId":"P","transferId":"t1","magazine":"","lines":[{"productId":"Q","qty":1},{"productId":"P","qty":2}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The product id of the fact narrows the lines to its own: P moves by 2, and the line for
         // Q moves nothing.
         EXPECT_EQ(s.products.at("P").qty, -2);
         EXPECT_EQ(s.products.at("Q").qty, 0);
         EXPECT_EQ(c.rows("SELECT movement_id, qty, source, destination FROM movements"),
                   (Rows{{"ev-9:P", "-2", "warehouse", ""}}));  // an empty magazine is a destination
         // The narrowing applies to stock only. The transfer still takes both lines, including the
         // one for Q.
         EXPECT_EQ(s.transfers.at("t1"), (TransferView{"t1", "", "dispatched", {{"Q", 1}, {"P", 2}}}));
       }},
      {"a dispatch of products that are not held touches no transfer",
       {{"warehouse.transfer.request", J(R"({"transferId":"t1","magazine":"Varna"})")}},
       stock("warehouse.stock.dispatched", R"({"transferId":"t1","lines":[{"productId":"X","qty":1}]})"),
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.transfers.at("t1").status, "requested"); }},
      {"a dispatch to a magazine that is not a text has no destination",
       {kP},
       stock("warehouse.stock.dispatched", R"({"transferId":"t2","magazine":7,"lines":[{"productId":"P","qty":1}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // A magazine that is not a text differs from an empty one: the movement gets no
         // destination here, where the empty text above was kept as one. The transfer shows an
         // empty text in this case as well.
         EXPECT_EQ(s.movements.at("ev-9:P").destination, std::nullopt);
         EXPECT_EQ(s.transfers.at("t2").magazine, "");
       }},
  });
}

// Sums and negations wrap around; an integer beyond the signed range is no
// quantity at all.
TEST(StockArms, QuantitiesWrapAround) {
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  // Builds a check for one expected quantity, in the model and in the table. The inner lambda must
  // copy want, because it runs after this call has returned and a reference would dangle.
  auto qty_is = [](std::int64_t want) {
    return [want](const ProjectionStore& s, ArmsCache& c) {
      EXPECT_EQ(s.products.at("P").qty, want);
      EXPECT_EQ(c.one("SELECT qty FROM products WHERE product_id = 'P'"), std::to_string(want));
    };
  };
  // A starting stock of 1 is what makes the largest quantity overflow in the first case: 1 + (2^63
  // - 1) wraps to -2^63.
  const Fact one = stock("warehouse.stock.received", R"({"productId":"P","qty":1})", "ev-1");
  // The second case goes the other way: -2^63 - 1 wraps to the largest value. In the last case the
  // lines add up to (2^63 - 1) + 1 = -2^63, and negating that gives the same number again.
  run_cases({
      {"past the largest quantity", {kP, one},
       stock("warehouse.stock.received", R"({"productId":"P","qty":9223372036854775807})"), O::Applied,
       qty_is(lowest)},
      {"below the smallest quantity", {kP, stock("inventory.stock.adjusted", R"({"productId":"P","delta":-9223372036854775808})", "ev-1")},
       stock("warehouse.stock.adjusted", R"({"productId":"P","delta":-1})"), O::Applied,
       qty_is(std::numeric_limits<std::int64_t>::max())},
      {"an integer above the signed range moves nothing", {kP, one},
       stock("warehouse.stock.received", R"({"productId":"P","qty":9223372036854775808})"), O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The number is 2^63, one above the largest signed value. If it were cast it would become
         // the lowest quantity; instead it counts as none, so the stock stays at 1 and the
         // movement is 0.
         EXPECT_EQ(s.products.at("P").qty, 1);
         EXPECT_EQ(s.movements.at("ev-9:P").qty, 0);
       }},
      {"dispatching the smallest quantity negates to itself", {kP},
       stock("warehouse.stock.dispatched", R"({"transferId":"t1","lines":[{"productId":"P","qty":-9223372036854775808}]})"),
       O::Applied,
       [lowest](const ProjectionStore& s, ArmsCache& c) {
         // The lowest value has no positive counterpart in 64 bits, so negating it gives it back.
         // A dispatch then moves 0 to the lowest quantity, and the movement shows the same figure.
         EXPECT_EQ(s.products.at("P").qty, lowest);
         EXPECT_EQ(c.one("SELECT qty FROM movements"), std::to_string(lowest));
       }},
      {"the lines' sum wraps before it is negated", {kP},
       stock("warehouse.stock.dispatched",
             R"({"transferId":"t1","lines":[{"productId":"P","qty":9223372036854775807},{"productId":"P","qty":1}]})"),
       O::Applied, qty_is(lowest)},
  });
}

TEST(StockArms, AFailedMovementWriteUndoesTheWholeDispatch) {
  ArmsCache c;
  c.apply_all({kP, stock("warehouse.stock.received", R"({"productId":"P","qty":10})", "ev-1"),
               {"warehouse.transfer.request", J(R"({"transferId":"t1","magazine":"Varna"})")}});
  // This has to follow the setup, because the setup's own receipt writes a movement and would be
  // refused too.
  c.refuse_writes("movements");
  // The result is needed here, so the fact goes through project, whose return value tests false on
  // failure.
  auto r = c.project(stock("warehouse.stock.dispatched", R"({"transferId":"t1","lines":[{"productId":"P","qty":4}]})"));
  // Fatal on purpose: if the dispatch went through, the values below would say nothing about
  // undoing it.
  ASSERT_FALSE(r);
  // The stock is still 10, not 10 - 4 = 6, and the transfer is not marked dispatched. Memory has
  // to be undone along with the tables, or the model would run ahead of the file.
  EXPECT_EQ(c.store.products.at("P").qty, 10);
  EXPECT_EQ(c.store.transfers.at("t1").status, "requested");
  EXPECT_EQ(c.one("SELECT qty FROM products"), "10");
  // The checks above cover only the product and the transfer; this one compares the model with
  // what the file gives back.
  expect_round_trip(c, "after the failed dispatch");
}

TEST(StockArms, ProductReports) {
  // Setup facts give no time of their own, so finding this value in a field shows that it came
  // from the report under test and not from the clock.
  const std::string later = "2026-03-05T08:00:00Z";
  auto report = [&](std::string type, std::string_view data) {
    return Fact{std::move(type), J(data), later, "ev-9"};
  };
  run_cases({
      {"damaged without reportedBy drops the former reporter",
       {kP, {"warehouse.stock.damaged", J(R"({"productId":"P","reportedBy":"Ana","description":"scratch"})")}},
       report("warehouse.stock.damaged", R"({"productId":"P","description":7})"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache& c) {
         const ProductView& p = s.products.at("P");
         // A report replaces the former one as a whole. The missing reporter and the description
         // that is a number both become absent, and the earlier values do not survive beside the
         // new time.
         EXPECT_EQ(p.damaged_at, later);
         EXPECT_EQ(p.damaged_by, std::nullopt);
         EXPECT_EQ(p.damaged_description, std::nullopt);
         EXPECT_EQ(c.rows("SELECT damaged_at, damaged_by, damaged_description FROM products"),
                   (Rows{{later, "NULL", "NULL"}}));
       }},
      {"returned",
       {kP},
       report("warehouse.stock.returned", R"({"productId":"P","returnedBy":"Bob","reason":"size"})"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         const ProductView& p = s.products.at("P");
         // std::tie can take the literals because a string literal is an lvalue. An absent field
         // equals no text, so the one comparison also proves that each field is set.
         EXPECT_EQ(std::tie(p.returned_at, p.returned_by, p.returned_reason),
                   std::tie(later, "Bob", "size"));
       }},
      {"marked stale",
       {kP},
       report("warehouse.stock.stale.marked", R"({"productId":"P","reportedBy":"Eva","reason":"old"})"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         const ProductView& p = s.products.at("P");
         // The person is read from reportedBy here, where a return reads returnedBy.
         EXPECT_EQ(std::tie(p.staled_at, p.staled_by, p.staled_reason), std::tie(later, "Eva", "old"));
       }},
      {"reoffered",
       {kP},
       report("warehouse.stock.reoffered", R"({"productId":"P","outcome":"sold","note":""})"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         const ProductView& p = s.products.at("P");
         // An empty note in the fact comes back as an empty text.
         EXPECT_EQ(std::tie(p.reoffered_at, p.reoffer_outcome, p.reoffer_note), std::tie(later, "sold", ""));
       }},
      {"resold at a price that is no number",
       {kP, {"warehouse.stock.resold", J(R"({"productId":"P","buyer":"Bob","price":80})")}},
       report("warehouse.stock.resold", R"({"productId":"P","buyer":3,"price":"eighty"})"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache& c) {
         const ProductView& p = s.products.at("P");
         // The sale counts although neither detail can be read: the time is set, and the former
         // buyer and the price of 80 are cleared, not kept.
         EXPECT_EQ(p.resold_at, later);
         EXPECT_EQ(p.resold_buyer, std::nullopt);
         EXPECT_EQ(p.resold_price, std::nullopt);
         EXPECT_EQ(c.rows("SELECT resold_buyer, resold_price FROM products"), (Rows{{"NULL", "NULL"}}));
       }},
      {"a report on a product that is not held",
       {kP},
       report("warehouse.stock.returned", R"({"productId":"X","returnedBy":"Bob"})"),
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_FALSE(s.products.contains("X")); }},
  });
}

TEST(StockArms, Transfers) {
  // No case but the last holds product P, so a transfer can list products the model does not have.
  // That case also shows that a dispatched transfer goes back to requested when it is asked for
  // again.
  const Fact varna{"warehouse.transfer.request",
                   J(R"({"transferId":"t1","magazine":"Varna","lines":[{"productId":"P","qty":3}]})")};
  run_cases({
      {"insufficient stock for a transfer that is not held",
       {},
       stock("warehouse.stock.insufficient",
             R"({"transferId":"t9","lines":[{"productId":"P","qty":2},{"productId":"Q"},{"productId":"R","qty":-1}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The transfer is created by this fact, with an empty magazine as none was given. Q has
         // no quantity and is dropped, while R stays with -1, since a negative quantity is still
         // an integer.
         EXPECT_EQ(s.transfers.at("t9"), (TransferView{"t9", "", "insufficient", {{"P", 2}, {"R", -1}}}));
         EXPECT_EQ(c.rows("SELECT transfer_id, magazine, status FROM transfers"), (Rows{{"t9", "", "insufficient"}}));
         // The column holds pairs of product and quantity as JSON. Parsing it before comparing
         // makes spacing irrelevant.
         EXPECT_EQ(J(c.one("SELECT lines FROM transfers")), J(R"([["P",2],["R",-1]])"));
       }},
      {"rejected without a usable line keeps the lines",
       {varna},
       stock("warehouse.transfer.rejected", R"({"transferId":"t1","reason":"no truck","lines":[{"qty":1}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The only line lacks a product, so it cannot replace the stored list, and the missing
         // magazine leaves the old one in place. Only the status changes.
         EXPECT_EQ(s.transfers.at("t1"), (TransferView{"t1", "Varna", "rejected", {{"P", 3}}}));
       }},
      {"an empty magazine keeps the stored one, a new one replaces it",
       {varna, stock("warehouse.transfer.request", R"({"transferId":"t1","magazine":""})", "ev-2")},
       stock("warehouse.stock.insufficient", R"({"transferId":"t1","magazine":"Ruse","lines":[{"productId":"Q","qty":1}]})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // One usable line is enough to replace the whole list: Q stands alone and is not added to
         // P.
         EXPECT_EQ(s.transfers.at("t1"), (TransferView{"t1", "Ruse", "insufficient", {{"Q", 1}}}));
       }},
      {"a request without a transfer id",
       {},
       stock("warehouse.transfer.request", R"({"magazine":"Varna"})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // Without an id nothing is stored, and yet the outcome is Applied. Discount codes and
         // reports answer Skipped to the same lack.
         EXPECT_TRUE(s.transfers.empty());
         EXPECT_EQ(c.one("SELECT count(*) FROM transfers"), "0");
       }},
      {"a dispatched transfer can be requested again",
       {kP, varna, stock("warehouse.stock.dispatched", R"({"transferId":"t1","lines":[{"productId":"P","qty":3}]})", "ev-2")},
       stock("warehouse.transfer.request", R"({"transferId":"t1"})"),
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.transfers.at("t1").status, "requested"); }},
  });
}

TEST(StockArms, Assortment) {
  // On a product without a price this sets the price and the magazine price to 10 and the currency
  // to EUR, which is the starting point for the cases that use it.
  const Fact priced_10{"warehouse.assortment.assigned", J(R"({"productId":"P","price":10,"currency":"EUR"})")};
  // Bundles copies of the three fields, so that each case states all of them and a change to the
  // wrong one shows up.
  auto prices = [](const ProjectionStore& s) {
    const ProductView& p = s.products.at("P");
    return std::tuple{p.price, p.magazine_price, p.currency};
  };
  run_cases({
      {"a money text on an unpriced product sets both prices and the currency",
       {kP},
       {"warehouse.assortment.assigned", J(R"({"productId":"P","magazine":"Varna","price":"12.50","currency":"BGN"})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache& c) {
         // The text "12.50" is read as the number 12.5. A product counts as unpriced while its
         // price is 0.
         EXPECT_EQ(prices(s), (std::tuple{12.5, OptNumber(12.5), std::string("BGN")}));
         EXPECT_EQ(c.rows("SELECT price, magazine_price, currency FROM products"), (Rows{{"12.5", "12.5", "BGN"}}));
       }},
      {"on a priced product only the magazine price changes",
       {kP, priced_10},
       {"warehouse.assortment.assigned", J(R"({"productId":"P","price":12.5,"currency":"BGN"})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         // The first price and its currency stay together: 10 EUR is kept, and the BGN of this
         // fact is not taken over with the 12.5.
         EXPECT_EQ(prices(s), (std::tuple{10.0, OptNumber(12.5), std::string("EUR")}));
       }},
      {"price 0 leaves the product as it was",
       {kP, priced_10},
       {"warehouse.assortment.assigned", J(R"({"productId":"P","price":0,"currency":"BGN"})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         // A price of 0 does not clear the magazine price either; it stays at 10.
         EXPECT_EQ(prices(s), (std::tuple{10.0, OptNumber(10.0), std::string("EUR")}));
       }},
      {"a price that reads as not-a-number is not above 0",
       {kP},
       {"warehouse.assortment.assigned", J(R"({"productId":"P","price":"nan"})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         // The text reads as NaN, for which every ordering comparison is false. A test for "above
         // 0" therefore rejects it, while one for "0 or below" would let it through as a price.
         EXPECT_EQ(prices(s), (std::tuple{0.0, OptNumber(), std::string("")}));
       }},
      {"a product that is not held",
       {},
       {"warehouse.assortment.assigned", J(R"({"productId":"X","price":5})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.products.empty()); }},
      {"a revocation changes nothing",
       {kP, priced_10},
       {"warehouse.assortment.revoked", J(R"({"productId":"P"})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(prices(s), (std::tuple{10.0, OptNumber(10.0), std::string("EUR")}));
       }},
  });
}

TEST(StockArms, DiscountCodes) {
  // This time belongs to the early revocation alone; the creation below gives none, so the two
  // cannot be confused in the checks.
  const std::string first = "2026-03-02T00:00:00Z";
  const Fact revoked{"warehouse.discount.code.revoked", J(R"({"codeId":"d1","reason":"leaked"})"), first};
  const Fact created{"warehouse.discount.code.created",
                     J(R"({"codeId":"d1","code":"SPRING","type":"percent","value":"10.5","validTo":"2026-06-01",
                           "createdBy":"ana"})")};
  run_cases({
      {"a revocation before the creation leaves a placeholder",
       {},
       revoked,
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache& c) {
         // The revocation has to be remembered even though the code is unknown, or a creation
         // arriving later would bring the code back as valid. The placeholder has empty texts and
         // a value of 0.
         EXPECT_EQ(s.discount_codes.at("d1"),
                   (DiscountCodeView{"d1", "", "", 0, std::nullopt, std::nullopt, first, "leaked"}));
         // The value column is a floating-point one, so its zero reads back as 0.0.
         EXPECT_EQ(c.rows("SELECT code, kind, value, revoked_at, revoked_reason FROM discount_codes"),
                   (Rows{{"", "", "0.0", first, "leaked"}}));
       }},
      {"the creation replaces the placeholder and keeps the revocation",
       {revoked},
       created,
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         // Creation fills all the descriptive fields but leaves the revocation standing, so these
         // two facts end in a revoked code even when they arrive in reverse.
         EXPECT_EQ(s.discount_codes.at("d1"),
                   (DiscountCodeView{"d1", "SPRING", "percent", 10.5, "2026-06-01", "ana", first, "leaked"}));
       }},
      {"a second creation replaces the first whole",
       {created},
       {"warehouse.discount.code.created", J(R"({"codeId":"d1","code":"SUMMER","value":5})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // Fields the second creation does not mention are cleared, not carried over: the kind is
         // empty, and the end date and creator are absent. The value may be a number as well as a
         // text.
         EXPECT_EQ(s.discount_codes.at("d1"),
                   (DiscountCodeView{"d1", "SUMMER", "", 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
       }},
      {"a revocation without a reason",
       {created},
       {"warehouse.discount.code.revoked", J(R"({"codeId":"d1","reason":4})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The revocation takes effect without a readable reason; only the reason is left absent.
         EXPECT_EQ(s.discount_codes.at("d1").revoked_at, std::string(kAt));
         EXPECT_EQ(s.discount_codes.at("d1").revoked_reason, std::nullopt);
       }},
      {"a second revocation after a re-creation keeps the first",
       {revoked, created},
       {"warehouse.discount.code.revoked", J(R"({"codeId":"d1","reason":"again"})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache& c) {
         // The creation in between does not reopen the code, so the first time and reason win over
         // the later ones.
         EXPECT_EQ(s.discount_codes.at("d1").revoked_at, first);
         EXPECT_EQ(c.rows("SELECT revoked_at, revoked_reason FROM discount_codes"), (Rows{{first, "leaked"}}));
       }},
      {"a creation without a code id", {}, {"warehouse.discount.code.created", J(R"({"code":"X"})")}, O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.discount_codes.empty()); }},
      {"a revocation with an empty code id", {}, {"warehouse.discount.code.revoked", J(R"({"codeId":""})")},
       O::Skipped, [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.discount_codes.empty()); }},
  });
}

TEST(StockArms, ReportingFacts) {
  // Only the ids that form the key are required. Without a usable one the fact is skipped; other
  // fields that are missing or unreadable fall back to 0 or an empty text.
  run_cases({
      {"a sale with its amount as a money text",
       {},
       {"reporting.sales.recorded", J(R"({"orderId":"o1","tenant":"T","amount":"99.90","currency":"EUR"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_EQ(s.report_sales.at("o1"), (ReportSaleView{"o1", "T", 99.9, "EUR"}));
         EXPECT_EQ(c.rows("SELECT order_id, tenant, amount, currency FROM report_sales"),
                   (Rows{{"o1", "T", "99.9", "EUR"}}));
       }},
      {"a sale whose amount does not read is 0",
       {},
       {"reporting.sales.recorded", J(R"({"orderId":"o1","amount":"9,90"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // A comma is not accepted as the decimal sign, and the text is not read up to the comma
         // either: the amount is 0, not 9.
         EXPECT_EQ(s.report_sales.at("o1"), (ReportSaleView{"o1", "", 0, ""}));
       }},
      {"a sale without an order id", {}, {"reporting.sales.recorded", J(R"({"amount":5})")}, O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.report_sales.empty()); }},
      {"a sale with an empty order id", {}, {"reporting.sales.recorded", J(R"({"orderId":"","amount":5})")},
       O::Skipped, [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.report_sales.empty()); }},
      {"a stock figure replaces the former one",
       {{"reporting.stock.recorded", J(R"({"tenant":"T","productId":"P","qty":4})")}},
       {"reporting.stock.recorded", J(R"({"tenant":"T","productId":"P","qty":-2})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The figure is a level and not a change: after 4, a fact with -2 leaves -2, not 2. The
         // key joins tenant and product with a colon.
         EXPECT_EQ(s.report_stock.at("T:P"), -2);
         EXPECT_EQ(c.rows("SELECT stock_key, qty FROM report_stock"), (Rows{{"T:P", "-2"}}));
       }},
      {"a stock figure that is not an integer is 0",
       {},
       {"reporting.stock.recorded", J(R"({"tenant":"T","productId":"P","qty":2.5})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.report_stock.at("T:P"), 0); }},
      {"a stock figure for the empty tenant", {}, {"reporting.stock.recorded", J(R"({"tenant":"","productId":"P","qty":1})")},
       O::Skipped, [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.report_stock.empty()); }},
      {"a stock figure without a product id", {}, {"reporting.stock.recorded", J(R"({"tenant":"T","qty":1})")},
       O::Skipped, [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.report_stock.empty()); }},
  });
}

TEST(StockArms, ReportsCodesAndReporting) {
  // Dated before the second revocation of its case, so that the check can tell which of the two
  // was kept.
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
         // The later fact is applied but alters neither the time nor the reason.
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
         // Fatal, because the next line indexes the list. Two entries, not three, show that the
         // completion was merged into g1 by its import id.
         ASSERT_EQ(s.fabric_group_imports.size(), 2u);
         // g1 was staged before g0 and is still first, so the completion updated it in place and
         // did not move it to the end.
         const FabricGroupImportView& g = s.fabric_group_imports[0];
         EXPECT_EQ(g.import_id, "g1");
         // The kind follows the latest fact: the entry was staged as a fabric group import and is
         // now a price list one.
         EXPECT_EQ(g.kind, "priceList");
         // The priced counts are 10, 0 and -3. The negative one adds nothing, so the total is 10
         // and not 7.
         EXPECT_EQ(g.assigned_total, 10u);
         // The completion carries no price, and the 12.5 from the staging is dropped with it.
         EXPECT_EQ(g.price_eur, std::nullopt);
         // The number of skipped rows becomes a single entry with a fixed label, in place of
         // anything the five unmatched items gave at staging.
         EXPECT_EQ(g.skipped, J(R"([{"fabrics":4,"producer":"skipped rows"}])"));
       }},
  });
}

}  // namespace
}  // namespace brovask::test
