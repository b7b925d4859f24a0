// The warehouse commands as the page calls them, on a real shared cache with
// the program's bus topology and no bus: decoding, the order of checks,
// permission and schema, the receipt and the queued outbox row.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "envelope/schema_registry.h"
#include "envelope/topic.h"
#include "road_cases.h"
#include "warehouse_test_call.h"

namespace brovask {
namespace {

using nlohmann::json;

using test::kId;
// A second id beside kId. Cases that carry two ids, such as a countId and a counted productId, put
// one in each place, so an answer that mixed them up would not match.
const std::string& kOther = test::kLower;

using test::WarehouseRoad;

// Builds the arguments as raw text, with extra pasted in just before the two closing braces. It
// must therefore be empty or start with a comma: ,"colour":"red" gives
// {"input":{"code":"SF-1","name":"Sofa","colour":"red"}}.
std::string product_input(const std::string& extra = "") {
  return R"({"input":{"code":"SF-1","name":"Sofa")" + extra + "}}";
}

// Signed out: decoding and each command's own checks answer first; valid
// arguments meet "not signed in".
TEST_F(WarehouseRoad, SignedOutArgumentsAnswerFirst) {
  // The positional form of a product: twelve elements, with nulls holding the places of absent
  // fields so that the later ones keep their positions. The long-array case cuts off the last
  // character and appends ,null] to reach 13 elements, so this text must end in the bare closing
  // bracket.
  const std::string exact_product =
      R"(["SF-1","Sofa",")" + kId + R"(",null,null,null,null,3,null,null,["a.jpg"],null])";
  // The answer shows how far a call got: "invalid args" means decoding failed, a plain message
  // such as "qty must be a positive integer" comes from the command's own check, and "not signed
  // in" means both were passed. For example, delta 9223372036854775807 still fits a signed 64-bit
  // integer and reaches the sign-in check, while one more fails to decode. A whole number written
  // as 5.0 or 5e2 is refused too, because its spelling makes it a floating point value.
  struct Case {
    const char* label;
    const char* command;
    // Kept as raw JSON text because the spelling itself is under test: 5, 5.0 and 5e2 must reach
    // the decoder as written, and 5e2 comes back in the message as 500.0.
    std::string args;
    // The whole answer, compared for equality, so the wording of the decoding errors is pinned as
    // well, including the struct name and its element count.
    std::string answer;
  } cases[] = {
      {"a bad argument", "wh_stock_receive", R"({"productId":"x","qty":1})", "productId is not a valid UUID"},
      {"a bad quantity", "wh_stock_receive", R"({"productId":")" + kId + R"(","qty":0})", "qty must be a positive integer"},
      {"good arguments", "wh_stock_receive", R"({"productId":")" + kId + R"(","qty":1})", "not signed in"},
      {"integer 2^63-1", "wh_stock_adjust", R"({"productId":")" + kId + R"(","delta":9223372036854775807,"reason":"found"})",
       "not signed in"},
      {"integer 5.0", "wh_stock_receive", R"({"productId":")" + kId + R"(","qty":5.0})",
       "invalid args `qty` for command `wh_stock_receive`: invalid type: floating point `5.0`, expected i64"},
      {"integer 5e2", "wh_stock_receive", R"({"productId":")" + kId + R"(","qty":5e2})",
       "invalid args `qty` for command `wh_stock_receive`: invalid type: floating point `500.0`, expected i64"},
      {"integer as text", "wh_stock_receive", R"({"productId":")" + kId + R"(","qty":"5"})",
       "invalid args `qty` for command `wh_stock_receive`: invalid type: string \"5\", expected i64"},
      {"integer 2^63", "wh_stock_adjust", R"({"productId":")" + kId + R"(","delta":9223372036854775808,"reason":"r"})",
       "invalid args `delta` for command `wh_stock_adjust`: invalid value: integer `9223372036854775808`, expected i64"},
      {"integer null", "wh_stock_receive", R"({"productId":")" + kId + R"(","qty":null})",
       "invalid args `qty` for command `wh_stock_receive`: invalid type: null, expected i64"},
      {"a number for a text", "wh_product_delete", R"({"productId":5,"reason":"gone"})",
       "invalid args `productId` for command `wh_product_delete`: invalid type: integer `5`, expected a string"},
      {"a missing key", "wh_product_categorize", R"({"productId":")" + kId + R"("})",
       "invalid args `categoryId` for command `wh_product_categorize`: command wh_product_categorize missing required key "
       "categoryId"},
      {"keys decoded in order", "wh_stock_count_complete", R"({"counted":{}})",
       "invalid args `countId` for command `wh_stock_count_complete`: command wh_stock_count_complete missing required "
       "key countId"},
      {"a null list", "wh_product_composition_set", R"({"productId":"p","modules":null})",
       "invalid args `modules` for command `wh_product_composition_set`: invalid type: null, expected a sequence"},
      {"pricing of any shape decodes", "wh_product_patch", R"({"productId":")" + kId + R"(","pricing":[1]})",
       "not signed in"},
      {"a null pricing is absent", "wh_product_patch", R"({"productId":")" + kId + R"(","pricing":null})",
       "not signed in"},
      // Every record: an extra key, and the exact, a short and a long array.
      {"product with an extra key", "wh_product_create", product_input(R"(,"colour":"red")"), "not signed in"},
      {"product as an exact array", "wh_product_create", R"({"input":)" + exact_product + "}", "not signed in"},
      {"product as a short array", "wh_product_create", R"({"input":["SF-1","Sofa"]})",
       "invalid args `input` for command `wh_product_create`: invalid length 2, expected struct WhProductInput with 12 "
       "elements"},
      {"product as a long array", "wh_product_create",
       R"({"input":)" + exact_product.substr(0, exact_product.size() - 1) + R"(,null]})",
       "invalid args `input` for command `wh_product_create`: invalid length 13, expected struct WhProductInput with 12 "
       "elements"},
      {"module with an extra key", "wh_product_composition_set",
       R"({"productId":")" + kId + R"(","modules":[{"code":"A","x":1}]})", "not signed in"},
      {"module as an exact array", "wh_product_composition_set",
       R"({"productId":")" + kId + R"(","modules":[["A",null,2]]})", "not signed in"},
      {"module as a short array", "wh_product_composition_set", R"({"productId":")" + kId + R"(","modules":[["A"]]})",
       "invalid args `modules` for command `wh_product_composition_set`: invalid length 1, expected struct "
       "WhCompositionModuleInput with 3 elements"},
      {"module as a long array", "wh_product_composition_set",
       R"({"productId":")" + kId + R"(","modules":[["A","left",2,0]]})",
       "invalid args `modules` for command `wh_product_composition_set`: invalid length 4, expected struct "
       "WhCompositionModuleInput with 3 elements"},
      {"count line with an extra key", "wh_stock_count_complete",
       R"({"countId":")" + kId + R"(","counted":[{"productId":")" + kOther + R"(","qty":1,"name":"Sofa"}]})",
       "not signed in"},
      {"count line as an exact array", "wh_stock_count_complete",
       R"({"countId":")" + kId + R"(","counted":[[")" + kOther + R"(",1]]})", "not signed in"},
      {"count line as a short array", "wh_stock_count_complete",
       R"({"countId":")" + kId + R"(","counted":[[")" + kOther + R"("]]})",
       "invalid args `counted` for command `wh_stock_count_complete`: invalid length 1, expected struct CountLine with 2 "
       "elements"},
      {"count line as a long array", "wh_stock_count_complete",
       R"({"countId":")" + kId + R"(","counted":[[")" + kOther + R"(",1,2]]})",
       "invalid args `counted` for command `wh_stock_count_complete`: invalid length 3, expected struct CountLine with 2 "
       "elements"},
      {"account with an extra key", "account_create",
       R"({"input":{"email":"a@example.com","password":"long enough pw","name":"A","role":"seller","x":1}})",
       "not signed in"},
      {"account as an exact array", "account_create",
       R"({"input":["a@example.com","long enough pw","A","seller",null,"ana"]})", "not signed in"},
      {"account as a short array", "account_create", R"({"input":["a@example.com","long enough pw","A","seller"]})",
       "invalid args `input` for command `account_create`: invalid length 4, expected struct CreateAccountInput with 6 "
       "elements"},
      {"account as a long array", "account_create",
       R"({"input":["a@example.com","long enough pw","A","seller",null,null,null]})",
       "invalid args `input` for command `account_create`: invalid length 7, expected struct CreateAccountInput with 6 "
       "elements"},
      {"tenant with an extra key", "tenant_create", R"({"input":{"type":"warehouse","name":"Sofia","x":1}})",
       "not signed in"},
      {"tenant as an exact array", "tenant_create", R"({"input":["warehouse","Sofia",2]})", "not signed in"},
      {"tenant as a short array", "tenant_create", R"({"input":["warehouse","Sofia"]})",
       "invalid args `input` for command `tenant_create`: invalid length 2, expected struct CreateTenantInput with 3 "
       "elements"},
      {"tenant as a long array", "tenant_create", R"({"input":["warehouse","Sofia",2,null]})",
       "invalid args `input` for command `tenant_create`: invalid length 4, expected struct CreateTenantInput with 3 "
       "elements"},
  };
  for (const auto& c : cases) {
    // Adds the label to any failure below, since the rows share one assertion. EXPECT rather than
    // ASSERT lets the remaining rows run after a mismatch.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(call(c.command, c.args), c.answer);
  }
  // Runs once after the loop because no row here is a successful call. The trace scope has ended
  // by now, so a failure at this point does not carry a label.
  expect_no_trace();
}

// Follows a signed-in caller through the later refusals. The first half has too little permission,
// and shows that a malformed id is still reported before the denial; the second half has the
// permission, and sends arguments that the command accepts but the topic's schema does not.
TEST_F(WarehouseRoad, PermissionAndSchemaRefuseAfterTheOwnChecks) {
  // Two near misses at once: the right module with view instead of manage, and manage on a
  // different module. Neither may count as warehouse.manage.
  fx.sign_in({{"warehouse", {"view"}}, {"orders", {"manage"}}});
  // The caller may not delete products, yet hears about the bad id, which proves that the
  // command's own check runs before the permission check. The next call differs just in its valid
  // id and meets the denial.
  EXPECT_EQ(call("wh_product_delete", R"({"productId":"x","reason":"gone"})"), "productId is not a valid UUID");
  EXPECT_EQ(call("wh_product_delete", R"({"productId":")" + kId + R"(","reason":"gone"})"),
            "permission denied: warehouse.manage required");

  // The rows below need warehouse.manage; with the earlier grants a denial could hide the schema's
  // answer.
  fx.sign_in({{"warehouse", {"manage"}}});
  // These rows decode and pass the command's own checks, so the refusal comes from the schema of
  // the published version. The categoryId "abc" gets this far because the command does not check
  // that id itself, and markupPct "5" because pricing is decoded without looking at its shape. The
  // delta 9007199254740992 is 2^53, one above the schema's limit, though it fits the 64-bit
  // decoder easily. The countId has the digit 0 at the start of its third group, where a UUID
  // keeps its version.
  struct Case {
    const char* label;
    const char* command;
    std::string args;
    // Fixes the topic and the version in the message, and leaves the validator's description of
    // the problem open.
    std::string prefix;
  } cases[] = {
      {"a one-character code", "wh_product_create", R"({"input":{"code":"S","name":"Sofa"}})",
       "data validation failed for warehouse.product.create v6: "},
      {"a blank name", "wh_product_create", R"({"input":{"code":"SF-1","name":"  "}})",
       "data validation failed for warehouse.product.create v6: "},
      {"a 32-digit categoryId", "wh_product_categorize",
       R"({"productId":")" + kId + R"(","categoryId":"7c9e6679742540de944be07fc1f90ae7"})",
       "data validation failed for warehouse.product.update v7: "},
      {"a categoryId that is no id", "wh_product_patch", R"({"productId":")" + kId + R"(","categoryId":"abc"})",
       "data validation failed for warehouse.product.update v7: "},
      {"a transportValue of a negative number", "wh_product_patch",
       R"({"productId":")" + kId + R"(","pricing":{"transportValue":-5}})",
       "data validation failed for warehouse.product.update v7: "},
      {"a percentage as text", "wh_product_patch", R"({"productId":")" + kId + R"(","pricing":{"markupPct":"5"}})",
       "data validation failed for warehouse.product.update v7: "},
      {"a productId in braces", "wh_product_composition_set",
       R"({"productId":"{)" + kId + R"(}","modules":[{"code":"A"}]})",
       "data validation failed for warehouse.product.composition.set v1: "},
      {"a reference of 121 characters", "wh_stock_receive",
       R"({"productId":")" + kId + R"(","qty":1,"reference":")" + test::repeat("r", 121) + R"("})",
       "data validation failed for warehouse.stock.receive v1: "},
      {"a delta beyond 2^53-1", "wh_stock_adjust",
       R"({"productId":")" + kId + R"(","delta":9007199254740992,"reason":"found"})",
       "data validation failed for warehouse.stock.adjust v1: "},
      {"a version-0 countId", "wh_stock_count_complete",
       R"({"countId":"0b0d6a4e-8a39-0c43-9f3e-2d1c5b6a7e81","counted":[[")" + kOther + R"(",1]]})",
       "data validation failed for warehouse.stock.count.complete v1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string answer = call(c.command, c.args);
    // A failed starts_with would print just false, so the full answer is streamed into the message
    // to show what came back.
    EXPECT_TRUE(answer.starts_with(c.prefix)) << answer;
  }
  // A schema refusal has to happen before anything is stored, so these calls must leave as little
  // behind as the signed-out ones.
  expect_no_trace();
}

// Takes the successful path from call to storage: the receipt gives the row's id, the row holds
// the serialized envelope, and the envelope holds the data the command built. One fixture serves
// the whole table, so rows pile up until the count at the end.
TEST_F(WarehouseRoad, AGoodCallIsQueuedWithItsExactData) {
  fx.sign_in({{"warehouse", {"manage"}}});
  // The arguments differ from the expected data wherever a command reshapes its input. Outer
  // spaces go, so " SF-1 " becomes "SF-1"; the 32 upper-case digits become kId in its hyphenated
  // lower-case form; a blank description becomes null. The members of pricing move up beside
  // productId, where transportValue 15 turns into the text "15.00" while markupPct 12.5 stays a
  // number. A counted pair [id,0] becomes an object, and its quantity 0 is valid, unlike in
  // wh_stock_receive.
  struct Case {
    const char* command;
    std::string args;
    // The name and version are looked up from this value in the loop, so a row does not repeat
    // them. Patch and categorize share one topic and differ in the data they send.
    Topic topic;
    // Must list object keys in alphabetical order, without spaces. The payload is parsed into a
    // plain nlohmann::json, which sorts keys, and dumped again before the comparison, so the order
    // used in the stored text does not matter.
    std::string data;
  } cases[] = {
      {"wh_product_create",
       R"({"input":{"code":" SF-1 ","name":"Sofa","productId":")" + std::string("0B0D6A4E8A394C439F3E2D1C5B6A7E81") +
           R"(","leadTimeDays":14,"images":[" a.jpg "]}})",
       Topic::WarehouseProductCreate,
       R"({"code":"SF-1","images":["a.jpg"],"leadTimeDays":14,"name":"Sofa","productId":")" + kId + R"("})"},
      {"wh_product_patch",
       R"({"productId":")" + kId + R"(","description":" ","pricing":{"transportMode":"fixed","transportValue":15,"markupPct":12.5}})",
       Topic::WarehouseProductUpdate,
       R"({"description":null,"markupPct":12.5,"productId":")" + kId + R"(","transportMode":"fixed","transportValue":"15.00"})"},
      {"wh_product_categorize", R"({"productId":")" + kId + R"(","categoryId":")" + kOther + R"("})",
       Topic::WarehouseProductUpdate, R"({"categoryId":")" + kOther + R"(","productId":")" + kId + R"("})"},
      {"wh_product_delete", R"({"productId":")" + kId + R"(","reason":" discontinued "})", Topic::WarehouseProductDelete,
       R"({"productId":")" + kId + R"(","reason":"discontinued"})"},
      {"wh_product_composition_set", R"({"productId":")" + kId + R"(","modules":[{"code":"A","side":"left","qty":2}]})",
       Topic::WarehouseProductCompositionSet,
       R"({"modules":[{"code":"A","qty":2,"side":"left"}],"productId":")" + kId + R"("})"},
      {"wh_stock_receive", R"({"productId":")" + kId + R"(","qty":4,"reference":" DN-1 "})", Topic::WarehouseStockReceive,
       R"({"productId":")" + kId + R"(","qty":4,"reference":"DN-1"})"},
      {"wh_stock_adjust", R"({"productId":")" + kId + R"(","delta":-2,"reason":"broken"})", Topic::WarehouseStockAdjust,
       R"({"delta":-2,"productId":")" + kId + R"(","reason":"broken"})"},
      {"wh_stock_count_complete", R"({"countId":")" + kOther + R"(","counted":[[")" + kId + R"(",0]]})",
       Topic::WarehouseStockCountComplete,
       R"({"countId":")" + kOther + R"(","counted":[{"productId":")" + kId + R"(","qty":0}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string answer = call(c.command, c.args);
    // ordered_json keeps the keys in the order of the text, which the check of the key list needs.
    // Passing false turns parse exceptions off, so an error answer such as "not signed in" gives a
    // discarded value, and the next line can report it.
    auto receipt = nlohmann::ordered_json::parse(answer, nullptr, false);
    // Fatal, because the lookups by key below would throw on anything that is not an object.
    ASSERT_TRUE(receipt.is_object()) << answer;
    std::vector<std::string> keys;
    for (const auto& [key, value] : receipt.items()) keys.push_back(key);
    // Comparing vectors pins the order of the keys and also catches a missing or additional one.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "subject", "streamSequence", "queued", "correlationId", "dataId"}));
    // For a stock receipt this is brovask.events.warehouse.stock.receive: a fixed prefix followed
    // by the topic's name.
    EXPECT_EQ(receipt["subject"], "brovask.events." + std::string(topic_name(c.topic)));
    // With no bus in the test, the event has not been given a place in a stream; 0 together with
    // queued true is how the receipt says so.
    EXPECT_EQ(receipt["streamSequence"], 0);
    EXPECT_EQ(receipt["queued"], true);
    // The key is present but null, even for commands whose data carries a productId.
    EXPECT_TRUE(receipt["dataId"].is_null());

    auto row = fx.row(receipt["id"]);
    // Fatal, because row is dereferenced from here on.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "queued");
    EXPECT_EQ(row->topic, topic_name(c.topic));
    // Parsed with exceptions on: a payload that is not JSON ends the test at once. The payload is
    // the complete envelope, with the command's data as one member of it.
    auto envelope = json::parse(row->payload);
    EXPECT_EQ(envelope["type"], topic_name(c.topic));
    EXPECT_EQ(envelope["version"], topic_version(c.topic));
    // The receipt and the stored envelope must carry the same correlation id, or the caller could
    // not match the event to its call.
    EXPECT_EQ(envelope["correlationId"], receipt["correlationId"]);
    EXPECT_EQ(envelope["data"].dump(), c.data);
  }
  // Eight calls must have left exactly eight rows, so a command that queued a second event would
  // be caught here even though its own row looked right.
  EXPECT_EQ(fx.rows().size(), std::size(cases));
}

