#include "envelope/envelope.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/uuid.h"

namespace brovask {
namespace {

using nlohmann::json;

EventEnvelope sample() {
  EventEnvelope e;
  e.id = "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10";
  e.type = "warehouse.category.create";
  e.version = 1;
  e.occurred_at = "2026-03-01T10:00:00.5Z";
  e.source = "desktop-app";
  e.tags = {"desktop"};
  e.data = json::object();
  return e;
}

std::string to_json(const EventEnvelope& e) {
  std::string out;
  auto ok = envelope_to_json(e, out);
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  return out;
}

TEST(EnvelopeJson, SevenKeysWithoutIdsNineWithThem) {
  EventEnvelope e = sample();
  EXPECT_EQ(to_json(e),
            R"({"id":"0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10","type":"warehouse.category.create",)"
            R"("version":1,"occurredAt":"2026-03-01T10:00:00.5Z","source":"desktop-app",)"
            R"("tags":["desktop"],"data":{}})");
  e.correlation_id = "c";
  e.causation_id = "d";
  const std::string text = to_json(e);
  EXPECT_NE(text.find(R"("source":"desktop-app","correlationId":"c","causationId":"d","tags":)"),
            std::string::npos)
      << text;
}

TEST(EnvelopeJson, DataKeysInByteOrderVersionAsNumberAndAppends) {
  EventEnvelope e = sample();
  e.version = 12;
  e.data = json::parse(R"({"b": 1, "a": {"z": "\u0001\"", "y": "ä"}})");
  std::string out = "prefix";
  ASSERT_TRUE(envelope_to_json(e, out));
  EXPECT_EQ(out.rfind("prefix", 0), 0u);
  EXPECT_NE(out.find(R"("version":12,)"), std::string::npos);
  EXPECT_NE(out.find(R"("data":{"a":{"y":"ä","z":"\u0001\""},"b":1}})"), std::string::npos) << out;
}

TEST(EnvelopeJson, InvalidUtf8IsTheWritersErrorAndLeavesTheBuffer) {
  EventEnvelope e = sample();
  e.data = json{{"name", std::string("\xff")}};
  std::string out = "keep";
  auto result = envelope_to_json(e, out);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("UTF-8"), std::string::npos) << result.error().message;
  EXPECT_EQ(out, "keep");
}

// The data's bytes are what the library's dump writes, escapes, numbers and
// all, and a key that is not UTF-8 fails as a value does.
TEST(EnvelopeJson, DataIsWrittenAsTheLibraryWritesIt) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  const json values[] = {
      json(controls + "\"\\/\x7f"),
      json("Цена   😀 " + std::string(100, 'A') + "\n"),
      json::array({1e-5, 0.00012, 120.0, -0.0, 1e16, 12.5, 1.7976931348623157e308, 0.1}),
      json::array({-9223372036854775807LL - 1, 18446744073709551615ULL, 0, true, false, nullptr}),
      json::parse(R"({"z\"k\u0001":[[],{}],"a":{"ä":[1,{"b":null}]},"":""})"),
  };
  for (const auto& data : values) {
    EventEnvelope e = sample();
    e.data = data;
    const std::string text = to_json(e);
    const std::string written = text.substr(text.find(R"("data":)") + 7);
    EXPECT_EQ(written, data.dump() + "}") << data.dump();
  }
  EventEnvelope e = sample();
  e.data = json{{std::string("k\xc3"), 1}};
  std::string out;
  auto result = envelope_to_json(e, out);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("UTF-8"), std::string::npos) << result.error().message;
}

// Floating-point data, whatever its magnitude, digits or sign, is written as
// the library writes it, alone and inside arrays and objects.
TEST(EnvelopeJson, FloatingPointDataIsWrittenAsTheLibraryWritesIt) {
  std::mt19937_64 random(20261222);
  json numbers = json::array({0.0, -0.0, 1e-5, 1e-4, 0.0001234, 1e15, 1e16, 123456789012345678.0, 5e-324,
                              2.2250738585072014e-308, 1.7976931348623157e308, -12.5, 0.1, 1.0 / 3,
                              std::numeric_limits<double>::infinity(), std::nan("")});
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    numbers.push_back(x);
    numbers.push_back(static_cast<double>(static_cast<std::int64_t>(bits >> 20)) / 100);
  }
  const json values[] = {numbers, json{{"price", 12.5}, {"rates", json::array({0.07, 1e-7, -3.0})}}, json(0.3)};
  for (const auto& data : values) {
    EventEnvelope e = sample();
    e.data = data;
    const std::string text = to_json(e);
    EXPECT_EQ(text.substr(text.find(R"("data":)") + 7), data.dump() + "}");
  }
}

