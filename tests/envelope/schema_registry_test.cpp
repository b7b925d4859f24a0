/*
 * Checks the schema registry from three sides: the embedded schema document itself, the registry
 * built from it, and the verdicts and error texts that validation gives for sample payloads. Most
 * payload tests go through refusal(), which turns a verdict into one string, so acceptance and
 * exact wording are compared the same way. The document tests parse the raw JSON and walk it
 * recursively, while the last test feeds small broken documents to SchemaRegistry::build. The
 * payload tests share the process-wide registry and build their payloads locally, so they need no
 * order among themselves.
 */
#include "envelope/schema_registry.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "envelope/schema_document.h"

namespace brovask {
namespace {

using nlohmann::json;

// Lower case, with version digit 4 and variant digit 9, so it meets the id pattern that
// SharedPatterns probes. Tests that use it can put a refusal down to some other member.
constexpr const char* kUuid = "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10";

// Gives "(valid)" for an accepted payload and the bare message otherwise, without the topic and
// version that error().text() puts in front. Comparing with EXPECT_NE against "(valid)" therefore
// accepts a refusal for whatever reason; only EXPECT_EQ pins the reason.
std::string refusal(Topic topic, std::uint32_t version, const json& data) {
  auto result = validate_command_payload(topic, version, data);
  return result ? "(valid)" : result.error().message;
}

TEST(SchemaRegistry, HoldsEveryCatalogueVersionAndNoOther) {
  const SchemaRegistry& registry = schema_registry();
  std::size_t catalogue_versions = 0;
  for (std::size_t i = 0; i < kTopicCount; ++i) {
    const std::string name(topic_name(topic_at(i)));
    auto it = registry.topics().find(name);
    // Has to be an ASSERT, because the iterator is dereferenced on the next line.
    ASSERT_NE(it, registry.topics().end()) << name;
    const auto& versions = it->second;
    // Versions 1..n without gaps, the published one among them.
    EXPECT_EQ(versions.begin()->first, 1u) << name;
    // The keys are distinct and sorted, so a first key of 1 and a last key equal to the count
    // leave no room for a gap. Keys 1, 2, 4 would fail here with 4 against 3.
    EXPECT_EQ(versions.rbegin()->first, versions.size()) << name;
    // Only a lower bound: the registry may already hold versions newer than the one a topic
    // publishes.
    EXPECT_GE(versions.size(), topic_version(topic_at(i))) << name;
    catalogue_versions += versions.size();
  }
  // This sum covers catalogue topics only, while size() on the next line covers the whole
  // registry. Both being 228 is what rules out a topic that the catalogue doesn't know. Adding a
  // schema version means raising both numbers.
  EXPECT_EQ(catalogue_versions, 228u);
  EXPECT_EQ(registry.size(), 228u);
  // Registry versions above the published one.
  EXPECT_NE(registry.find("warehouse.price.set", 3), nullptr);
  EXPECT_NE(registry.find("warehouse.fabric.create", 3), nullptr);
  EXPECT_NE(registry.find("warehouse.our.price.set", 2), nullptr);
  EXPECT_NE(registry.find("warehouse.fabric.group.import.from.file", 2), nullptr);
}

// Every format stands beside a pattern; every object with members admits no
// others; a free-form map says its names are strings.
void expect_conventions(const json& schema, const std::string& where) {
  // Boolean schemas such as false have no members to check, and this is also where the recursion
  // ends for them.
  if (!schema.is_object()) return;
  if (schema.contains("format")) EXPECT_TRUE(schema.contains("pattern")) << where;
  // A missing keyword is read as true, the JSON Schema default, so an object schema that merely
  // forgets additionalProperties fails as well.
  if (schema.contains("properties")) EXPECT_EQ(schema.value("additionalProperties", json(true)), false) << where;
  // The contains() test must come first: operator[] on a const json must not be given an absent
  // key.
  if (schema.contains("additionalProperties") && schema["additionalProperties"] != false)
    EXPECT_TRUE(schema.contains("propertyNames")) << where;
  for (const auto& [key, value] : schema.items()) {
    // The keys below "properties" are member names, not keywords. Going straight to their values
    // keeps a payload member that happens to be called "format" or "items" from being judged as a
    // keyword.
    if (key == "properties") {
      for (const auto& [name, member] : value.items()) expect_conventions(member, where + "." + name);
    } else if (key == "anyOf") {
      for (const auto& alternative : value) expect_conventions(alternative, where + "|");
    } else if (key == "items" || key == "additionalProperties") {
      // For additionalProperties the value may be plain false, which the check at the top of the
      // function lets through.
      expect_conventions(value, where + "[]");
    }
  }
}

TEST(SchemaRegistry, DocumentFollowsItsConventions) {
  json document = json::parse(embedded_schema_document());
  for (const auto& [topic, entry] : document.items()) {
    // Comparing the count with "latest" catches a version that was added without moving "latest",
    // or the reverse.
    EXPECT_EQ(entry.at("latest").get<std::size_t>(), entry.at("versions").size()) << topic;
    for (const auto& [version, schema] : entry.at("versions").items()) {
      SCOPED_TRACE(topic + " v" + version);
      EXPECT_EQ(schema.at("$schema"), "https://json-schema.org/draft/2020-12/schema");
      EXPECT_EQ(schema.at("type"), "object");
      EXPECT_EQ(schema.at("additionalProperties"), false);
      bool open_config = topic == "warehouse.price.config.set" || topic == "warehouse.price.config.changed";
      // An equality rather than an implication: these two topics must have no "required" list, and
      // every other topic must have one.
      EXPECT_EQ(schema.contains("required"), !open_config);
      expect_conventions(schema, topic + " v" + version);
    }
  }
}

TEST(SchemaRegistry, ExamplesOfTheCategoryAndPriceCommands) {
  json category = {{"categoryId", kUuid}, {"name", "Sofas"}};
  EXPECT_EQ(refusal(Topic::WarehouseCategoryCreate, 1, category), "(valid)");

  json extra = category;
  extra["note"] = "x";
  // rfind with position 0 matches only at the start, so this is a prefix test. The part after the
  // bracket is left open.
  EXPECT_EQ(refusal(Topic::WarehouseCategoryCreate, 1, extra).rfind("Additional properties are not allowed (", 0), 0u);

  json nameless = {{"categoryId", kUuid}};
  EXPECT_EQ(refusal(Topic::WarehouseCategoryCreate, 1, nameless), R"("name" is a required property)");

  json price = {{"productId", kUuid}, {"price", 12.5}, {"currency", "USD"}};
  // The same payload is judged under two versions. The published one takes the number 12.5 and
  // USD, while version 3 refuses it and takes the text "12.50" with EUR, so a validator that
  // ignored the version would fail one of these lines.
  EXPECT_EQ(refusal(Topic::WarehousePriceSet, topic_version(Topic::WarehousePriceSet), price), "(valid)");
  EXPECT_NE(refusal(Topic::WarehousePriceSet, 3, price), "(valid)");
  json price3 = {{"productId", kUuid}, {"price", "12.50"}, {"currency", "EUR"}};
  EXPECT_EQ(refusal(Topic::WarehousePriceSet, 3, price3), "(valid)");

  // An empty object passes because this topic is one of the two whose schema has no "required"
  // list.
  EXPECT_EQ(refusal(Topic::WarehousePriceConfigSet, 1, json::object()), "(valid)");
  EXPECT_EQ(refusal(Topic::OrdersOrderCancelled, 1, json{{"orderId", kUuid}, {"reason", "no"}}),
            R"("no" is shorter than 3 characters)");
  // Tenant ids are not held to the uuid pattern, unlike categoryId.
  EXPECT_EQ(refusal(Topic::IamTenantSwitch, 1, json{{"tenantId", "t-1"}}), "(valid)");
}

TEST(SchemaRegistry, UnknownVersionAndTheErrorText) {
  // The empty object would also lack required members, so the message below shows that a missing
  // schema is reported before the data is looked at.
  auto result = validate_command_payload(Topic::WarehouseCategoryCreate, 99, json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "no generated schema for this (topic, version) — is the schema IR stale?");
  EXPECT_EQ(result.error().topic, "warehouse.category.create");
  EXPECT_EQ(result.error().version, 99u);
  EXPECT_EQ(result.error().text(),
            "data validation failed for warehouse.category.create v99: no generated schema for this "
            "(topic, version) — is the schema IR stale?");
  // A registry-only topic has no Topic value, and so no schema in this registry.
  EXPECT_FALSE(topic_from_name("warehouse.firm.update"));
  EXPECT_EQ(schema_registry().find("warehouse.firm.update", 2), nullptr);
}

// The shapes shared by many members, checked through real topics.
TEST(SchemaRegistry, SharedPatterns) {
  struct Case {
    Topic topic;
    const char* member;
    json value;
    bool valid;
  };
  // The name is fixed and valid, which leaves the id as the only possible cause of a refusal.
  auto category = [](json id) { return json{{"categoryId", std::move(id)}, {"name", "n"}}; };
  // The all-zero and all-f ids pass although their version digits, 0 and f, are refused elsewhere,
  // and the all-f one passes in lower case only. For other ids the case of the hex digits is free;
  // version digit 8 passes while 0 and 9 fail, and a variant digit of 7 fails.
  const Case uuid_cases[] = {
      {Topic::WarehouseCategoryCreate, "categoryId", "00000000-0000-0000-0000-000000000000", true},
      {Topic::WarehouseCategoryCreate, "categoryId", "ffffffff-ffff-ffff-ffff-ffffffffffff", true},
      {Topic::WarehouseCategoryCreate, "categoryId", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", false},
      {Topic::WarehouseCategoryCreate, "categoryId", "0B5F2B8E-3F0E-4C1A-9D55-0D6C2F1B7A10", true},
      {Topic::WarehouseCategoryCreate, "categoryId", "0b5f2b8e-3f0e-0c1a-9d55-0d6c2f1b7a10", false},
      {Topic::WarehouseCategoryCreate, "categoryId", "0b5f2b8e-3f0e-8c1a-9d55-0d6c2f1b7a10", true},
      {Topic::WarehouseCategoryCreate, "categoryId", "0b5f2b8e-3f0e-9c1a-9d55-0d6c2f1b7a10", false},
      {Topic::WarehouseCategoryCreate, "categoryId", "0b5f2b8e-3f0e-4c1a-7d55-0d6c2f1b7a10", false},
      {Topic::WarehouseCategoryCreate, "categoryId", "0b5f2b8e3f0e4c1a9d550d6c2f1b7a10", false},
      {Topic::WarehouseCategoryCreate, "categoryId", "{0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10}", false},
  };
  for (const auto& c : uuid_cases)
    EXPECT_EQ(refusal(c.topic, 1, category(c.value)) == "(valid)", c.valid) << c.value;

  auto price = [](json our) { return json{{"rowId", kUuid}, {"ourPrice", std::move(our)}}; };
  // The limits are probed from both sides: ten digits before the point pass and eleven fail, two
  // decimals pass and three fail. A point needs digits on both sides, and signs and exponents are
  // refused.
  for (auto [text, valid] : {std::pair{"0.5", true}, {"1234567890.99", true}, {"12", true},
                             {"12.345", false}, {"12345678901", false}, {"-1", false}, {"1.", false},
                             {".5", false}, {"1e3", false}})
    EXPECT_EQ(refusal(Topic::WarehouseOurPriceSet, 2, price(text)) == "(valid)", valid) << text;

  auto user = [](const char* email) {
    return json{{"userId", "u"}, {"email", email}};
  };
  // Single dots, an apostrophe and a plus may stand in the local part, but not a leading or a
  // doubled dot. The domain needs a dot and a last label of at least two letters, so "example.c"
  // and "example.c0m" fail.
  for (auto [text, valid] : {std::pair{"ana@example.com", true}, {"o'neil+x@mail.example.bg", true},
                             {"a.b_c-d@x-y.io", true}, {"a..b@example.com", false},
                             {".a@example.com", false}, {"a@example.c", false}, {"a@example", false},
                             {"a@ex_ample.com", false}, {"a@-example.com", false},
                             {"a b@example.com", false}, {"ä@example.com", false},
                             {"a@example.c0m", false}})
    EXPECT_EQ(refusal(Topic::IamUserBanned, 1, user(text)) == "(valid)", valid) << text;

  auto voided = [](const char* at) { return json{{"importId", kUuid}, {"archivedAt", at}}; };
  // The calendar is checked, not just the shape: 2000 is a leap year because 400 divides it, while
  // 1900 is not. Hour 24 and second 60 are refused, and the time must end in Z, so even a
  // well-formed offset such as +02:00 fails.
  for (auto [text, valid] : {std::pair{"2024-02-29T23:59:59Z", true}, {"2000-02-29T00:00:00.123456789Z", true},
                             {"2023-02-29T00:00:00Z", false}, {"1900-02-29T00:00:00Z", false},
                             {"2023-04-31T00:00:00Z", false}, {"2023-12-31T24:00:00Z", false},
                             {"2023-12-31T23:60:00Z", false}, {"2023-12-31T23:59:60Z", false},
                             {"2023-12-31T23:59:59", false}, {"2023-12-31T23:59:59+02:00", false},
                             {"2023-13-01T00:00:00Z", false}, {"2023-01-01T00:00:00.Z", false}})
    EXPECT_EQ(refusal(Topic::WarehousePriceListVoided, 1, voided(text)) == "(valid)", valid) << text;
}

TEST(SchemaRegistry, CredentialsStayOutOfErrorTexts) {
  // Two members are wrong at once: the password has 7 characters where 10 are needed, and the pin
  // is a number. The password is the one reported, so the pin's refusal shows only after the
  // password is mended below.
  json account = {{"actorUserId", "u-1"}, {"actorEmail", "root@example.com"}, {"email", "ana@example.com"},
                  {"password", "hunter2"}, {"name", "Ana"}, {"role", "admin"}, {"pin", 1234}};
  EXPECT_EQ(refusal(Topic::IamAccountCreate, 2, account), R"("[redacted]" is shorter than 10 characters)");
  account["password"] = "correct horse battery";
  EXPECT_EQ(refusal(Topic::IamAccountCreate, 2, account), R"("[redacted]" is not of type "string")");
  account["pin"] = "1234";
  // The name is no secret, so its value is quoted as it stands; redaction goes by member, not by
  // message.
  account["name"] = 5;
  EXPECT_EQ(refusal(Topic::IamAccountCreate, 2, account), R"(5 is not of type "string")");
  // A refusal that quotes a whole value hides the secret members inside it.
  EXPECT_EQ(refusal(Topic::IamAccountCreate, 2, json::array({account})),
            R"([{"actorEmail":"root@example.com","actorUserId":"u-1","email":"ana@example.com","name":5,)"
            R"("password":"[redacted]","pin":"[redacted]","role":"admin"}] is not of type "object")");
}

TEST(SchemaRegistry, IntegerBoundsOfIdentifierRanges) {
  auto line = [](json qty) {
    return json{{"transferId", kUuid}, {"lines", json::array({{{"productId", kUuid}, {"qty", std::move(qty)}}})}};
  };
  // The bound excludes 0 itself, hence "less than or equal to" here and plain "less than" in the
  // numbering case below.
  EXPECT_EQ(refusal(Topic::InventoryStockReceipt, 1, line(0)), "0 is less than or equal to the minimum of 0");
  // One above the maximum. The unsigned suffix keeps the value an integer in the json, so the
  // comparison is exact.
  EXPECT_EQ(refusal(Topic::InventoryStockReceipt, 1, line(9007199254740992ULL)),
            "9007199254740992 is greater than the maximum of 9007199254740991");
  EXPECT_EQ(refusal(Topic::InventoryStockReceipt, 1, line(1)), "(valid)");
  EXPECT_EQ(refusal(Topic::InventoryStockReceipt, 1, line(2.5)), R"(2.5 is not of type "integer")");
  // Other lower bounds are plain minimums.
  json numbering = {{"documentType", "invoice"}, {"prefix", "F"}, {"pad", 0}};
  EXPECT_EQ(refusal(Topic::InvoicingNumberingConfigured, 1, numbering), "0 is less than the minimum of 1");
}

TEST(SchemaRegistry, HostilePayloads) {
  // An id of 1,048,576 characters. Only the refusal is required, not its text, which may quote the
  // value.
  json big = {{"categoryId", std::string(1 << 20, 'f')}, {"name", "n"}};
  EXPECT_NE(refusal(Topic::WarehouseCategoryCreate, 1, big), "(valid)");
  // Byte c3 opens a two-byte sequence that 28 cannot continue. The verdict is dropped on purpose:
  // the call only has to return, since an exception, such as nlohmann throws when dumping invalid
  // UTF-8, would fail the test.
  json bad_utf8 = {{"categoryId", kUuid}, {"name", std::string("\xc3\x28")}};
  (void)refusal(Topic::WarehouseCategoryCreate, 1, bad_utf8);
  EXPECT_EQ(refusal(Topic::WarehouseCategoryCreate, 1, json::array()), R"([] is not of type "object")");
}

TEST(SchemaRegistry, ConcurrentFirstUseSharesOneRegistry) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<const SchemaRegistry*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      seen[i] = &schema_registry();
      (void)validate_command_payload(Topic::WarehouseCategoryDelete, 1, json{{"categoryId", kUuid}});
    });
  // The joins must come before the pointers are read; they make the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (auto* registry : seen) EXPECT_EQ(registry, seen[0]);
}