// The topics of the warehouse commands at the versions they publish, and
// the registry's newest version of each.
TEST(WarehouseTopics, PublishTheirPinnedVersions) {
  // Pins two numbers for each topic, because the registry may hold a newer schema than the
  // commands publish: warehouse.price.set is sent as version 1 while version 3 exists, and
  // warehouse.fabric.create as 2 while 3 exists. Adding a schema version changes newest; moving
  // the commands to it changes published.
  struct Row {
    const char* name;
    std::uint32_t published;
    std::uint32_t newest;
    // A list because two topics have two commands each: warehouse.model.update and
    // warehouse.product.update also serve the categorize commands.
    std::vector<std::string> commands;
  } rows[] = {
      {"warehouse.assortment.assign", 1, 1, {"wh_assortment_assign"}},
      {"warehouse.assortment.revoke", 1, 1, {"wh_assortment_revoke"}},
      {"warehouse.category.create", 1, 1, {"wh_category_create"}},
      {"warehouse.category.delete", 1, 1, {"wh_category_delete"}},
      {"warehouse.category.update", 1, 1, {"wh_category_update"}},
      {"warehouse.company.catalog.delete", 1, 1, {"wh_company_catalog_delete"}},
      {"warehouse.company.catalog.publish", 1, 1, {"wh_company_catalog_publish"}},
      {"warehouse.discount.code.create", 1, 1, {"wh_discount_code_create"}},
      {"warehouse.discount.code.revoke", 1, 1, {"wh_discount_code_revoke"}},
      {"warehouse.fabric.create", 2, 3, {"wh_fabric_create"}},
      {"warehouse.fabric.delete", 1, 1, {"wh_fabric_delete"}},
      {"warehouse.fabric.group.import.abort", 1, 1, {"wh_fabric_group_import_abort"}},
      {"warehouse.fabric.group.import.confirm", 1, 1, {"wh_fabric_group_import_confirm"}},
      {"warehouse.fabric.group.import.from.file", 1, 2, {"wh_fabric_group_import_from_file"}},
      {"warehouse.fabric.group.import.stage", 1, 1, {"wh_fabric_group_import_stage"}},
      {"warehouse.fabric.update", 2, 3, {"wh_fabric_update"}},
      {"warehouse.fabric.variant.create", 1, 1, {"wh_fabric_variant_create"}},
      {"warehouse.fabric.variant.update", 1, 1, {"wh_fabric_variant_update"}},
      {"warehouse.firm.create", 2, 2, {"wh_firm_create"}},
      {"warehouse.firm.price.profile.set", 1, 1, {"wh_firm_price_profile_set"}},
      {"warehouse.firm.updated", 2, 2, {"wh_firm_update"}},
      {"warehouse.model.create", 4, 4, {"wh_model_create"}},
      {"warehouse.model.fabrics.define", 1, 1, {"wh_model_fabrics_define"}},
      {"warehouse.model.update", 2, 2, {"wh_model_update", "wh_model_categorize"}},
      {"warehouse.model.variants.define", 1, 1, {"wh_model_variants_define"}},
      {"warehouse.our.price.set", 1, 2, {"wh_our_price_set"}},
      {"warehouse.price.config.set", 1, 1, {"wh_price_config_set"}},
      {"warehouse.price.list.confirm", 1, 1, {"wh_price_list_confirm"}},
      {"warehouse.price.list.import.template", 1, 1, {"wh_price_list_template_import"}},
      {"warehouse.price.list.mapping.set", 2, 2, {"wh_price_list_mapping_set"}},
      {"warehouse.price.list.publish", 1, 1, {"wh_price_list_publish"}},
      {"warehouse.price.list.stage.from.file", 1, 1, {"wh_price_list_stage_from_file"}},
      {"warehouse.price.list.void", 1, 1, {"wh_price_list_void"}},
      {"warehouse.price.row.promo.set", 1, 1, {"wh_price_row_promo_set"}},
      {"warehouse.price.row.surcharge.set", 1, 1, {"wh_price_row_surcharge_set"}},
      {"warehouse.price.set", 1, 3, {"wh_price_set"}},
      {"warehouse.producer.fabric.price.set", 1, 1, {"wh_producer_fabric_price_set"}},
      {"warehouse.product.composition.set", 1, 1, {"wh_product_composition_set"}},
      {"warehouse.product.create", 6, 6, {"wh_product_create"}},
      {"warehouse.product.delete", 1, 1, {"wh_product_delete"}},
      {"warehouse.product.update", 7, 7, {"wh_product_patch", "wh_product_categorize"}},
      {"warehouse.stock.adjust", 1, 1, {"wh_stock_adjust"}},
      {"warehouse.stock.count.complete", 1, 1, {"wh_stock_count_complete"}},
      {"warehouse.stock.damage.report", 1, 1, {"wh_stock_damage_report"}},
      {"warehouse.stock.receive", 1, 1, {"wh_stock_receive"}},
      {"warehouse.stock.reoffer.report", 1, 1, {"wh_stock_reoffer_report"}},
      {"warehouse.stock.resale.report", 1, 1, {"wh_stock_resale_report"}},
      {"warehouse.stock.return.report", 1, 1, {"wh_stock_return_report"}},
      {"warehouse.stock.stale.report", 1, 1, {"wh_stock_stale_report"}},
      {"warehouse.transfer.request", 1, 1, {"wh_transfer_request"}},
  };
  // Guards the table itself, so a topic cannot be dropped from it or added without this number
  // being changed too.
  ASSERT_EQ(std::size(rows), 50u);
  // Gathers the commands from the rows. As a set it counts a name once, so a command entered under
  // two topics would leave the final count short.
  std::set<std::string> commands;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto topic = topic_from_name(r.name);
    // Fatal, because topic is dereferenced on the next line.
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic_version(*topic), r.published);
    const auto& versions = schema_registry().topics().at(r.name);
    // The versions are kept in ascending order by number, so the last entry is the newest.
    EXPECT_EQ(versions.rbegin()->first, r.newest);
    // The published version must stay registered after newer ones arrive, or the commands would
    // have no schema to be checked against.
    EXPECT_TRUE(versions.contains(r.published));
    commands.insert(r.commands.begin(), r.commands.end());
  }
  // Fifty topics with one command each, plus the second command of the two shared topics, make 52.
  EXPECT_EQ(commands.size(), 52u);
  // Every warehouse command of the program publishes one of these topics.
  for (const auto& entry : command_table())
    if (entry.name.starts_with("wh_")) EXPECT_TRUE(commands.contains(std::string(entry.name))) << entry.name;
}

}  // namespace
}  // namespace brovask
