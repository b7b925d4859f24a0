/*
 * Feeds JSON messages to decode_envelope and compares either the decoded fields or the exact error
 * text, then checks the event-name and date-time predicates and the texts of IngestError by
 * themselves. Most cases start from one good message, change or remove a single member and reduce
 * the outcome to a string, so a single comparison covers both success and failure. The expected
 * texts are literal, so rewording an error in the decoder means changing the tables here. For text
 * that is not JSON, parse_json serves as the reference for the message.
 */
#include "envelope/envelope_decode.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_read.h"

namespace brovask {
namespace {

using nlohmann::json;

// The correlation and causation ids are left out because they are optional, and `extra` is a
// member the decoder has to ignore. Each call returns a fresh value, so callers can edit it
// freely.
json good() {
  return json::parse(R"({
    "id": "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10", "type": "warehouse.category.created",
    "version": 1, "occurredAt": "2026-03-01T10:00:00.123Z", "source": "warehouse-service",
    "tags": ["desktop", "tenant:t-1"], "data": {"categoryId": "x"}, "extra": [1, 2]})");
}

// The text of decoding `envelope`, "(ok)" when it decodes.
std::string decoded(const std::string& payload) {
  // The parentheses keep the success marker from being mistaken for an error text.
  auto result = decode_envelope(payload);
  return result ? "(ok)" : result.error().text();
}
// dump() writes members in sorted key order, so the order of the decoder's checks does not come
// from the message. It also throws on invalid UTF-8, so a case with bad bytes has to use the
// string overload.
std::string decoded(const json& envelope) { return decoded(envelope.dump()); }

// Adds the member or replaces it. A braced list such as {"a", 1} becomes a JSON array, and nullptr
// stores a null, which is still a present member.
json with(const char* key, json value) {
  json e = good();
  e[key] = std::move(value);
  return e;
}
// Removes the key altogether, which differs from null: a missing `source` is a "missing field", a
// null one "must be a string".
json without(const char* key) {
  json e = good();
  e.erase(key);
  return e;
}

TEST(DecodeEnvelope, AGoodEnvelope) {
  auto e = decode_envelope(good().dump());
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->id, "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10");
  EXPECT_EQ(e->type, "warehouse.category.created");
  EXPECT_EQ(e->version, 1u);
  EXPECT_EQ(e->occurred_at, "2026-03-01T10:00:00.123Z");
  EXPECT_EQ(e->source, "warehouse-service");
  EXPECT_FALSE(e->correlation_id);
  EXPECT_FALSE(e->causation_id);
  EXPECT_EQ(e->tags, (std::vector<std::string>{"desktop", "tenant:t-1"}));
  EXPECT_EQ(e->data, json({{"categoryId", "x"}}));

  // `data` may be absent from a valid message, and then reads as null.
  auto no_data = decode_envelope(without("data").dump());
  ASSERT_TRUE(no_data);
  EXPECT_TRUE(no_data->data.is_null());

  auto ids = decode_envelope(with("correlationId", "c").dump());
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->correlation_id, "c");
}

TEST(DecodeEnvelope, EachCheckAndItsText) {
  const std::string E = "envelope validation failed: ";
  struct Case {
    std::string payload;
    std::string text;
  };
  // Several rows hold two faults to pin the order of checks. Seventeen zeros are too many and not
  // strings, and the count is reported. {"", 1} reports the empty first entry before the number
  // after it. In the last row the text after the object makes it invalid JSON, which wins over the
  // zero version.
  const Case cases[] = {
      {"{", "payload is not valid JSON: "},
      {"[]", E + "envelope must be a JSON object"},
      {"{}", E + "missing field `id`"},
      {with("id", 7).dump(), E + "`id` must be a string"},
      {with("id", "not-a-uuid").dump(), E + "`id` is not a valid UUID"},
      {without("type").dump(), E + "missing field `type`"},
      {with("type", 1).dump(), E + "`type` must be a string"},
      {with("type", "Orders.created").dump(), E + "`type` must be lowercase dotted alphanumeric"},
      {without("version").dump(), E + "missing field `version`"},
      {with("version", "1").dump(), E + "`version` must be a positive integer"},
      {without("occurredAt").dump(), E + "missing field `occurredAt`"},
      {with("occurredAt", 5).dump(), E + "`occurredAt` must be a string"},
      {with("occurredAt", "yesterday").dump(), E + "`occurredAt` must be RFC 3339"},
      {without("source").dump(), E + "missing field `source`"},
      {with("source", nullptr).dump(), E + "`source` must be a string"},
      {with("source", "").dump(), E + "`source` must not be empty"},
      {with("correlationId", nullptr).dump(), E + "`correlationId` must be a string"},
      {with("correlationId", "").dump(), E + "`correlationId` must not be empty"},
      {with("causationId", 3).dump(), E + "`causationId` must be a string"},
      {with("causationId", "").dump(), E + "`causationId` must not be empty"},
      {without("tags").dump(), E + "missing field `tags`"},
      {with("tags", "desktop").dump(), E + "`tags` must be an array"},
      {with("tags", json(std::vector<int>(17, 0))).dump(), E + "`tags` accepts at most 16 entries"},
      {with("tags", {"a", 1}).dump(), E + "`tags` entries must be strings"},
      {with("tags", {"", 1}).dump(), E + "`tags` entries must be 1-64 characters"},
      {with("tags", {std::string(65, 'a')}).dump(), E + "`tags` entries must be 1-64 characters"},
      {with("tags", {"a", "b", "a"}).dump(), E + "`tags` entries must be unique"},
      // The first failed check decides.
      {json{{"type", 1}}.dump(), E + "missing field `id`"},
      {with("version", 0).dump() + " x", "payload is not valid JSON: "},
  };
  for (const auto& c : cases) {
    std::string got = decoded(c.payload);
    // If the result is shorter than the expected text, substr returns all of it and the comparison
    // fails as it should.
    EXPECT_EQ(got.substr(0, c.text.size()), c.text) << c.payload;
    // An expected text ending in a space is only a prefix, because the parser's own detail follows
    // it. Other rows must match in full.
    if (c.text.back() != ' ') EXPECT_EQ(got, c.text) << c.payload;
  }
}

