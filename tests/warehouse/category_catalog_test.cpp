// The category and company catalogue commands through the dispatcher, and
// the permission step of every catalogue command.
#include <string>

#include <gtest/gtest.h>

#include "road_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using namespace test;


using CategoryCommands = test::ManagerRoad;
using CatalogCommands = test::ManagerRoad;

// Create and update read blanks differently. On create a blank parentId counts as not given and a
// blank name is refused; on update a blank name is left out, an empty or blank parentId goes out
// as null, and a JSON null is left out like a missing key. A 121-letter name with a bad parent
// shows that name is checked before parentId, and a bad categoryId comes before both.
TEST_F(CategoryCommands, CreateUpdateAndDelete) {
  const std::string id = R"("categoryId":")" + kId + R"(")";
  // The kDigits rows get through the command's own UUID check and are stopped by the data
  // validation after it, so their text differs from the one for p or c. The letter к takes two
  // bytes in UTF-8: 120 of them, 240 bytes, pass and 121 fail, so characters are counted, not
  // bytes.
  struct Case {
    const char* command;
    std::string args;
    std::string expected;
  } cases[] = {
      {"wh_category_create", R"({"name":" Sofas "})", R"({"categoryId":"NEW","name":"Sofas"})"},
      {"wh_category_create", R"({"name":"Sofas","parentId":" )" + kUpper + R"( "})",
       R"({"categoryId":"NEW","name":"Sofas","parentId":")" + kUpper + R"("})"},
      {"wh_category_create", R"({"name":"Sofas","parentId":" "})", R"({"categoryId":"NEW","name":"Sofas"})"},
      {"wh_category_create", R"({"name":"Sofas","parentId":""})", R"({"categoryId":"NEW","name":"Sofas"})"},
      {"wh_category_create", R"({"name":"Sofas","parentId":"p"})", "parentId is not a valid UUID"},
      {"wh_category_create", R"({"name":"Sofas","parentId":")" + kDigits + R"("})",
       "data validation failed for warehouse.category.create v1: …"},
      {"wh_category_create", R"({"name":"  "})", "name must be 1-120 characters"},
      {"wh_category_create", R"({"name":")" + repeat("к", 120) + R"("})",
       R"({"categoryId":"NEW","name":")" + repeat("к", 120) + R"("})"},
      {"wh_category_create", R"({"name":")" + repeat("к", 121) + R"(","parentId":"p"})", "name must be 1-120 characters"},
      {"wh_category_create", R"({"parentId":5})",
       "invalid args `name` for command `wh_category_create`: command wh_category_create missing required key name"},
      {"wh_category_update", "{" + id + R"(,"name":" "})", "{" + id + "}"},
      {"wh_category_update", "{" + id + R"(,"name":" Beds ","parentId":" )" + kUpper + R"( "})",
       "{" + id + R"(,"name":"Beds","parentId":")" + kUpper + R"("})"},
      {"wh_category_update", "{" + id + R"(,"parentId":""})", "{" + id + R"(,"parentId":null})"},
      {"wh_category_update", "{" + id + R"(,"parentId":" "})", "{" + id + R"(,"parentId":null})"},
      {"wh_category_update", "{" + id + R"(,"parentId":null})", "{" + id + "}"},
      {"wh_category_update", "{" + id + R"(,"name":")" + repeat("к", 121) + R"(","parentId":"p"})",
       "name must be 1-120 characters"},
      {"wh_category_update", "{" + id + R"(,"parentId":"p"})", "parentId is not a valid UUID"},
      {"wh_category_update", R"({"categoryId":"c","name":")" + repeat("к", 121) + R"("})", "categoryId is not a valid UUID"},
      {"wh_category_update", R"({"categoryId":5,"parentId":5})",
       "invalid args `categoryId` for command `wh_category_update`: invalid type: integer `5`, expected a string"},
      {"wh_category_update", "{" + id + R"(,"parentId":5,"name":5})",
       "invalid args `parentId` for command `wh_category_update`: invalid type: integer `5`, expected a string"},
      {"wh_category_update", R"({"categoryId":")" + kDigits + R"("})",
       "data validation failed for warehouse.category.update v1: …"},
      {"wh_category_delete", R"({"categoryId":" )" + kUpper + R"( "})", R"({"categoryId":")" + kUpper + R"("})"},
      {"wh_category_delete", R"({"categoryId":"c"})", "categoryId is not a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 120));
    // NEW in the expected data stands for the id that a create draws; updates and deletes are
    // expected to keep the id they were given.
    expect_outcome(outcome(c.command, c.args, "categoryId"), c.expected);
  }
  // The ids themselves are compared here: two calls with the same arguments must not share one. A
  // refusal text would not parse, and the exception would fail the test.
  auto first = json::parse(outcome("wh_category_create", R"({"name":"Sofas"})"));
  auto second = json::parse(outcome("wh_category_create", R"({"name":"Sofas"})"));
  EXPECT_NE(first["categoryId"], second["categoryId"]);
}

// A catalogue with its keys out of order and numbers of both kinds.
const std::string kCatalog =
    R"({"nodes":[{"slug":"sofas","type":"group","name":"Sofas","data":{"z":1.5,"a":10}},)"
    R"({"type":"model","slug":"vega","parentSlug":"sofas","name":"Vega","images":["b.jpg","a.jpg"]}],)"
    R"("display":{"theme":{"dark":true,"accent":"#336"},"order":[3,1,2]},"templateVersion":1,)"
    R"("company":{"slug":"vega","name":"Vega"},"firmId":")" + kId + R"("})";

// Turns bare text into a JSON string with its quotes, because with() parses its value: a UUID
// without quotes would not parse, while 5 is passed as it is to make firmId a number.
std::string quoted_id(const std::string& text) { return json(text).dump(); }

// Gives the publish arguments for kCatalog with one top-level key changed, so a case differs from
// the passing one in a single place. The value is JSON text, and an empty one removes the key:
// "[]" for company makes it an array, "" leaves it out.
std::string with(const std::string& key, const std::string& value) {
  json catalog = json::parse(kCatalog);
  if (value.empty()) catalog.erase(key);
  else catalog[key] = json::parse(value);
  return R"({"catalog":)" + catalog.dump() + "}";
}

// The command itself checks that firmId is a UUID, company an object and nodes a non-empty array;
// templateVersion, company.slug and the number of nodes are left to the data validation. A catalog
// that is null, a string or an array has none of the three keys and answers with the firmId text.
// A blank before firmId is refused, not trimmed as in the delete command.
TEST_F(CatalogCommands, PublishChecksThreeThingsAndSendsTheValueItself) {
  // Builds 501 nodes, n0 to n500, with a comma before each but the first. Their slug, type and
  // name follow the group node in kCatalog, so it is the count that sets this case apart.
  std::string nodes = "[";
  for (int i = 0; i < 501; ++i) nodes += std::string(i ? "," : "") + R"({"slug":"n)" + std::to_string(i) + R"(","type":"group","name":"N"})";
  nodes += "]";
  struct Case {
    const char* label;
    std::string args;
    std::string expected;
  } cases[] = {
      {"a passing catalogue", R"({"catalog":)" + kCatalog + "}", kCatalog},
      {"catalog missing", R"({"firmId":")" + kId + R"("})",
       "invalid args `catalog` for command `wh_company_catalog_publish`: command wh_company_catalog_publish missing "
       "required key catalog"},
      {"catalog null", R"({"catalog":null})", "catalog.firmId is not a valid UUID"},
      {"catalog a string", R"({"catalog":"vega"})", "catalog.firmId is not a valid UUID"},
      {"catalog an array", R"({"catalog":[)" + kCatalog + "]}", "catalog.firmId is not a valid UUID"},
      {"a blank before firmId", with("firmId", quoted_id(" " + kId)), "catalog.firmId is not a valid UUID"},
      {"firmId a number", with("firmId", "5"), "catalog.firmId is not a valid UUID"},
      {"no firmId", with("firmId", ""), "catalog.firmId is not a valid UUID"},
      {"a 32-digit firmId is the schema's to refuse", with("firmId", quoted_id(kDigits)),
       "data validation failed for warehouse.company.catalog.publish v1: …"},
      {"no company", with("company", ""), "catalog.company must be an object"},
      {"company an array", with("company", "[]"), "catalog.company must be an object"},
      {"nodes empty", with("nodes", "[]"), "catalog.nodes must be a non-empty array"},
      {"nodes absent", with("nodes", ""), "catalog.nodes must be a non-empty array"},
      {"nodes an object", with("nodes", R"({"slug":"sofas"})"), "catalog.nodes must be a non-empty array"},
      {"no templateVersion", with("templateVersion", ""), "data validation failed for warehouse.company.catalog.publish v1: …"},
      {"a company without slug", with("company", R"({"name":"Vega"})"),
       "data validation failed for warehouse.company.catalog.publish v1: …"},
      {"501 nodes", with("nodes", nodes), "data validation failed for warehouse.company.catalog.publish v1: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_outcome(outcome("wh_company_catalog_publish", c.args), c.expected);
  }
  // The passing one goes out as given: same values, arrays in order, 1.5 and
  // 10 unconverted, keys in byte order at every level.
  const std::string sent = outcome("wh_company_catalog_publish", R"({"catalog":)" + kCatalog + "}");
  // kCatalog writes z before a and theme before order, so finding them the other way round shows
  // the sorting, while [3,1,2] and b.jpg before a.jpg show that arrays are left alone.
  EXPECT_NE(sent.find(R"("data":{"a":10,"z":1.5})"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("display":{"order":[3,1,2],"theme":{"accent":"#336","dark":true}})"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("images":["b.jpg","a.jpg"],"name":"Vega","parentSlug":"sofas")"), std::string::npos) << sent;
}

// The blanks around kUpper go and its capitals stay; text that is no UUID gets the command's own
// refusal.
TEST_F(CatalogCommands, DeleteSendsTheTrimmedFirmId) {
  expect_outcome(outcome("wh_company_catalog_delete", R"({"firmId":" )" + kUpper + R"( "})"),
                 R"({"firmId":")" + kUpper + R"("})");
  expect_outcome(outcome("wh_company_catalog_delete", R"({"firmId":"f"})"), "firmId is not a valid UUID");
}

// Every catalogue command: signed out a bad argument answers its own text
// and a good call "not signed in"; without warehouse.manage a good call is
// refused; nothing is stored.
class CataloguePermission : public test::WarehouseRoad {};

// Walks the fifteen commands twice, first signed out, then signed in without the needed
// permission. A bad argument gets the same text both times, so the command's own checks do not
// depend on who is asking.
TEST_F(CataloguePermission, OwnChecksFirstThenThePermission) {
  const std::string id = R"(")" + kId + R"(")";
  // A good call has to pass just the command's own checks. The publish one has an empty company
  // and no templateVersion, which the test above expects the data validation to refuse, yet here
  // it answers "not signed in": sign-in and permission come before that validation.
  struct Case {
    const char* command;
    std::string bad;
    std::string bad_answer;
    std::string good;
  } cases[] = {
      {"wh_model_create", R"({"input":{"modelId":"m","name":"Vega"}})", "modelId is not a valid UUID",
       R"({"input":{"modelId":)" + id + R"(,"name":"Vega"}})"},
      {"wh_model_update", R"({"modelId":"m"})", "modelId is not a valid UUID", R"({"modelId":)" + id + "}"},
      {"wh_model_categorize", R"({"modelId":"m"})", "modelId is not a valid UUID", R"({"modelId":)" + id + "}"},
      {"wh_model_fabrics_define", R"({"modelId":)" + id + R"(,"rows":[]})", "the fabrics table needs 1-5000 rows",
       R"({"modelId":)" + id + R"(,"rows":[[)" + id + R"(,"A",null,null,null]]})"},
      {"wh_model_variants_define", R"({"modelId":)" + id + R"(,"variantIds":["v"]})", "variantId v is not a valid UUID",
       R"({"modelId":)" + id + R"(,"variantIds":[]})"},
      {"wh_fabric_create", R"({"input":{"name":" "}})", "name must be 1-200 characters", R"({"input":{"name":"Linen"}})"},
      {"wh_fabric_update", R"({"fabricId":"f"})", "fabricId is not a valid UUID", R"({"fabricId":)" + id + "}"},
      {"wh_fabric_delete", R"({"fabricId":"f"})", "fabricId is not a valid UUID", R"({"fabricId":)" + id + "}"},
      {"wh_fabric_variant_create", R"({"input":{"fabricId":"f","exactColor":"Sand"}})", "fabricId is not a valid UUID",
       R"({"input":{"fabricId":)" + id + R"(,"exactColor":"Sand"}})"},
      {"wh_fabric_variant_update", R"({"variantId":"v"})", "variantId is not a valid UUID", R"({"variantId":)" + id + "}"},
      {"wh_category_create", R"({"name":""})", "name must be 1-120 characters", R"({"name":"Sofas"})"},
      {"wh_category_update", R"({"categoryId":"c"})", "categoryId is not a valid UUID", R"({"categoryId":)" + id + "}"},
      {"wh_category_delete", R"({"categoryId":"c"})", "categoryId is not a valid UUID", R"({"categoryId":)" + id + "}"},
      {"wh_company_catalog_publish", R"({"catalog":null})", "catalog.firmId is not a valid UUID",
       R"({"catalog":{"firmId":)" + id + R"(,"company":{},"nodes":[{}]}})"},
      {"wh_company_catalog_delete", R"({"firmId":"f"})", "firmId is not a valid UUID", R"({"firmId":)" + id + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(outcome(c.command, c.bad), c.bad_answer);
    EXPECT_EQ(outcome(c.command, c.good), "not signed in");
  }
  // The two halves of warehouse.manage are held apart, view on the warehouse and manage on the
  // orders, so neither the area nor the action is enough alone.
  fx.sign_in({{"warehouse", {"view"}}, {"orders", {"manage"}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(outcome(c.command, c.bad), c.bad_answer);
    EXPECT_EQ(outcome(c.command, c.good), "permission denied: warehouse.manage required");
  }
  // Covers both rounds: fifteen commands with a bad and a good call, twice, make sixty calls, and
  // none may leave a row in the outbox.
  EXPECT_TRUE(fx.rows().empty());
}

}  // namespace
}  // namespace brovask
