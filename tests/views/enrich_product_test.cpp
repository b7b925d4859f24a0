/*
 * Checks how a product row gets the names of its model, fabric, colour and category from the rows
 * it refers to. One small store feeds a table of cases, and every case goes by three routes: an
 * index built over the store, the lookup for a single product, and the call that writes the names
 * into the row. The first two must agree, and the third must give the expected names. A second
 * test lists products and checks their order, their filled names and that a stored row stays
 * unchanged.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/list_order.h"
#include "views/product_name_index.h"
#include "views/view_lists.h"

namespace brovask {
namespace {

using Opt = std::optional<std::string>;

// A model, a category, two fabric variants (one whose fabric is missing) and
// rows whose names are empty.
ProjectionStore catalogue() {
  ProjectionStore s = projection_new();
  s.models["m1"] = {.model_id = "m1", .name = "Lotos"};
  s.models["m-empty"] = {.model_id = "m-empty", .name = ""};
  s.categories["c1"] = {.category_id = "c1", .name = "Sofas"};
  s.categories["c-empty"] = {.category_id = "c-empty", .name = ""};
  s.fabrics["f1"] = {.fabric_id = "f1", .name = "Velvet"};
  s.fabrics["f-empty"] = {.fabric_id = "f-empty", .name = ""};
  s.fabric_variants["v1"] = {.variant_id = "v1", .fabric_id = "f1", .exact_color = "Grey"};
  // The fabric id has no row in s.fabrics, so the colour can be found while the fabric name
  // cannot.
  s.fabric_variants["v-orphan"] = {.variant_id = "v-orphan", .fabric_id = "f-gone", .exact_color = "Blue"};
  // This variant does lead to a fabric, but both its colour and the fabric's name are empty; the
  // cases expect such names to stay absent, not to become empty strings.
  s.fabric_variants["v-blank"] = {.variant_id = "v-blank", .fabric_id = "f-empty", .exact_color = ""};
  return s;
}

TEST(EnrichProductView, FillsOnlyAbsentNamesFromExistingRows) {
  const struct {
    const char* name;
    ProductView product;
    // The names expected after filling; {} means the name stays absent.
    Opt model_name, fabric_name, exact_color, category_name;
  } cases[] = {
      {"all references, no names (as loaded from the cache)",
       {.model_id = "m1", .fabric_variant_id = "v1", .category_id = "c1"},
       "Lotos", "Velvet", "Grey", "Sofas"},
      {"names already held are kept",
       {.model_id = "m1", .fabric_variant_id = "v1", .category_id = "c1", .model_name = "Old",
        .fabric_name = "Old fabric", .exact_color = "Old colour", .category_name = "Old category"},
       "Old", "Old fabric", "Old colour", "Old category"},
      {"fabric name held: only the colour is filled",
       {.fabric_variant_id = "v1", .fabric_name = "Mine"}, {}, "Mine", "Grey", {}},
      {"colour held: only the fabric name is filled",
       {.fabric_variant_id = "v1", .exact_color = "Mine"}, {}, "Velvet", "Mine", {}},
      {"variant whose fabric is missing", {.fabric_variant_id = "v-orphan"}, {}, {}, "Blue", {}},
      {"rows with empty names", {.model_id = "m-empty", .fabric_variant_id = "v-blank", .category_id = "c-empty"},
       {}, {}, {}, {}},
      {"references to missing rows", {.model_id = "m9", .fabric_variant_id = "v9", .category_id = "c9"},
       {}, {}, {}, {}},
      {"no variant: no colour or fabric name", {.model_id = "m1"}, "Lotos", {}, {}, {}},
      {"exact match only", {.model_id = "M1", .category_id = " c1"}, {}, {}, {}, {}},
  };
  const ProjectionStore store = catalogue();
  // Built once and asked for every case; the store is declared first, so it outlives the index.
  const ProductNameIndex index(store);
  const auto same_names = [](const ProductNames& a, const ProductNames& b) {
    return a.model_name == b.model_name && a.fabric_name == b.fabric_name && a.exact_color == b.exact_color &&
           a.category_name == b.category_name;
  };
  for (const auto& c : cases) {
    // The index gathered for whole lists finds what the model's maps give.
    EXPECT_TRUE(same_names(index.names_of(c.product), product_names(store, c.product))) << c.name;
    // The cases are const and enrich_product_view writes into its argument, so it gets a copy.
    ProductView p = c.product;
    p.color_tag_name = std::nullopt;
    enrich_product_view(store, p);
    EXPECT_EQ(p.model_name, c.model_name) << c.name;
    EXPECT_EQ(p.fabric_name, c.fabric_name) << c.name;
    EXPECT_EQ(p.exact_color, c.exact_color) << c.name;
    EXPECT_EQ(p.category_name, c.category_name) << c.name;
    EXPECT_EQ(p.color_tag_name, std::nullopt) << c.name;  // never completed
  }
}

TEST(EnrichProductView, ListingCompletesCopiesAndKeepsTheModelUntouched) {
  ProjectionStore store = catalogue();
  // p1 and p2 share the code "A", which leaves the id to decide; "9" (0x39), "A" (0x41) and "a"
  // (0x61) give the rest of the order.
  store.products["p2"] = {.product_id = "p2", .code = "A", .deleted = true, .model_id = "m1"};
  store.products["p1"] = {.product_id = "p1", .code = "A", .fabric_variant_id = "v1"};
  store.products["p0"] = {.product_id = "p0", .code = "9", .category_id = "c1"};
  store.products["p3"] = {.product_id = "p3", .code = "a"};

  const std::vector<ProductView> rows = list_products_sorted(store);
  // Stops the test on a wrong count, because the lines below index rows 0 to 3.
  ASSERT_EQ(rows.size(), 4u);
  // A digit before a letter, upper case before lower case, ties by productId;
  // deleted products are listed like any other.
  EXPECT_EQ(rows[0].product_id, "p0");
  EXPECT_EQ(rows[1].product_id, "p1");
  EXPECT_EQ(rows[2].product_id, "p2");
  EXPECT_EQ(rows[3].product_id, "p3");
  EXPECT_EQ(rows[0].category_name, Opt("Sofas"));
  EXPECT_EQ(rows[1].exact_color, Opt("Grey"));
  EXPECT_EQ(rows[2].model_name, Opt("Lotos"));
  EXPECT_TRUE(rows[2].deleted);
  EXPECT_EQ(store.products.at("p2").model_name, std::nullopt);
}

}  // namespace
}  // namespace brovask