// A message that is no JSON fails with the reader's own text, fault and
// place, whether the fault lies in the envelope's members or in the rest;
// a name given twice counts with its later value.
TEST(DecodeEnvelope, TheReadersTextForEveryBrokenMessage) {
  // The spaces at both ends, the escaped letter in `source` and the nested `extra` let the damage
  // below hit whitespace, escapes and skipped values too.
  const std::string text = R"( {"id": "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10", "type": "warehouse.category.created",)"
                           R"( "version": 1, "occurredAt": "2026-03-01T10:00:00Z", "source": "s\u0065rvice",)"
                           R"( "extra": {"a": [1, 2.5e3, null, true]}, "tags": [], "data": {"categoryId": "x"}} )";
  ASSERT_EQ(decoded(text), "(ok)");
  std::vector<std::string> broken;
  for (std::size_t n = 0; n < text.size(); ++n) {
    // Each position gives three variants: the text cut there, one character replaced, and a comma
    // inserted. Position 0 gives the empty text.
    broken.push_back(text.substr(0, n));
    std::string changed = text;
    // A closing brace becomes a bracket, so the replacement differs from the original at each
    // position.
    changed[n] = changed[n] == '}' ? ']' : '}';
    broken.push_back(changed);
    broken.push_back(text.substr(0, n) + "," + text.substr(n));
  }
  std::size_t not_json = 0;
  for (const std::string& payload : broken) {
    auto parsed = parse_json(payload);
    // Some variants are still JSON, such as one with a comma added inside a string, and they say
    // nothing about parser errors.
    if (parsed) continue;
    ++not_json;
    EXPECT_EQ(decoded(payload), "payload is not valid JSON: " + parsed.error().message) << payload;
  }
  // Keeps the loop from passing with little tested: more than a third of the variants must be
  // broken.
  EXPECT_GT(not_json, text.size());

  // The first `id` is a number and would fail if it were checked when met, so decoding succeeds
  // only if the later value replaces it.
  auto twice = decode_envelope(R"({"id": 1, "type": "a.b", "version": 2, "occurredAt": "2026-03-01T10:00:00Z",)"
                               R"( "source": "s", "tags": [], "id": "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10",)"
                               R"( "version": 3, "data": 1, "data": {"k": true}})");
  ASSERT_TRUE(twice) << twice.error().text();
  EXPECT_EQ(twice->version, 3u);
  EXPECT_EQ(twice->data, json::parse(R"({"k": true})"));
  // The reverse case: a later bad value spoils an earlier good one. The explicit std::string is
  // needed because a bare literal converts equally well to either overload of decoded.
  EXPECT_EQ(decoded(std::string(R"({"id": "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10", "id": 7})")),
            "envelope validation failed: `id` must be a string");
}

TEST(DecodeEnvelope, Versions) {
  // The text is edited instead of the JSON value because dump() would lose spellings such as 1e2.
  // The 11 replaced characters are `"version":1`. 4294967296 is one more than 32 unsigned bits can
  // hold.
  for (const char* bad : {"1.0", "0", "-1", "4294967296", "1e2", "true"})
    EXPECT_EQ(decoded(good().dump().replace(good().dump().find("\"version\":1"), 11,
                                            std::string("\"version\":") + bad)),
              "envelope validation failed: `version` must be a positive integer")
        << bad;
  auto top = decode_envelope(with("version", 4294967295u).dump());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->version, 4294967295u);
}

