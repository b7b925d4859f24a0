// Price-list facts: staging, confirmation, voiding, publication, rejection,
// mappings, archived rows and our prices.
#include "projection/arms_fixture.h"

namespace brovask::test {
namespace {

using O = ProjectionOutcome;
using V = ViewCollection;
using Rows = std::vector<std::vector<std::string>>;

// Made so that the rows differ in what they lack. The second entry has no rowId and is dropped,
// which puts r1, r2 and r3 at places 0, 1 and 2, the places the checks below use. r1 has a product
// and a purchase price, r2 has no product, and r3 has a product but no purchase price.
const Fact kStaged{"warehouse.price.list.staged",
                   J(R"({"importId":"i1","firmId":"f1","fileName":"list.xlsx","warnings":["w1"],"rows":[
                        {"rowId":"r1","productId":"p1","group":"A","firmCode":"K1","purchasePrice":"12.50",
                         "rawModel":"Oslo","rawFabric":"Linen"},
                        {"productId":"lost"},
                        {"rowId":"r2","group":5,"rawGroup":"B","purchasePrice":"n/a"},
                        {"rowId":"r3","productId":"p2"}]})")};
// The products are separate facts so that a case can leave one out and show what happens to a row
// whose product is not stored.
const Fact kProduct1{"warehouse.product.created", J(R"({"productId":"p1","name":"Sofa"})")};
const Fact kProduct2{"warehouse.product.created", J(R"({"productId":"p2","name":"Chair"})")};

// at() throws for an unknown id, so a missing import ends the case and is not created by the
// lookup.
const PriceImportView& import_of(const ProjectionStore& s, const std::string& id) { return s.price_imports.at(id); }

// An import starts as a draft and is then confirmed or rejected. Staging writes the import from
// nothing, while confirmation changes one that must already exist; the cases check that the two
// are not mixed up.
TEST(PriceListArms, StagingAndConfirmation) {
  run_cases({
      {"staged rows by their reading rules",
       {},
       kStaged,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         const PriceImportView& i = import_of(s, "i1");
         EXPECT_EQ(i.status, "draft");
         // The warnings of the staging fact are kept inside a report object, the same place a
         // confirmation's report goes to.
         EXPECT_EQ(i.report, J(R"({"warnings":["w1"]})"));
         ASSERT_EQ(i.rows.size(), 3u);  // the row without a rowId is dropped
         EXPECT_EQ(i.rows[0].purchase_price, 12.5);
         EXPECT_EQ(i.rows[0].group_name, "A");
         // The number 5 is no group, so the rawGroup of the row is used in its place.
         EXPECT_EQ(i.rows[1].group_name, "B");
         // A price that cannot be read becomes 0 and not a missing value. A confirmation relies on
         // the same number as a sign to leave a price alone.
         EXPECT_EQ(i.rows[1].purchase_price, 0);
         // With neither group nor rawGroup, the group is an empty text.
         EXPECT_EQ(i.rows[2].group_name, "");
         EXPECT_TRUE(i.rows[2].active);
         EXPECT_EQ(c.one("SELECT status FROM price_imports"), "draft");
       }},
      {"staging one import twice keeps only the second list",
       {kStaged, {"warehouse.price.list.imported", J(R"({"importId":"i1","versionNo":2})")}},
       {"warehouse.price.list.staged", J(R"({"importId":"i1","warnings":null,"rows":[{"rowId":"r9"}]})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const PriceImportView& i = import_of(s, "i1");
         // The import had been confirmed, and staging takes it back to a draft.
         EXPECT_EQ(i.status, "draft");
         // Firm f1 from the first staging is not carried over, since the second fact names no
         // firm.
         EXPECT_EQ(i.firm_id, "");
         // Version 2 was set by the confirmation and goes with the rest of the old import.
         EXPECT_EQ(i.version_no, std::nullopt);
         // The null is copied into the report as given; it is not turned into an empty list.
         EXPECT_EQ(i.report, J(R"({"warnings":null})"));
         ASSERT_EQ(i.rows.size(), 1u);
         EXPECT_EQ(i.rows[0].row_id, "r9");
       }},
      {"staged with an empty import id",
       {},
       {"warehouse.price.list.staged", J(R"({"importId":"","rows":[{"rowId":"r1"}]})")},
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.price_imports.empty()); }},
      {"confirmation merges rows, keeps staged warnings, reads versionNo strictly",
       {kStaged},
       {"warehouse.price.list.imported",
        J(R"({"importId":"i1","versionNo":3.0,"validFrom":"2026-04-01","report":{"ok":4},"rows":[
              {"rowId":"r1","group":"C","purchasePrice":0},
              {"rowId":"r4","rawModel":"New","purchasePrice":8}]})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const PriceImportView& i = import_of(s, "i1");
         EXPECT_EQ(i.status, "confirmed");
         // 3.0 is not written as an integer, so no version is stored. The next case gives 7 and
         // gets it.
         EXPECT_EQ(i.version_no, std::nullopt);
         EXPECT_EQ(i.valid_from, "2026-04-01");
         // The report comes from the confirmation. As it has no warnings member, the staged one is
         // added to it.
         EXPECT_EQ(i.report, J(R"({"ok":4,"warnings":["w1"]})"));
         // The three staged rows stay, though r2 and r3 are not named. r1 is changed where it
         // stands, and r4 is new and goes to the end: 3 + 1 = 4.
         ASSERT_EQ(i.rows.size(), 4u);
         EXPECT_EQ(i.rows[0].group_name, "C");
         EXPECT_EQ(i.rows[0].product_id, std::nullopt);  // replaced, absent included
         EXPECT_EQ(i.rows[0].firm_code, std::nullopt);
         EXPECT_EQ(i.rows[0].purchase_price, 12.5);    // 0 leaves the price
         EXPECT_EQ(i.rows[0].raw_model, "Oslo");       // raw fields stay
         EXPECT_EQ(i.rows[3].row_id, "r4");
         EXPECT_EQ(i.rows[3].purchase_price, 8);
       }},
      {"a report with its own warnings keeps them",
       {kStaged},
       {"warehouse.price.list.imported", J(R"({"importId":"i1","versionNo":7,"report":{"warnings":[]}})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // An empty list still counts as having warnings, so "w1" is not brought back.
         EXPECT_EQ(import_of(s, "i1").report, J(R"({"warnings":[]})"));
         EXPECT_EQ(import_of(s, "i1").version_no, 7);
       }},
      {"confirmation of an unknown import",
       {kStaged},
       {"warehouse.price.list.imported", J(R"({"importId":"i2"})")},
       O::Skipped,
       nullptr},
      {"rejected needs a text id",
       {kStaged},
       {"warehouse.price.list.rejected", J(R"({"importId":1})")},
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(import_of(s, "i1").status, "draft"); }},
      {"rejected",
       {kStaged},
       {"warehouse.price.list.rejected", J(R"({"importId":"i1","reason":"bad"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(import_of(s, "i1").status, "rejected"); }},
  });
}