// The envelope's own texts (a caller's message id, a tenant's tag) are
// written as the library writes them too, and one that is not UTF-8 fails
// with the library's text.
TEST(EnvelopeJson, OwnTextsAreWrittenAsTheLibraryWritesThem) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  for (const std::string& text : {controls + "\"\\/\x7f", std::string("Цена 😀 ") + std::string(40, 'A')}) {
    EventEnvelope e = sample();
    e.id = text;
    e.correlation_id = text;
    e.tags = {"desktop", "tenant:" + text};
    const std::string quoted = json(text).dump();
    EXPECT_EQ(to_json(e), R"({"id":)" + quoted + R"(,"type":"warehouse.category.create",)"
                              R"("version":1,"occurredAt":"2026-03-01T10:00:00.5Z","source":"desktop-app",)"
                              R"("correlationId":)" + quoted + R"(,"tags":["desktop",)" +
                              json("tenant:" + text).dump() + R"(],"data":{}})");
  }
  EventEnvelope e = sample();
  e.tags = {"desktop", std::string("tenant:\xe2\x82")};
  std::string out = "keep";
  auto result = envelope_to_json(e, out);
  ASSERT_FALSE(result);
  std::string library_text;
  try {
    (void)json(e.tags[1]).dump();
  } catch (const json::exception& x) {
    library_text = x.what();
  }
  EXPECT_EQ(result.error().message, library_text);
  EXPECT_EQ(out, "keep");
}

TEST(EnvelopeHeaders, OrderAndOptionalIds) {
  EventEnvelope e = sample();
  e.version = 12;
  e.tags = envelope_tags("t-1");
  HeaderList expected = {{"X-Event-Type", "warehouse.category.create"},
                         {"X-Event-Version", "12"},
                         {"X-Event-Source", "desktop-app"},
                         {"X-Event-Tags", "desktop,tenant:t-1"}};
  EXPECT_EQ(envelope_headers(e), expected);
  e.tags = envelope_tags(std::nullopt);
  e.correlation_id = "corr";
  e.causation_id = "cause";
  expected[3].second = "desktop";
  expected.emplace_back("X-Correlation-Id", "corr");
  expected.emplace_back("X-Causation-Id", "cause");
  EXPECT_EQ(envelope_headers(e), expected);
  e.tags.clear();
  EXPECT_EQ(envelope_headers(e)[3].second, "");
}

TEST(NewEnvelope, FreshIdsTopicAndSource) {
  auto e = new_envelope(Topic::OrdersOrderCreated, json{{"a", 1}}, envelope_tags(std::nullopt));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "orders.order.created");
  EXPECT_EQ(e->version, 7u);
  EXPECT_EQ(e->source, "desktop-app");
  ASSERT_TRUE(e->correlation_id);
  EXPECT_NE(*e->correlation_id, e->id);
  EXPECT_FALSE(e->causation_id);
  auto id = Uuid::parse(e->id);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->version(), 4);
  EXPECT_EQ(e->id.size(), 36u);
  EXPECT_EQ(e->occurred_at.back(), 'Z');

  auto given = new_envelope(Topic::WarehousePriceSet, json::object(), {}, "my-id");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->id, "my-id");
  EXPECT_EQ(given->version, 1u);
}

TEST(JsonNumbersToText, TwoDecimalsTiesToEvenOnTheBinaryValue) {
  struct Case {
    json in;
    json out;
  };
  const Case cases[] = {
      {0, "0.00"},
      {5, "5.00"},
      {12.5, "12.50"},
      {1e20, "100000000000000000000.00"},
      {0.125, "0.12"},
      {0.375, "0.38"},
      {2.675, "2.67"},
      {-0.001, "-0.00"},
      {-0.0, "-0.00"},
      {json(9007199254740993ULL), "9007199254740992.00"},
      {-3, "-3.00"},
      {"7", "7"},
      {nullptr, nullptr},
      {true, true},
      {json::array({3}), json::array({3})},
      {json{{"a", 1}}, json{{"a", 1}}},
  };
  for (const auto& c : cases) {
    json got = json_numbers_to_text(c.in);
    EXPECT_EQ(got, c.out) << c.in.dump();
    EXPECT_EQ(got.type(), c.out.type()) << c.in.dump();
  }
}

}  // namespace
}  // namespace brovask