TEST(DecodeEnvelope, IdForms) {
  // Accepted forms are hyphenated, 32 bare digits, braced and with the urn prefix, in either
  // letter case. The all-zero id counts as valid.
  for (const char* id : {"0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10", "0B5F2B8E3F0E4C1A9D550D6C2F1B7A10",
                         "{0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10}",
                         "urn:uuid:0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10",
                         "00000000-0000-0000-0000-000000000000"})
    EXPECT_EQ(decoded(with("id", id)), "(ok)") << id;
  // Refused are the empty text, one digit too few, a trailing space, underscores for hyphens, and
  // a letter outside hexadecimal.
  for (const char* id : {"", "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a1", "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10 ",
                         "0b5f2b8e_3f0e_4c1a_9d55_0d6c2f1b7a10", "g0000000-0000-0000-0000-000000000000"})
    EXPECT_EQ(decoded(with("id", id)), "envelope validation failed: `id` is not a valid UUID") << id;
}

TEST(DecodeEnvelope, TagRules) {
  // Sixteen is the largest count allowed; the table in EachCheckAndItsText refuses seventeen.
  std::vector<std::string> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back("t" + std::to_string(i));
  EXPECT_EQ(decoded(with("tags", sixteen)), "(ok)");
  std::string cyrillic;
  // Each letter takes two bytes, so the tag has 64 characters in 128 bytes and passes only if the
  // limit counts characters.
  for (int i = 0; i < 64; ++i) cyrillic += "ж";
  EXPECT_EQ(decoded(with("tags", {cyrillic})), "(ok)");
  EXPECT_EQ(decoded(with("tags", json::array())), "(ok)");
}

TEST(EventTypeName, Pattern) {
  // A dot is not required and two in a row are accepted, but the name must start with a lowercase
  // letter.
  for (const char* name : {"order", "orders.order.created", "a.b", "a..b", "x9", "ab1.c2"})
    EXPECT_TRUE(is_event_type_name(name)) << name;
  // A single letter is too short, and a dot may not come first or last.
  for (const char* name : {"", "a", "Order", "orders.Order", ".orders", "orders.", "orders_x", "1abc", "a-b"})
    EXPECT_FALSE(is_event_type_name(name)) << name;
}

TEST(Rfc3339, DateTimes) {
  // Lowercase separators, a space instead of T, more than nine fraction digits and second 60 all
  // pass. Year 0000 is a leap year, being divisible by 400.
  for (const char* t : {"2026-03-01T10:00:00Z", "2026-03-01t10:00:00z", "2026-03-01T10:00:00.1234567891Z",
                        "2024-02-29T00:00:00+02:00", "1990-12-31T23:59:60Z", "2026-03-01 10:00:00-05:30",
                        "0000-02-29T00:00:00Z"})
    EXPECT_TRUE(is_rfc3339_date_time(t)) << t;
  // The calendar is checked too: 2023 has no 29 February. An offset needs its colon and an hour
  // below 24, and a decimal point needs digits after it.
  for (const char* t : {"", "2026-03-01", "2026-03-01T10:00:00", "2023-02-29T00:00:00Z",
                        "2026-13-01T00:00:00Z", "2026-00-10T00:00:00Z", "2026-03-01T24:00:00Z",
                        "2026-03-01T10:60:00Z", "2026-03-01T10:00:00.Z", "2026-03-01T10:00:00+0200",
                        "2026-03-01T10:00:00+24:00", "2026-03-01T10:00:00ZZ", "26-03-01T10:00:00Z",
                        "2026-3-01T10:00:00Z", "2026-03-01X10:00:00Z"})
    EXPECT_FALSE(is_rfc3339_date_time(t)) << t;
}

TEST(DecodeEnvelope, HostilePayloads) {
  // The brackets balance, so only a limit on nesting can refuse this text.
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  EXPECT_EQ(decoded(deep).rfind("payload is not valid JSON: ", 0), 0u);
  std::string nested_data = good().dump();
  // Inserting before the closing brace adds an unknown member, which shows that the nesting limit
  // covers ignored members too.
  nested_data.insert(nested_data.size() - 1, R"(,"more":)" + std::string(200, '[') + std::string(200, ']'));
  EXPECT_EQ(decoded(nested_data).rfind("payload is not valid JSON: ", 0), 0u);
  EXPECT_EQ(decoded(std::string("{\"id\":\"\xff\"}")).rfind("payload is not valid JSON: ", 0), 0u);
  // A type of 1,048,576 letters is accepted, so the name check has to cope with long input.
  EXPECT_EQ(decoded(with("type", std::string(1 << 20, 'a'))), "(ok)");
  EXPECT_EQ(decoded(std::string()).rfind("payload is not valid JSON: ", 0), 0u);
}

TEST(IngestError, Texts) {
  EXPECT_EQ(IngestError::invalid_json("oops").text(), "payload is not valid JSON: oops");
  EXPECT_EQ(IngestError::envelope("bad").text(), "envelope validation failed: bad");
  EXPECT_EQ(IngestError::no_upcaster("warehouse.model.created", 3, 4).text(),
            "no upcaster for warehouse.model.created v3 -> v4");
  // The initializer gives type, message and version in that order, while the text puts the version
  // before the message.
  EXPECT_EQ(IngestError::schema({"a.b", "msg", 2}).text(), "data validation failed for a.b v2: msg");
}

}  // namespace
}  // namespace brovask
