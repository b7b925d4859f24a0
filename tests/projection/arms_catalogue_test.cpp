// Category, product, composition, fabric and variant facts: model rows and
// cache rows after each fact.
#include "projection/arms_fixture.h"

namespace brovask::test {
namespace {

using O = ProjectionOutcome;
using V = ViewCollection;

// The stored product that many cases start from. It names model m1 and category c1, yet creates
// neither, so the references may dangle. The image and the lead time of 14 are there so that a
// case can tell a kept value from a cleared one.
const Fact kProduct{"warehouse.product.created",
                    J(R"({"productId":"p1","code":"C-1","name":"Sofa","modelId":"m1","categoryId":"c1",
                         "images":["a.jpg"],"leadTimeDays":14})")};

// Sets the two ways a category is written against each other: created builds the row from the fact
// alone, while updated merges into the stored row and makes one when the id is new. A member of
// the wrong type does not make the fact fail.
TEST(CatalogueArms, CategoryFacts) {
  run_cases({
      {"created without name and with a non-text parent",
       {},
       {"warehouse.category.created", J(R"({"categoryId":"c1","parentId":7})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // The number 7 is not a text, so the parent counts as absent. A missing name becomes the
         // empty text, not a null, as the cache row below also shows.
         EXPECT_EQ(s.categories.at("c1"), (CategoryView{"c1", "", std::nullopt}));
         EXPECT_EQ(c.rows("SELECT category_id, name, parent_id FROM categories"),
                   (std::vector<std::vector<std::string>>{{"c1", "", "NULL"}}));
       }},
      {"created replaces the stored row",
       {{"warehouse.category.created", J(R"({"categoryId":"c1","name":"Old","parentId":"root"})")}},
       {"warehouse.category.created", J(R"({"categoryId":"c1","name":"New"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The first fact stored parent "root" and the second leaves parentId out. The parent is
         // now empty, so nothing of the old row was merged in.
         EXPECT_EQ(s.categories.at("c1"), (CategoryView{"c1", "New", std::nullopt}));
       }},
      {"updated makes an unknown category",
       {},
       {"warehouse.category.updated", J(R"({"categoryId":"c9","parentId":"root"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(s.categories.at("c9"), (CategoryView{"c9", "", "root"}));
       }},
      {"updated: an absent parent stays, a null parent clears",
       {{"warehouse.category.created", J(R"({"categoryId":"c1","name":"A","parentId":"root"})")},
        {"warehouse.category.updated", J(R"({"categoryId":"c1","name":"B"})")}},
       {"warehouse.category.updated", J(R"({"categoryId":"c2","parentId":null})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // After both setup facts c1 has the new name B and still the parent "root", because the
         // update did not carry the key. The null parent meets a new row here, c2; the next case
         // sends one to a stored row.
         EXPECT_EQ(s.categories.at("c1"), (CategoryView{"c1", "B", "root"}));
         EXPECT_EQ(s.categories.at("c2").parent_id, std::nullopt);
       }},
      {"updated with a null parent on a stored category",
       {{"warehouse.category.created", J(R"({"categoryId":"c1","name":"A","parentId":"root"})")}},
       {"warehouse.category.updated", J(R"({"categoryId":"c1","name":5,"parentId":null})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The two unusable values act differently: name 5 is not a text and leaves "A" in place,
         // while an explicit null parent clears "root".
         EXPECT_EQ(s.categories.at("c1"), (CategoryView{"c1", "A", std::nullopt}));
       }},
      {"deleted for an unknown id still sends a removal",
       {},
       {"warehouse.category.deleted", J(R"({"categoryId":"c5","name":"Gone"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_TRUE(s.categories.empty());
         // The removal is queued under the fact's id without regard to whether the model held a
         // row, so a delete that changes nothing in the model is still pending for the collection.
         EXPECT_TRUE(pending_delete(s, V::Categories, "c5"));
         EXPECT_EQ(c.one("SELECT count(*) FROM categories"), "0");
       }},
      {"deleted never cascades to products",
       {kProduct, {"warehouse.category.created", J(R"({"categoryId":"c1","name":"Sofas"})")}},
       {"warehouse.category.deleted", J(R"({"categoryId":"c1"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_FALSE(s.categories.contains("c1"));
         // The product goes on naming c1 after the category row is gone, so code that follows
         // category_id has to cope with an id that finds nothing.
         EXPECT_EQ(s.products.at("p1").category_id, "c1");
         EXPECT_EQ(c.one("SELECT count(*) FROM categories"), "0");
       }},
      {"without an id",
       {},
       {"warehouse.category.created", J(R"({"categoryId":"","name":"X"})")},
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.categories.empty()); }},
  });
}

// A product row is fed by several kinds of facts. The cases pin down which fields a second created
// rebuilds, which it must carry over, and how updated treats each key as absent, null or of the
// wrong type.
TEST(CatalogueArms, ProductFacts) {
  // Every field that other facts own, set before the product is created again.
  const std::vector<Fact> owned_elsewhere = {
      kProduct,
      {"warehouse.price.changed", J(R"({"productId":"p1","price":"100","currency":"EUR","rowId":"r1"})")},
      {"warehouse.stock.received", J(R"({"productId":"p1","qty":4})")},
      {"warehouse.assortment.assigned", J(R"({"productId":"p1","price":120})")},
      {"warehouse.product.updated",
       J(R"({"productId":"p1","transportMode":"flat","transportValue":10,"markupPct":20,"promoPct":5})")},
      {"warehouse.stock.returned", J(R"({"productId":"p1","returnedBy":"ann","reason":"scratch"})")},
      {"warehouse.product.deleted", J(R"({"productId":"p1"})")},
  };
  run_cases({
      {"created for a stored product carries commercial and after-sale fields over",
       owned_elsewhere,
       {"warehouse.product.created", J(R"({"productId":"p1","code":"C-2","name":"Sofa II","images":"none"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const ProductView& p = s.products.at("p1");
         EXPECT_EQ(p.code, "C-2");
         // The last setup fact marked p1 as deleted; creating it again takes the mark off.
         EXPECT_FALSE(p.deleted);
         // The price arrived as the text "100" and is held as a number. It stays apart from the
         // assortment's price of 120, which lands in magazine_price.
         EXPECT_EQ(p.price, 100);
         EXPECT_EQ(p.currency, "EUR");
         EXPECT_EQ(p.qty, 4);
         EXPECT_EQ(p.magazine_price, 120);
         EXPECT_EQ(p.transport_mode, "flat");
         EXPECT_EQ(p.transport_value, 10);
         EXPECT_EQ(p.markup_pct, 20);
         EXPECT_EQ(p.promo_pct, 5);
         EXPECT_EQ(p.returned_by, "ann");
         // The single price fact, with row r1, left one level. Rebuilding the product must neither
         // drop it nor add a second.
         ASSERT_EQ(p.price_levels.size(), 1u);
         EXPECT_EQ(p.images, TextList{"a.jpg"});  // not an array: kept
         EXPECT_EQ(p.model_id, std::nullopt);     // left out: cleared
         EXPECT_EQ(p.category_id, std::nullopt);
         EXPECT_EQ(p.lead_time_days, std::nullopt);
       }},
      {"created: every descriptive member lands in its own field",
       {},
       {"warehouse.product.created",
        J(R"({"productId":"p3","code":"C-3","name":"Oslo","description":"deep","modelId":"m3",
              "fabricVariantId":"v3","categoryId":"c3","firmId":"f3","modelName":"Oslo M","fabricName":"Velvet",
              "exactColor":"sand","colorTagName":"beige","categoryName":"Sofas","leadTimeDays":9,
              "images":["a.jpg",1,"b.jpg"],"extra":"ignored"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // No two members of the fact share a value, so two fields swapped in the projection would
         // fail here instead of passing by chance.
         const ProductView& p = s.products.at("p3");
         EXPECT_EQ(p.product_id, "p3");
         EXPECT_EQ(p.code, "C-3");
         EXPECT_EQ(p.name, "Oslo");
         EXPECT_EQ(p.description, "deep");
         EXPECT_EQ(p.model_id, "m3");
         EXPECT_EQ(p.fabric_variant_id, "v3");
         EXPECT_EQ(p.category_id, "c3");
         EXPECT_EQ(p.firm_id, "f3");
         EXPECT_EQ(p.model_name, "Oslo M");
         EXPECT_EQ(p.fabric_name, "Velvet");
         EXPECT_EQ(p.exact_color, "sand");
         EXPECT_EQ(p.color_tag_name, "beige");
         EXPECT_EQ(p.category_name, "Sofas");
         EXPECT_EQ(p.lead_time_days, 9);
         // The entry 1 is not a text and is dropped alone; the texts around it stay, in their
         // order.
         EXPECT_EQ(p.images, (TextList{"a.jpg", "b.jpg"}));
       }},
      {"created without an images array gives a new product no images",
       {},
       {"warehouse.product.created", J(R"({"productId":"p2","images":{"a":1},"leadTimeDays":3.5})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // Images that are no array mean "keep what is stored", and a new product has nothing
         // stored, so the list is empty. With p1 in the first case the same rule kept a.jpg.
         EXPECT_TRUE(s.products.at("p2").images.empty());
         // A lead time must be a whole number: 3.5 is neither rounded nor cut to 3, it is left
         // unset.
         EXPECT_EQ(s.products.at("p2").lead_time_days, std::nullopt);
         EXPECT_EQ(c.one("SELECT count(*) FROM products"), "1");
       }},
      {"updated for a product that is not stored",
       {},
       {"warehouse.product.updated", J(R"({"productId":"p1","name":"X"})")},
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.products.empty()); }},
      {"updated without a product id",
       {kProduct},
       {"warehouse.product.updated", J(R"({"name":"X"})")},
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_EQ(s.products.at("p1").name, "Sofa"); }},
      {"updated merges key by key",
       {kProduct, {"warehouse.product.updated", J(R"({"productId":"p1","description":"d","markupPct":3})")}},
       {"warehouse.product.updated",
        J(R"({"productId":"p1","categoryId":null,"description":null,"transportValue":"12.5",
              "leadTimeDays":5,"markupPct":"7","images":"x"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         const ProductView& p = s.products.at("p1");
         // Null has no single meaning in an update: the category keeps c1, while the description
         // below is cleared.
         EXPECT_EQ(p.category_id, "c1");
         EXPECT_EQ(p.description, std::nullopt);
         // A transport value may come as numeric text, so "12.5" is read as 12.5. The markup does
         // not take text: "7" clears the stored 3 instead of replacing it.
         EXPECT_EQ(p.transport_value, 12.5);
         EXPECT_EQ(p.lead_time_days, 5);
         EXPECT_EQ(p.markup_pct, std::nullopt);
         EXPECT_EQ(p.images, TextList{"a.jpg"});
       }},
      {"updated: a lead time written 5.0 and a price that is no number clear",
       {kProduct, {"warehouse.product.updated", J(R"({"productId":"p1","transportValue":9})")}},
       {"warehouse.product.updated", J(R"({"productId":"p1","leadTimeDays":5.0,"transportValue":"nine"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The JSON parser reads 5.0 as a floating-point number, and only an integer counts as a
         // lead time. The stored 14 is cleared, not kept and not set to 5.
         EXPECT_EQ(s.products.at("p1").lead_time_days, std::nullopt);
         // Text that does not read as a number clears the stored 9; it neither stays nor becomes
         // zero.
         EXPECT_EQ(s.products.at("p1").transport_value, std::nullopt);
       }},
      {"deleted keeps the row, marked, sent as an upsert",
       {kProduct},
       {"warehouse.product.deleted", J(R"({"productId":"p1","reason":"old","name":"Sofa, old"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_TRUE(s.products.at("p1").deleted);
         // The delete fact also merges the name it carries, so the marked row shows the latest
         // one.
         EXPECT_EQ(s.products.at("p1").name, "Sofa, old");
         // Since the row stays, the change must be queued as an upsert; a pending delete would
         // drop the row that carries the mark.
         EXPECT_TRUE(pending_upsert(s, V::Products, "p1"));
         EXPECT_EQ(c.one("SELECT deleted FROM products WHERE product_id = 'p1'"), "1");
       }},
      {"composition with an empty module list",
       {},
       {"warehouse.product.composition.changed", J(R"({"productId":"p1","modules":[]})")},
       O::Skipped,
       [](const ProjectionStore& s, ArmsCache&) { EXPECT_TRUE(s.compositions.empty()); }},
      {"composition kept as it came, with or without a product",
       {},
       {"warehouse.product.composition.changed", J(R"({"productId":"p7","modules":[{"code":"A","qty":"x"},3]})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         // Modules are not checked or reshaped: the text quantity "x" and the bare 3 both pass
         // through, and no product p7 needs to exist.
         EXPECT_EQ(s.compositions.at("p7").modules, J(R"([{"code":"A","qty":"x"},3])"));
         // This compares text, not parsed JSON, so the column must hold the compact form without
         // spaces.
         EXPECT_EQ(c.one("SELECT modules FROM compositions"), R"([{"code":"A","qty":"x"},3])");
       }},
  });
}

// Fabrics and variants have their own merge rules, which differ from those of categories and
// products: a created fabric keeps part of the stored row, and null acts differently from one
// variant member to another.
TEST(CatalogueArms, FabricAndVariantFacts) {
  const Fact fabric{"warehouse.fabric.created",
                    J(R"({"fabricId":"f1","name":"Linen","parentId":"f0","priceGroup":"B","images":["l.jpg"]})")};
  run_cases({
      {"created for a stored fabric clears parent and group it leaves out",
       {fabric},
       {"warehouse.fabric.created", J(R"({"fabricId":"f1","description":"soft"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // Name and images survive although the second created leaves them out, while parent f0
         // and group B are cleared. A category created again would have lost its name.
         EXPECT_EQ(s.fabrics.at("f1"), (FabricView{"f1", "Linen", "soft", {"l.jpg"}, std::nullopt, std::nullopt}));
       }},
      {"updated leaves parent and group it leaves out",
       {fabric},
       {"warehouse.fabric.updated", J(R"({"fabricId":"f1","name":"Linen 2","images":["m.jpg"]})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // The same omission in an update keeps f0 and B. The image list is replaced as a whole,
         // not added to.
         EXPECT_EQ(s.fabrics.at("f1"), (FabricView{"f1", "Linen 2", std::nullopt, {"m.jpg"}, "f0", "B"}));
       }},
      {"deleted leaves the fabric's variants",
       {fabric, {"warehouse.fabric.variant.created", J(R"({"variantId":"v1","fabricId":"f1","exactColor":"red"})")}},
       {"warehouse.fabric.deleted", J(R"({"fabricId":"f1"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache& c) {
         EXPECT_TRUE(s.fabrics.empty());
         // The variant still names f1 after the fabric is gone; deleting a fabric does not
         // cascade.
         EXPECT_EQ(s.fabric_variants.at("v1").fabric_id, "f1");
         EXPECT_TRUE(pending_delete(s, V::Fabrics, "f1"));
         EXPECT_EQ(c.one("SELECT count(*) FROM fabric_variants"), "1");
       }},
      {"variant updated for an unknown id",
       {},
       {"warehouse.fabric.variant.updated", J(R"({"variantId":"v2","code":"K"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // An update is enough to make a variant. The fabric id and the exact colour, which the
         // fact lacks, become empty texts, while the producer stays unset.
         EXPECT_EQ(s.fabric_variants.at("v2"), (FabricVariantView{"v2", "", std::nullopt, "K", "", {}}));
       }},
      {"variant merge: producer stays on null, code clears on null",
       {{"warehouse.fabric.variant.created",
         J(R"({"variantId":"v1","fabricId":"f1","producerFirmId":"x","code":"K","exactColor":"red"})")}},
       {"warehouse.fabric.variant.updated", J(R"({"variantId":"v1","producerFirmId":null,"code":null,"fabricId":"f2"})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         // Null leaves producer "x" alone but clears code "K", a fabric id that is given moves the
         // variant to f2, and the absent colour stays red.
         EXPECT_EQ(s.fabric_variants.at("v1"), (FabricVariantView{"v1", "f2", "x", std::nullopt, "red", {}}));
       }},
      {"variant deleted without an id removes the empty id and is applied",
       {{"warehouse.fabric.variant.created", J(R"({"variantId":"v1"})")}},
       {"warehouse.fabric.variant.deleted", J(R"({})")},
       O::Applied,
       [](const ProjectionStore& s, ArmsCache&) {
         EXPECT_EQ(s.fabric_variants.size(), 1u);
         // The missing id is taken as the empty key and queued, while v1 is untouched. Fabric
         // deletes differ: without an id they are skipped, as the next test shows.
         EXPECT_TRUE(pending_delete(s, V::FabricVariants, ""));
       }},
  });
}

// An id that is absent, not a text or the empty text: the fact is skipped
// before any other member is read, and the model keeps no row of it.
TEST(CatalogueArms, FactsWithoutAUsableIdAreSkipped) {
  // Each fact runs against a model with nothing in it, so empty collections prove that the fact
  // left no row.
  auto nothing_stored = [](const ProjectionStore& s, ArmsCache&) {
    EXPECT_TRUE(s.products.empty());
    EXPECT_TRUE(s.categories.empty());
    EXPECT_TRUE(s.fabrics.empty());
    EXPECT_TRUE(s.models.empty());
    EXPECT_TRUE(s.firms.empty());
    EXPECT_TRUE(s.discount_codes.empty());
  };
  // The ids are unusable in three ways: absent, empty, or not a text (4, null, an array). The
  // other members are valid, so the id alone can cause the skip.
  const std::vector<Fact> facts = {
      {"warehouse.product.created", J(R"({"name":"X","code":"C"})")},
      {"warehouse.product.created", J(R"({"productId":"","name":"X"})")},
      {"warehouse.category.updated", J(R"({"categoryId":4,"name":"X"})")},
      {"warehouse.fabric.created", J(R"({"fabricId":null,"name":"X"})")},
      {"warehouse.fabric.deleted", J(R"({"name":"X"})")},
      {"warehouse.model.updated", J(R"({"modelId":"","name":"X"})")},
      {"warehouse.firm.created", J(R"({"firmId":["f1"],"name":"X"})")},
      {"warehouse.discount.code.created", J(R"({"codeId":"","code":"SPRING"})")},
  };
  std::vector<ArmCase> cases;
  // The type alone would not tell the two product facts apart in a failure trace, so the case name
  // also holds the data.
  for (const Fact& f : facts) cases.push_back({f.type + " " + f.data.dump(), {}, f, O::Skipped, nothing_stored});
  run_cases(cases);
}

// A stored product is created again while the table refuses writes. The model must go back to the
// old row, or memory would show a name that the file never took.
TEST(CatalogueArms, FailedWriteOfACreatedProductLeavesProductsAsTheyWere) {
  ArmsCache c;
  c.apply(kProduct);
  // This has to come after the setup fact: apply throws on a failed write, so p1 must be stored
  // before the trigger exists.
  c.refuse_writes("products");
  // Uses project rather than apply, because the error itself is examined and apply would turn it
  // into an exception.
  auto r = c.project({"warehouse.product.created", J(R"({"productId":"p1","name":"Renamed"})")});
  ASSERT_FALSE(r);
  // The trigger's own text in the message shows that the write failed there and not at some
  // earlier step.
  EXPECT_NE(r.error().message.find("refused"), std::string::npos);
  EXPECT_EQ(c.store.products.at("p1").name, "Sofa");
  // The comparison covers the sequence and event counters too, so a failed fact must not be
  // counted in the model alone.
  expect_round_trip(c, "after the failed write");
}

// The other side of the rollback: p2 had no earlier row to put back, so undoing the fact means
// removing the entry, with p1 left as the only product.
TEST(CatalogueArms, FailedWriteOfANewProductLeavesNoProduct) {
  ArmsCache c;
  c.apply(kProduct);
  c.refuse_writes("products");
  auto r = c.project({"warehouse.product.created", J(R"({"productId":"p2","name":"New"})")});
  ASSERT_FALSE(r);
  EXPECT_FALSE(c.store.products.contains("p2"));
  EXPECT_EQ(c.store.products.size(), 1u);
  expect_round_trip(c, "after the failed write");
}

}  // namespace
}  // namespace brovask::test