// A price level on a product needs a published row, a product that is stored and an our price.
// Publication and price can come in either order, so whichever comes last has to set the level.
// The cases go through both orders and through each condition being absent.
TEST(PriceListArms, PublicationOurPricesAndVoiding) {
  const Fact price_r1{"warehouse.our.price.changed", J(R"({"rowId":"r1","ourPrice":99})")};
  const Fact price_r3{"warehouse.our.price.changed", J(R"({"rowId":"r3","ourPrice":"45.5"})")};
  // Names the three rows of kStaged. The 7 at the end is no row and must be passed over without
  // harm to the others.
  const Fact publish{"warehouse.price.list.published",
                     J(R"({"importId":"i1","rows":[{"rowId":"r1"},{"rowId":"r2"},{"rowId":"r3"},7]})")};
  run_cases({
      {"our price of an unpublished row goes to the row and the row price table",
       {kProduct1, kStaged},
       price_r1,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_EQ(import_of(s, "i1").rows[0].our_price, 99);
         // The product exists and the row names it, but the row is not published yet, so the price
         // must not show on the product.
         EXPECT_TRUE(s.products.at("p1").price_levels.empty());
         // The price is also written to a table of its own. The column comes back as a real
         // number, hence "99.0".
         EXPECT_EQ(c.rows("SELECT row_id, our_price FROM price_row_prices"), (Rows{{"r1", "99.0"}}));
         // The price is a member of the import's row, so the import itself has to go out as
         // changed.
         EXPECT_TRUE(pending_upsert(s, V::PriceImports, "i1"));
       }},
      {"an our price without a usable value is 0",
       {kStaged},
       {"warehouse.our.price.changed", J(R"({"rowId":"r2","ourPrice":"x"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(import_of(s, "i1").rows[1].our_price, 0); }},
      {"our price for a row no import holds",
       {kStaged},
       {"warehouse.our.price.changed", J(R"({"rowId":"r7","ourPrice":5})")},
       O::Skipped,
       nullptr},
      {"publication marks rows and sets the levels of priced rows with products",
       {kProduct1, kStaged, price_r1, {"warehouse.our.price.changed", J(R"({"rowId":"r2","ourPrice":10})")}},
       publish,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         const PriceImportView& i = import_of(s, "i1");
         EXPECT_EQ(i.status, "published");
         // Being published does not depend on a product or a price: r2 has no product and r3 has
         // no price.
         EXPECT_TRUE(i.rows[0].published && i.rows[1].published && i.rows[2].published);
         // r1: product and price, a level; r2: no product; r3: no price.
         EXPECT_EQ(s.products.at("p1").price_levels,
                   (std::vector<PriceLevel>{{"r1", "f1", std::nullopt, "A", "K1", 99, 12.5}}));
         // One row each for r1 and r2, which were given a price. r3 was published without one and
         // has none here.
         EXPECT_EQ(c.one("SELECT count(*) FROM price_row_prices"), "2");
       }},
      {"publication of a row whose product is missing still writes its our price",
       {kStaged, price_r1},
       publish,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // Publishing does not create a product that the row names.
         EXPECT_TRUE(s.products.empty());
         EXPECT_EQ(c.rows("SELECT row_id, our_price FROM price_row_prices"), (Rows{{"r1", "99.0"}}));
       }},
      {"our price of a published row updates the level and the currency",
       {kProduct2, kStaged, publish},
       {"warehouse.our.price.changed", J(R"({"rowId":"r3","ourPrice":45.5,"currency":"EUR","firmId":"f7"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const ProductView& p = s.products.at("p2");
         // The currency of the fact is set on the product, not on the level.
         EXPECT_EQ(p.currency, "EUR");
         // The product had no level before, as r3 was published without a price. The firm is the
         // f7 of the price fact and not the f1 of the import. The missing group and purchase price
         // of r3 show up as an empty text and 0.
         EXPECT_EQ(p.price_levels, (std::vector<PriceLevel>{{"r3", "f7", std::nullopt, "", std::nullopt, 45.5, 0.0}}));
       }},
      {"our price of a published row whose product is missing",
       {kStaged, publish},
       price_r3,
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The outcome is Skipped because there is no product to update, yet the price is already
         // on the row and in the table. Skipped does not mean here that nothing was written.
         EXPECT_EQ(import_of(s, "i1").rows[2].our_price, 45.5);
         EXPECT_EQ(c.rows("SELECT row_id, our_price FROM price_row_prices"), (Rows{{"r3", "45.5"}}));
       }},
      {"voiding removes exactly that list's levels, once per product",
       {kProduct1, kProduct2, kStaged, publish, price_r1, price_r3,
        {"warehouse.price.changed", J(R"({"productId":"p1","rowId":"other","price":5})")}},
       {"warehouse.price.list.voided", J(R"({"importId":"i1"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         const PriceImportView& i = import_of(s, "i1");
         EXPECT_EQ(i.status, "void");
         // Voiding makes each row of the import inactive, including r2, which has no product.
         for (const PriceListRow& r : i.rows) EXPECT_FALSE(r.active);
         // p1 had two levels: r1 from this import and "other" from a price fact. Levels are
         // removed by row id, so the second one must be left.
         ASSERT_EQ(s.products.at("p1").price_levels.size(), 1u);
         EXPECT_EQ(s.products.at("p1").price_levels[0].row_id, "other");
         EXPECT_TRUE(s.products.at("p2").price_levels.empty());
         // Both products lost a level, so both have to go out as changed, not just the import.
         EXPECT_TRUE(pending_upsert(s, V::Products, "p1"));
         EXPECT_TRUE(pending_upsert(s, V::Products, "p2"));
         // The emptied list is stored as an empty JSON array, not as a null.
         EXPECT_EQ(c.one("SELECT price_levels FROM products WHERE product_id = 'p2'"), "[]");
       }},
  });
}

// Some facts name a row but no import, so the import has to be found from the row id. These cases
// check that the lookup finds each holder of the row and follows staging and confirmation.
TEST(PriceListArms, RowsNamedByIdAcrossImports) {
  // A second import that also holds r1. Its id sorts before i1 and it is staged later, so neither
  // order can hide a lookup that stops at the first import found.
  const Fact second{"warehouse.price.list.staged", J(R"({"importId":"i0","firmId":"f2","rows":[{"rowId":"r1"}]})")};
  run_cases({
      {"archiving makes the row inactive in every import that holds it",
       {kStaged, second},
       {"warehouse.price.row.archived", J(R"({"rowId":"r1"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         EXPECT_FALSE(import_of(s, "i0").rows[0].active);
         EXPECT_FALSE(import_of(s, "i1").rows[0].active);
         // The neighbouring row r2 must stay active.
         EXPECT_TRUE(import_of(s, "i1").rows[1].active);
       }},
      {"archiving a row no import holds",
       {kStaged},
       {"warehouse.price.row.archived", J(R"({"rowId":"nope"})")},
       O::Skipped,
       nullptr},
      {"a re-staged import no longer holds its old rows",
       {kStaged, {"warehouse.price.list.staged", J(R"({"importId":"i1","rows":[{"rowId":"r9"}]})")}},
       {"warehouse.price.row.archived", J(R"({"rowId":"r1"})")},
       O::Skipped,
       nullptr},
      {"rows appended by a confirmation are found",
       {kStaged, {"warehouse.price.list.imported", J(R"({"importId":"i1","rows":[{"rowId":"r5"}]})")}},
       {"warehouse.price.row.archived", J(R"({"rowId":"r5"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_FALSE(import_of(s, "i1").rows[3].active); }},
      {"mapping update for a firm that is not stored",
       {},
       {"warehouse.price.list.mapping.updated", J(R"({"firmId":"f1","mappings":[]})")},
       O::Skipped,
       nullptr},
      {"mapping update without mappings or sheet",
       {{"warehouse.firm.created", J(R"({"firmId":"f1"})")}},
       {"warehouse.price.list.mapping.updated", J(R"({"firmId":"f1"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The firm has no mappings yet, and the fact names neither member. The object is made
         // anyway, with an empty list and a null sheet.
         EXPECT_EQ(s.firms.at("f1").mappings, J(R"({"mappings":[],"sheet":null})"));
         EXPECT_EQ(J(c.one("SELECT mappings FROM firms")), J(R"({"mappings":[],"sheet":null})"));
       }},
  });
}

// An our price kept in the file must come back on the rows that carry it
// in the model and on no other: rows that reach an import after the price
// was set start without one.
TEST(PriceListArms, OurPricesComeBackOnlyWhereTheModelHasThem) {
  // Puts the id and the rows straight into the JSON text. The id must need no escaping, and the
  // rows must be a JSON array written as text.
  auto stage = [](std::string id, std::string_view rows) {
    return Fact{"warehouse.price.list.staged",
                J(R"({"importId":")" + id + R"(","firmId":"f1","rows":)" + std::string(rows) + "}")};
  };
  // Names no import, so the price goes to the imports that hold r1 at that moment. Where this fact
  // stands among the staging facts is what most of these cases vary.
  const Fact price_99{"warehouse.our.price.changed", J(R"({"rowId":"r1","ourPrice":99})")};
  // at() is used twice, so a wrong import or row fails loudly and cannot pass for a row without a
  // price.
  auto our_price = [](const ProjectionStore& s, const std::string& import, std::size_t row) {
    return s.price_imports.at(import).rows.at(row).our_price;
  };
  // The checks capture by reference because they call our_price, which is local to this test, so
  // they may not outlive it.
  run_cases({
      {"the same import staged again",
       {stage("i1", R"([{"rowId":"r1"}])"), price_99},
       stage("i1", R"([{"rowId":"r1"},{"rowId":"r2"}])"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache& c) {
         // r1 is back under the same id in the same import, but it is a new row, and the 99
         // belonged to the old one.
         EXPECT_EQ(our_price(s, "i1", 0), std::nullopt);
         // No row carries the price any more, so it has to leave the table. If it stayed, a reload
         // could put it back on r1.
         EXPECT_EQ(c.one("SELECT count(*) FROM price_row_prices"), "0");
       }},
      {"another import staged with the row",
       {stage("i1", R"([{"rowId":"r1"}])"), price_99},
       stage("i2", R"([{"rowId":"r1"}])"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(our_price(s, "i1", 0), 99);
         // The table still holds 99 for r1 because i1 carries it. The row id alone therefore
         // cannot tell which imports have the price.
         EXPECT_EQ(our_price(s, "i2", 0), std::nullopt);
       }},
      {"every import that had the price keeps it",
       {stage("i1", R"([{"rowId":"r1"}])"), stage("i2", R"([{"rowId":"r1"}])"), price_99},
       stage("i3", R"([{"rowId":"r0"},{"rowId":"r1"}])"),
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         // i1 and i2 both held r1 when the price was set, so both have it. i3 came later and
         // starts without; there r1 is the second row, at place 1.
         EXPECT_EQ(our_price(s, "i1", 0), 99);
         EXPECT_EQ(our_price(s, "i2", 0), 99);
         EXPECT_EQ(our_price(s, "i3", 1), std::nullopt);
       }},
      {"a row that returns to its import through a confirmation",
       {stage("i1", R"([{"rowId":"r1"}])"), price_99, stage("i1", R"([{"rowId":"r9"}])")},
       {"warehouse.price.list.imported", J(R"({"importId":"i1","rows":[{"rowId":"r1"}]})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(our_price(s, "i1", 1), std::nullopt); }},
      {"a confirmation that appends the row to another import",
       {stage("i1", R"([{"rowId":"r1"}])"), stage("i2", R"([{"rowId":"r2"}])"), price_99},
       {"warehouse.price.list.imported", J(R"({"importId":"i2","rows":[{"rowId":"r1"}]})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(our_price(s, "i1", 0), 99);
         // The confirmation puts r1 after r2, so it is at place 1. It is new to i2 and gets no
         // price from i1.
         EXPECT_EQ(our_price(s, "i2", 1), std::nullopt);
       }},
      {"publishing one holder of the row while another has no price",
       {kProduct1, stage("i1", R"([{"rowId":"r1","productId":"p1"}])"), price_99,
        stage("i2", R"([{"rowId":"r1"}])")},
       {"warehouse.price.list.published", J(R"({"importId":"i1","rows":[{"rowId":"r1"}]})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(our_price(s, "i1", 0), 99);
         // Publishing i1 writes its price of 99 again, which must not reach the row of the same id
         // in i2.
         EXPECT_EQ(our_price(s, "i2", 0), std::nullopt);
         // The level takes the price from the row of the import being published.
         EXPECT_EQ(s.products.at("p1").price_levels.at(0).our_price, 99);
       }},
      {"a row id twice in one import: the price is on the first",
       {stage("i1", R"([{"rowId":"r1","rawModel":"a"},{"rowId":"r1","rawModel":"b"}])")},
       price_99,
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache&) {
         // Within one import the first row with the id gets the price; the second one stays
         // without.
         EXPECT_EQ(our_price(s, "i1", 0), 99);
         EXPECT_EQ(our_price(s, "i1", 1), std::nullopt);
       }},
      {"a later price reaches every holder again",
       {stage("i1", R"([{"rowId":"r1"}])"), price_99, stage("i2", R"([{"rowId":"r1"}])")},
       {"warehouse.our.price.changed", J(R"({"rowId":"r1","ourPrice":50})")},
       O::Applied,
       [&](const ProjectionStore& s, ArmsCache& c) {
         // Both imports get 50: i1, which had 99, and i2, which had no price because it was staged
         // after the first one was set.
         EXPECT_EQ(our_price(s, "i1", 0), 50);
         EXPECT_EQ(our_price(s, "i2", 0), 50);
         // Two imports carry the price, but the table has one row for r1.
         EXPECT_EQ(c.rows("SELECT row_id, our_price FROM price_row_prices"), (Rows{{"r1", "50.0"}}));
       }},
  });
}

// The index that leads from a row id to its imports is not filled by loading. The first fact that
// needs it has to build it from the loaded imports, or rows stored before the reload would not be
// found.
TEST(PriceListArms, IndexOfAModelLoadedFromTheCacheIsBuiltOnFirstUse) {
  ArmsCache c;
  // r3 is put into two imports, at place 2 in i1 and at place 0 in i0, so the index has to hold
  // both an import and a place for it.
  c.apply_all({kStaged, {"warehouse.price.list.staged", J(R"({"importId":"i0","rows":[{"rowId":"r3"}]})")}});
  c.store = c.reloaded();
  // Without this the test could pass with an index that was already built, and would say nothing
  // about building it on first use.
  ASSERT_FALSE(c.store.price_row_index.built());
  ASSERT_EQ(c.apply({"warehouse.our.price.changed", J(R"({"rowId":"r3","ourPrice":4})")}), O::Applied);
  EXPECT_EQ(import_of(c.store, "i0").rows[0].our_price, 4);
  // A price in both imports shows that the built index covers each holder of r3 and not just the
  // first.
  EXPECT_EQ(import_of(c.store, "i1").rows[2].our_price, 4);
  expect_round_trip(c, "after the reload");
}

}  // namespace
}  // namespace brovask::test