TEST(SchemaRegistry, BrokenDocumentsAreFatal) {
  struct Case {
    const char* document;
    const char* message_start;
  };
  // Only the start of each message is pinned, so the JSON parser's own words may follow the first
  // one. 4294967296 is 2^32, one more than a 32-bit version can hold, and it must be refused
  // rather than wrap to 0.
  const Case cases[] = {
      {"{", "generated schema IR must be valid JSON: "},
      {"[]", "IR must be a topic map"},
      {R"({"a.b": {"latest": 1}})", "IR topic must have versions"},
      {R"({"a.b": {"versions": []}})", "IR topic must have versions"},
      {R"({"a.b": {"versions": {"1": {"oneOf": []}}}})",
       "generated schema for a.b v1 must compile: unsupported keyword \"oneOf\""},
      {R"({"a.b": {"versions": {"one": {}}}})", "IR versions are numbers: invalid digit found in string"},
      {R"({"a.b": {"versions": {"4294967296": {}}}})",
       "IR versions are numbers: number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    try {
      (void)SchemaRegistry::build(c.document);
      ADD_FAILURE() << c.document << " built";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
  }
  // Two names of one version: the later one stored wins.
  SchemaRegistry twice = SchemaRegistry::build(R"({"a.b": {"versions": {"1": true, "01": false}}})");
  ASSERT_NE(twice.find("a.b", 1), nullptr);
  // The "1" schema wins although "01" is written after it, because nlohmann::json sorts its keys
  // and "01" comes before "1". Had the order of the text counted, the schema would be false and
  // refuse everything.
  EXPECT_TRUE(twice.find("a.b", 1)->is_valid(1));
}

}  // namespace
}  // namespace brovask
