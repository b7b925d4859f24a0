// Model, firm, pricing-profile, company-catalogue and price facts.
#include "projection/arms_fixture.h"

namespace brovask::test {
namespace {

using O = ProjectionOutcome;
using V = ViewCollection;

// Full enough that the update cases can tell a kept member from a cleared one. The variantIds are
// there to be passed over: a created fact does not set the variant list, which has a fact of its
// own.
const Fact kModel{"warehouse.model.created",
                  J(R"({"modelId":"m1","name":"Oslo","description":"deep","dimensions":"200x90","categoryId":"c1",
                       "firmId":"f1","images":["o.jpg"],"variantIds":["ignored"]})")};
// Has no price, so a price found on p1 later must come from a price fact.
const Fact kProduct{"warehouse.product.created", J(R"({"productId":"p1","name":"Sofa"})")};

// The update cases depend on how each member treats null, an empty text, a wrong type and absence.
// These rules differ from member to member, so a change to one of them should be checked against
// the other members here.
TEST(ModelArms, ModelFacts) {
  run_cases({
      {"updated for an unknown model makes it with an empty name",
       {},
       {"warehouse.model.updated", J(R"({"modelId":"m2","dimensions":"1x1"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // An update does not need an earlier created fact. The name it lacks becomes an empty
         // text and not a missing value.
         EXPECT_EQ(s.models.at("m2").name, "");
         EXPECT_EQ(s.models.at("m2").dimensions, "1x1");
         EXPECT_EQ(c.one("SELECT count(*) FROM models"), "1");
         // No product is stored in this case, so the counter has moved because of the model alone.
         EXPECT_TRUE(s.revisions[collection_index(V::Products)] > 0);  // products refer to models
       }},
      {"null keeps, empty text clears; categoryId the other way round",
       {kModel},
       {"warehouse.model.updated",
        J(R"({"modelId":"m1","description":null,"dimensions":"","firmId":7,"categoryId":null,"images":"x"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const ModelView& m = s.models.at("m1");
         // Null leaves the description as it was.
         EXPECT_EQ(m.description, "deep");
         // An empty text takes the value away, so the result is no value and not "".
         EXPECT_EQ(m.dimensions, std::nullopt);
         // A number is not a firm id and is passed over, so f1 stays.
         EXPECT_EQ(m.firm_id, "f1");
         // Here null does clear, unlike for the description above.
         EXPECT_EQ(m.category_id, std::nullopt);
         // A text in place of the list leaves the old images; it is not read as a list with one
         // element.
         EXPECT_EQ(m.images, TextList{"o.jpg"});
         // kModel came with a variant id, which must not have arrived.
         EXPECT_TRUE(m.variant_ids.empty());
       }},
      {"an empty categoryId is a category id",
       {kModel},
       {"warehouse.model.updated", J(R"({"modelId":"m1","categoryId":"","name":""})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The empty text is stored as it is. For dimensions the same input would have cleared the
         // value.
         EXPECT_EQ(s.models.at("m1").category_id, "");
         // The name takes an empty text as well, so an update can blank it.
         EXPECT_EQ(s.models.at("m1").name, "");
       }},
      {"list elements that fail their rule leave no gap",
       {},
       {"warehouse.model.created",
        J(R"({"modelId":"m1","functions":[{"icon":"a","label":"A"},{"icon":"b"},{"icon":"c","label":"C"}],
              "specs":[{"label":"L","value":"V"},"x"],"options":[{"name":"Legs","values":["oak",3]},{"name":"N"}],
              "sketches":["s1",2]})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const ModelView& m = s.models.at("m1");
         // The entry with icon b has no label and is dropped. A and C end up next to each other,
         // with no empty element between them.
         EXPECT_EQ(m.functions, (std::vector<ModelFunction>{{"a", "A"}, {"c", "C"}}));
         EXPECT_EQ(m.specs, (std::vector<ModelSpec>{{"L", "V"}}));
         // The rule works on two levels: the number 3 is dropped from the values of Legs, while
         // the option N, which has no values member, is dropped whole.
         EXPECT_EQ(m.options, (std::vector<ModelOption>{{"Legs", {"oak"}}}));
         EXPECT_EQ(m.sketches, TextList{"s1"});
       }},
      {"variants defined without a list empties it",
       {kModel, {"warehouse.model.variants.defined", J(R"({"modelId":"m1","variantIds":["v1","v2"]})")}},
       {"warehouse.model.variants.defined", J(R"({"modelId":"m1"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // An absent list counts as an empty one, so v1 and v2 are removed. This is not the way an
         // update works, where an absent member keeps its value.
         EXPECT_TRUE(s.models.at("m1").variant_ids.empty());
         // The rest of the model must survive a fact that is about its variants.
         EXPECT_EQ(s.models.at("m1").name, "Oslo");
       }},
      {"fabrics defined: rows replaced whole, prices read by their rules",
       {{"warehouse.model.fabrics.defined", J(R"({"modelId":"m1","rows":[{"fabricId":"a","group":"A"}]})")}},
       {"warehouse.model.fabrics.defined",
        J(R"({"modelId":"m1","rows":[{"fabricId":"b","group":"","price":"12.50","promoPrice":9,"surchargePct":"5"},
                                      {"fabricId":"c"}]})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // Row a from the first fact is gone, and c is dropped for want of a group. In row b an
         // empty group is accepted, the price is read from the text "12.50" and the promo price
         // from a number, but the surcharge given as the text "5" is not read.
         EXPECT_EQ(s.model_fabrics.at("m1").rows,
                   (std::vector<ModelFabricRow>{{"b", "", 12.5, 9.0, std::nullopt}}));
         // The fabric rows are stored apart from the models, so defining them for m1 does not
         // create a model m1.
         EXPECT_TRUE(s.models.empty());
       }},
      {"fabrics defined with rows not an array",
       {{"warehouse.model.fabrics.defined", J(R"({"modelId":"m1","rows":[{"fabricId":"a","group":"A"}]})")}},
       {"warehouse.model.fabrics.defined", J(R"({"modelId":"m1","rows":{}})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.model_fabrics.at("m1").rows.empty()); }},
      {"without a model id",
       {},
       {"warehouse.model.created", J(R"({"modelId":3,"name":"X"})")},
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.models.empty()); }},
  });
}

// Covers three kinds of price data that are written differently: a producer price can be withdrawn
// by its group, the configuration is merged member by member, and a firm's profile is replaced
// whole.
TEST(ModelArms, ProducerPricesConfigurationAndProfiles) {
  // Stores a price for f1 and x. The withdrawal case starts from it and names the same firm and
  // fabric.
  const Fact price{"warehouse.producer.fabric.price.changed",
                   J(R"({"firmId":"f1","fabricId":"x","group":"B","priceEur":"7.5"})")};
  run_cases({
      {"producer price stored under the joined key",
       {},
       price,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The key is the firm id, a colon and the fabric id. The price arrives as the text "7.5"
         // and is stored as a number.
         EXPECT_EQ(s.producer_fabric_prices.at("f1:x"), (ProducerFabricPriceView{"f1", "x", "B", 7.5}));
         // The table has the two ids in columns of their own, not the joined key. Query results
         // are compared as text.
         EXPECT_EQ(c.rows("SELECT firm_id, fabric_id, group_name, price_eur FROM producer_fabric_prices"),
                   (std::vector<std::vector<std::string>>{{"f1", "x", "B", "7.5"}}));
       }},
      {"a null group withdraws the price",
       {price},
       {"warehouse.producer.fabric.price.changed", J(R"({"firmId":"f1","fabricId":"x","group":null})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_TRUE(s.producer_fabric_prices.empty());
         // The deletion has to be announced under the joined key, the same one the price was
         // stored with.
         EXPECT_TRUE(pending_delete(s, V::ProducerFabricPrices, "f1:x"));
         EXPECT_EQ(c.one("SELECT count(*) FROM producer_fabric_prices"), "0");
       }},
      {"an empty group withdraws a price never stored",
       {},
       {"warehouse.producer.fabric.price.changed", J(R"({"firmId":"f1","fabricId":"y","group":""})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(pending_delete(s, V::ProducerFabricPrices, "f1:y")); }},
      {"an empty firm id",
       {},
       {"warehouse.producer.fabric.price.changed", J(R"({"firmId":"","fabricId":"y","group":"B"})")},
       O::Skipped,
       nullptr},
      {"first configuration has all five members",
       {},
       {"warehouse.price.config.changed", J(R"({"markupPct":30,"other":1})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The whole object is compared: members not given are present as null, and the unknown
         // member "other" is left out.
         EXPECT_EQ(*s.price_config,
                   J(R"({"transportMode":null,"transportValue":null,"markupPct":30,"vatPct":null,"promoPct":null})"));
         // There is a single configuration, saved under the fixed id "config".
         EXPECT_TRUE(pending_upsert(s, V::PriceConfig, "config"));
         EXPECT_EQ(s.revisions[collection_index(V::PriceConfig)], 1u);
         // It is kept as JSON text in the meta table. Both sides are compared as parsed values, so
         // the spacing of the text does not matter.
         EXPECT_EQ(J(c.one("SELECT value FROM meta WHERE key = 'price_config'")), *s.price_config);
       }},
      {"later facts merge; one without the keys is still applied",
       {{"warehouse.price.config.changed", J(R"({"markupPct":30,"vatPct":20})")},
        {"warehouse.price.config.changed", J(R"({"vatPct":null})")}},
       {"warehouse.price.config.changed", J(R"({})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The markup of 30 comes from the first fact and survives the next two, which do not name
         // it. The VAT rate was 20 and was cleared by null. Absent therefore keeps and null
         // clears, and the empty last fact changes no value.
         EXPECT_EQ(*s.price_config,
                   J(R"({"transportMode":null,"transportValue":null,"markupPct":30,"vatPct":null,"promoPct":null})"));
       }},
      {"a profile replaces the last one whole",
       {{"warehouse.firm.price.profile.changed", J(R"({"firmId":"f1","promoPct":5,"vatPct":20})")}},
       {"warehouse.firm.price.profile.changed",
        J(R"({"firmId":"f1","transportSource":"","vatPct":"20","doublingCount":2.0,"transportDoubling":2,
              "bgnPeg":true})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // Starts from an untouched profile and sets just what the second fact must deliver. The
         // promo rate of 5 from the first fact may not remain. The VAT rate given as a text and
         // the doubling count given as 2.0 are not read either, while transportDoubling, given as
         // the integer 2, is.
         FirmPriceProfile want;
         want.firm_id = "f1";
         want.transport_source = "";
         want.transport_doubling = 2;
         want.bgn_peg = true;
         EXPECT_EQ(s.firm_profiles.at("f1"), want);
       }},
  });
}

// These cases turn on seq, the sequence number a catalogue gets when it is first published. It has
// to survive a republication but not a removal.
TEST(ModelArms, CompanyCatalogues) {
  // The removal case uses this fact twice. Publication is fact 1, deletion is fact 2, and the
  // second publication is fact 3, which is why that case expects seq 3 and not 1.
  const Fact published{"warehouse.company.catalog.published",
                       J(R"({"firmId":"f1","company":{"n":"A"},"nodes":[1],"templateVersion":3})"),
                       "2026-03-01T10:00:00Z"};
  run_cases({
      {"first publication takes the fact's sequence",
       {},
       published,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         const CompanyCatalogView& row = s.company_catalogs.at("f1");
         EXPECT_EQ(row.seq, 1);
         EXPECT_EQ(row.template_version, 3);
         // The fact has no display member, which gives no value.
         EXPECT_EQ(row.display, std::nullopt);
         EXPECT_EQ(c.one("SELECT seq FROM company_catalogs"), "1");
       }},
      {"republication keeps seq and takes the new time",
       {published, {"warehouse.price.config.changed", J("{}")}},
       {"warehouse.company.catalog.published", J(R"({"firmId":"f1","templateVersion":2.5,"display":null})"),
        "2026-03-02T08:00:00Z"},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const CompanyCatalogView& row = s.company_catalogs.at("f1");
         // The configuration fact in between takes sequence 2, so the republication is the third
         // fact. A seq of 1 shows that the old number was carried over.
         EXPECT_EQ(row.seq, 1);
         EXPECT_EQ(row.published_at, "2026-03-02T08:00:00Z");
         // 2.5 is not a whole number, so the version becomes 1. The 3 of the earlier publication
         // is not kept.
         EXPECT_EQ(row.template_version, 1);
         // Apart from seq, the row is built anew: the company of the first publication is gone
         // because the second fact has none.
         EXPECT_EQ(row.company, nullptr);
         // A display of null reads the same as an absent one.
         EXPECT_EQ(row.display, std::nullopt);
       }},
      {"deleted for a firm without a catalogue",
       {},
       {"warehouse.company.catalog.deleted", J(R"({"firmId":"f9"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(pending_delete(s, V::CompanyCatalogs, "f9")); }},
      {"after a removal the next publication takes its own sequence",
       {published, {"warehouse.company.catalog.deleted", J(R"({"firmId":"f1"})")}},
       published,
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.company_catalogs.at("f1").seq, 3); }},
  });
}

// A price fact can change two things: the product's own price and currency and, if it names a row,
// one of the product's price levels. The cases keep the two apart.
TEST(ModelArms, PriceChangedAndFirms) {
  // With its rowId, this adds a level to p1 and also sets the price of p1 to 50. It depends on the
  // product being stored first, which the first case leaves out.
  const Fact level{"warehouse.price.changed",
                   J(R"({"productId":"p1","rowId":"r1","price":50,"currency":"EUR","firmId":"f1","purchasePrice":"30"})")};
  run_cases({
      {"a product that does not exist",
       {},
       level,
       O::Skipped,
       nullptr},
      {"without a rowId only price and currency change",
       {kProduct},
       {"warehouse.price.changed", J(R"({"productId":"p1","price":"9.5","currency":"BGN"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The text "9.5" is read as a number.
         EXPECT_EQ(s.products.at("p1").price, 9.5);
         EXPECT_EQ(s.products.at("p1").currency, "BGN");
         // Without a row id there is nothing to file a level under, so the list stays empty.
         EXPECT_TRUE(s.products.at("p1").price_levels.empty());
         EXPECT_EQ(c.one("SELECT price FROM products"), "9.5");
       }},
      {"a known rowId is replaced in place",
       {kProduct, level, {"warehouse.price.changed", J(R"({"productId":"p1","rowId":"r2","price":60})")}},
       {"warehouse.price.changed", J(R"({"productId":"p1","rowId":"r1","price":"abc"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const ProductView& p = s.products.at("p1");
         // The price went from 50 to 60 with the fact for r2. The text "abc" then leaves it at 60.
         EXPECT_EQ(p.price, 60);  // not a number: kept
         // The checks below index into the list, so the case has to stop if a level is missing.
         ASSERT_EQ(p.price_levels.size(), 2u);
         // r1 keeps its first place but none of its old content: firm f1 and the purchase price of
         // 30 are gone. The unreadable price that the product ignored is 0 in the level.
         EXPECT_EQ(p.price_levels[0], (PriceLevel{"r1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                                                  std::nullopt}));
         EXPECT_EQ(p.price_levels[1].row_id, "r2");
       }},
      {"firm updated with only a name",
       {{"warehouse.firm.created", J(R"({"firmId":"f1","name":"A","slug":"a","role":"producer"})")},
        {"warehouse.price.list.mapping.updated", J(R"({"firmId":"f1","mappings":[1]})")}},
       {"warehouse.firm.updated", J(R"({"firmId":"f1","name":"","mappings":null})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const FirmView& f = s.firms.at("f1");
         // An empty name is taken over, and the slug and role that the fact does not name stay.
         EXPECT_EQ(f.name, "");
         EXPECT_EQ(f.slug, "a");
         EXPECT_EQ(f.role, "producer");
         // Mappings are set by the mapping fact. The null that the firm update carries for them is
         // not applied, so the list from before remains, with the absent sheet as null.
         EXPECT_EQ(f.mappings, J(R"({"mappings":[1],"sheet":null})"));
       }},
      {"firm role null clears it",
       {{"warehouse.firm.created", J(R"({"firmId":"f1","role":"producer"})")}},
       {"warehouse.firm.updated", J(R"({"firmId":"f1","role":null})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.firms.at("f1").role, std::nullopt); }},
  });
}

}  // namespace
}  // namespace brovask::test
