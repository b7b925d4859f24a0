// Long mixed runs of warehouse facts over a handful of shared ids. After
// every fact the file gives the live model back; and a model hydrated from
// the file before each fact ends exactly where the live model does.
#include <cstdint>

#include "projection/arms_fixture.h"

namespace brovask::test {
namespace {

// A fixed pseudo-random sequence (splitmix64), the same on every machine.
class Pick {
 public:
  // A run depends on the seed alone, so a seed named in a failure message is enough to replay it.
  explicit Pick(std::uint64_t seed) : state_(seed) {}
  // The state moves on by a fixed odd step and the scrambling works on a copy, so the mixed value
  // is not fed back. The unsigned arithmetic wraps, which is defined behaviour and part of the
  // method.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1 by remainder. n must not be 0, since that would divide by zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool coin() { return below(2) == 0; }
  // Taking the pool by reference to an array lets N be deduced, so a pool can grow or shrink
  // without a count to keep in step.
  template <std::size_t N>
  std::string of(const char* const (&names)[N]) {
    return names[below(N)];
  }

 private:
  std::uint64_t state_;
};

// The pools are this small so that a run of a few hundred facts keeps hitting the same ids:
// created twice, updated after deletion, or used before they exist.
const char* const kProducts[] = {"P1", "P2", "P3"};
const char* const kCategories[] = {"c1", "c2"};
const char* const kFabrics[] = {"f1", "f2"};
const char* const kVariants[] = {"v1", "v2"};
const char* const kModels[] = {"m1", "m2"};
const char* const kFirms[] = {"F1", "F2"};
const char* const kImports[] = {"i1", "i2", "i3"};
const char* const kRows[] = {"r1", "r2", "r3", "r4"};
const char* const kTransfers[] = {"t1", "t2"};
const char* const kCodes[] = {"d1", "d2"};
const char* const kGroupImports[] = {"g1", "g2"};

using json = nlohmann::json;

// Gives zero to three lines. The products are drawn independently, so one list can name the same
// product twice.
json lines(Pick& p) {
  json out = json::array();
  // The length is drawn once, when the loop starts. The cast in the body comes before the
  // subtraction because below() is unsigned: a drawn 0 has to become -2, not a huge positive
  // number. Quantities thus run from -2 to 4.
  for (std::size_t n = p.below(4); n > 0; --n)
    out.push_back({{"productId", p.of(kProducts)}, {"qty", static_cast<std::int64_t>(p.below(7)) - 2}});
  return out;
}

// Rows of one list can share a row id, and two imports can claim the same row, because the ids
// come from one pool of four.
json price_rows(Pick& p) {
  json out = json::array();
  for (std::size_t n = p.below(4); n > 0; --n) {
    json row{{"rowId", p.of(kRows)}, {"rawModel", "Oslo"}, {"group", p.coin() ? "A" : "B"},
             {"purchasePrice", static_cast<double>(p.below(50))}};
    // About half the rows carry no productId key at all, which is a different input from an empty
    // one.
    if (p.coin()) row["productId"] = p.of(kProducts);
    out.push_back(std::move(row));
  }
  return out;
}

// These ids are drawn without regard to what an import holds, so a publication can name rows its
// import never had, or name none.
json row_ids(Pick& p) {
  json out = json::array();
  for (std::size_t n = p.below(4); n > 0; --n) out.push_back({{"rowId", p.of(kRows)}});
  return out;
}

// One fact of the five warehouse families, its ids drawn from the pools.
Fact draw(Pick& p) {
  // Quarter steps from 0 to 99.75. Quarters are exact in binary, so rounding cannot make a stored
  // amount differ from the live one.
  const auto amount = [&] { return static_cast<double>(p.below(400)) / 4; };
  // Cases 0 to 46 are listed and the default takes 47, so the bound must grow with each new case.
  // Braced lists evaluate from left to right, which keeps the order of the draws, and so the whole
  // run, the same under every compiler.
  switch (p.below(48)) {
    // categories, products, compositions, fabrics and variants
    case 0: return {"warehouse.category.created", {{"categoryId", p.of(kCategories)}, {"name", "Sofas"}}};
    // Both ids come from the same pool, so a category can be made its own parent, or two can
    // become each other's.
    case 1: return {"warehouse.category.updated", {{"categoryId", p.of(kCategories)}, {"parentId", p.of(kCategories)}}};
    case 2: return {"warehouse.category.deleted", {{"categoryId", p.of(kCategories)}}};
    // Two labels on one body make this fact twice as likely as a fact with a single label.
    case 3:
    case 4:
      return {"warehouse.product.created",
              {{"productId", p.of(kProducts)}, {"name", "Sofa"}, {"categoryId", p.of(kCategories)},
               {"modelId", p.of(kModels)}, {"fabricVariantId", p.of(kVariants)}, {"modelName", "Ara"},
               {"fabricName", "Linen"}, {"exactColor", "Sand beige"}, {"colorTagName", "beige"},
               {"categoryName", "Sofas"}}};
    case 5:
      return {"warehouse.product.updated",
              {{"productId", p.of(kProducts)}, {"name", "Sofa II"}, {"markupPct", amount()}, {"transportValue", "4.5"}}};
    case 6: return {"warehouse.product.deleted", {{"productId", p.of(kProducts)}}};
    case 7:
      // The module comes from the product pool too, so a product can be composed of itself.
      return {"warehouse.product.composition.changed",
              {{"productId", p.of(kProducts)}, {"modules", json::array({{{"moduleId", p.of(kProducts)}}})}}};
    case 8: return {"warehouse.fabric.created", {{"fabricId", p.of(kFabrics)}, {"name", "Linen"}}};
    case 9: return {"warehouse.fabric.updated", {{"fabricId", p.of(kFabrics)}, {"images", json::array({"a.jpg"})}}};
    case 10: return {"warehouse.fabric.deleted", {{"fabricId", p.of(kFabrics)}}};
    case 11:
      return {"warehouse.fabric.variant.created",
              {{"variantId", p.of(kVariants)}, {"fabricId", p.of(kFabrics)}, {"exactColor", "red"}}};
    case 12: return {"warehouse.fabric.variant.deleted", {{"variantId", p.of(kVariants)}}};
    // models, firms, pricing profiles and company catalogues
    case 13: return {"warehouse.model.created", {{"modelId", p.of(kModels)}, {"name", "Oslo"}, {"firmId", p.of(kFirms)}}};
    case 14: return {"warehouse.model.updated", {{"modelId", p.of(kModels)}, {"dimensions", "2x1"}}};
    case 15:
      return {"warehouse.model.variants.defined",
              {{"modelId", p.of(kModels)}, {"variantIds", json::array({p.of(kVariants)})}}};
    case 16:
      return {"warehouse.model.fabrics.defined",
              {{"modelId", p.of(kModels)}, {"rows", json::array({{{"fabricId", p.of(kFabrics)}, {"group", "A"}}})}}};
    case 17: return {"warehouse.firm.created", {{"firmId", p.of(kFirms)}, {"name", "Acme"}, {"slug", "acme"}}};
    case 18: return {"warehouse.firm.updated", {{"firmId", p.of(kFirms)}, {"name", "Acme 2"}}};
    case 19: return {"warehouse.firm.price.profile.changed", {{"firmId", p.of(kFirms)}, {"markupPct", amount()}}};
    case 20:
      return {"warehouse.producer.fabric.price.changed",
              {{"firmId", p.of(kFirms)}, {"fabricId", p.of(kFabrics)}, {"group", "A"}, {"priceEur", amount()}}};
    case 21: return {"warehouse.price.config.changed", {{"markupPct", amount()}}};
    case 22:
      return {"warehouse.company.catalog.published",
              {{"firmId", p.of(kFirms)}, {"company", {{"name", "Acme"}}}, {"nodes", json::array()}}};
    case 23: return {"warehouse.company.catalog.deleted", {{"firmId", p.of(kFirms)}}};
    // The braces give d a scope of its own; without them the later labels would jump past its
    // initialisation, which does not compile.
    case 24: {
      json d{{"productId", p.of(kProducts)}, {"price", amount()}, {"currency", "EUR"}};
      if (p.coin()) d["rowId"] = p.of(kRows);
      return {"warehouse.price.changed", d};
    }
    // price lists
    case 25:
    case 26:
      return {"warehouse.price.list.staged",
              {{"importId", p.of(kImports)}, {"firmId", p.of(kFirms)}, {"rows", price_rows(p)}}};
    case 27: return {"warehouse.price.list.imported", {{"importId", p.of(kImports)}, {"rows", price_rows(p)}}};
    case 28: return {"warehouse.price.list.voided", {{"importId", p.of(kImports)}}};
    case 29:
    case 30: return {"warehouse.price.list.published", {{"importId", p.of(kImports)}, {"rows", row_ids(p)}}};
    case 31: return {"warehouse.price.list.rejected", {{"importId", p.of(kImports)}}};
    case 32: return {"warehouse.price.list.mapping.updated", {{"firmId", p.of(kFirms)}, {"sheet", "S1"}}};
    case 33: return {"warehouse.price.row.archived", {{"rowId", p.of(kRows)}}};
    case 34:
    case 35: {
      // Two separate coins give four shapes of this fact: with both, either or neither of currency
      // and firmId.
      json d{{"rowId", p.of(kRows)}, {"ourPrice", amount()}};
      if (p.coin()) d["currency"] = "EUR";
      if (p.coin()) d["firmId"] = p.of(kFirms);
      return {"warehouse.our.price.changed", d};
    }
    // stock, transfers, assortment, discount codes and reports
    case 36: return {"warehouse.stock.received", {{"productId", p.of(kProducts)}, {"qty", p.below(9)}}};
    // The quantity is 0 to 8, stored as an unsigned JSON number, while the adjustment below is
    // signed and runs from -4 to 0. The cast there precedes the minus so that the negation is not
    // done on an unsigned value.
    case 37: return {"inventory.stock.adjusted", {{"productId", p.of(kProducts)}, {"delta", -static_cast<int>(p.below(5))}}};
    case 38:
      return {"warehouse.stock.dispatched", {{"transferId", p.of(kTransfers)}, {"magazine", "Varna"}, {"lines", lines(p)}}};
    case 39: return {"inventory.stock.receipt", {{"transferId", p.of(kTransfers)}, {"lines", lines(p)}}};
    case 40:
      // One payload serves both types, so it names a reporter and a returner whichever is drawn.
      return {p.coin() ? "warehouse.stock.damaged" : "warehouse.stock.returned",
              {{"productId", p.of(kProducts)}, {"reportedBy", "Ana"}, {"returnedBy", "Bob"}}};
    case 41: return {"warehouse.stock.resold", {{"productId", p.of(kProducts)}, {"buyer", "Eva"}, {"price", "80.00"}}};
    case 42:
      // The second coin is tossed only if the first fails: half are requests, a quarter
      // insufficient and a quarter rejected.
      return {p.coin() ? "warehouse.transfer.request" : p.coin() ? "warehouse.stock.insufficient" : "warehouse.transfer.rejected",
              {{"transferId", p.of(kTransfers)}, {"magazine", p.coin() ? "Ruse" : ""}, {"lines", lines(p)}}};
    case 43: return {"warehouse.assortment.assigned", {{"productId", p.of(kProducts)}, {"price", amount()}, {"currency", "BGN"}}};
    case 44:
      return {"warehouse.discount.code.created", {{"codeId", p.of(kCodes)}, {"code", "SPRING"}, {"value", "10.00"}}};
    case 45: return {"warehouse.discount.code.revoked", {{"codeId", p.of(kCodes)}, {"reason", "leaked"}}};
    case 46:
      // The order id is fixed, so each further sale in a run lands on the same order.
      return {p.coin() ? "reporting.sales.recorded" : "reporting.stock.recorded",
              {{"orderId", "o1"}, {"tenant", "T"}, {"amount", "12.50"}, {"productId", p.of(kProducts)}, {"qty", p.below(5)}}};
    // the import history
    default: {
      // The template types share the two import ids with the fabric group types, so one history
      // entry can be touched by both kinds.
      const char* const types[] = {"warehouse.fabric.group.import.staged", "warehouse.fabric.group.import.completed",
                                   "warehouse.fabric.group.import.rejected",
                                   "warehouse.price.list.import.template.completed",
                                   "warehouse.price.list.import.template.rejected"};
      return {p.of(types),
              {{"importId", p.of(kGroupImports)}, {"priceEur", amount()},
               {"companies", json::array({{{"assigned", json::array({1, 2})}, {"priced", p.below(9)}}})}}};
    }
  }
}

// The facts are drawn before any is applied and do not depend on the model. A shorter count with
// the same seed gives the beginning of the longer run, which helps to narrow a failure down.
std::vector<Fact> mixed_run(std::uint64_t seed, std::size_t count) {
  Pick p(seed);
  std::vector<Fact> facts;
  for (std::size_t i = 0; i < count; ++i) {
    Fact f = draw(p);
    // Event ids must differ within a run, because a stock movement is keyed by event id and
    // product id.
    f.event_id = "e" + std::to_string(i);
    // Starting at 10 keeps minutes and seconds at two digits without padding. For i = 125 the
    // minute is 10 + 2 = 12 and the second 10 + 5 / 2 = 12. Neighbouring facts can share a time,
    // but time does not run backwards. The minute stays below 60 up to 3000 facts.
    f.occurred_at = "2026-03-01T10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 60 / 2) + "Z";
    facts.push_back(std::move(f));
  }
  return facts;
}

TEST(WarehouseRoundTrip, TheFileGivesTheLiveModelBackAfterEveryFact) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    ArmsCache c;
    const std::vector<Fact> facts = mixed_run(seed, 300);
    for (std::size_t i = 0; i < facts.size(); ++i) {
      c.apply(facts[i]);
      // Seed, position and type together identify the fact, as mixed_run can rebuild the same
      // list.
      expect_round_trip(c, "seed " + std::to_string(seed) + ", fact " + std::to_string(i) + " " + facts[i].type);
      // HasFailure also counts EXPECT failures, which do not stop a test by themselves. The return
      // skips the remaining seeds too.
      if (testing::Test::HasFailure()) return;  // the first divergence is the one to read
    }
  }
}

TEST(WarehouseRoundTrip, AModelHydratedBeforeEachFactEndsWhereTheLiveOneDoes) {
  for (std::uint64_t seed : {4u, 5u}) {
    const std::vector<Fact> facts = mixed_run(seed, 300);
    ArmsCache live;
    ArmsCache rehydrated;
    for (const Fact& f : facts) {
      live.apply(f);
      // Replacing the store before the fact is applied means that anything the file does not carry
      // is lost here, and cannot help the next fact.
      rehydrated.store = rehydrated.reloaded();
      rehydrated.apply(f);
    }
    const json a = warehouse_forms(live.store);
    const json b = warehouse_forms(rehydrated.store);
    // The comparison comes once, after the whole run, so a failure names the seed and the form but
    // not the fact. b is const, so each name looked up must exist in it; both values come from the
    // same function.
    for (const auto& [name, value] : a.items()) EXPECT_EQ(value, b[name]) << "seed " << seed << ": " << name;
  }
}

}  // namespace
}  // namespace brovask::test
