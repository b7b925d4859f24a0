// The size of a message as the server counts it, and the limit kept across
// connections and restarts.
#include "outbox/payload_limit.h"

#include <gtest/gtest.h>

#include <vector>

#include "caches/cache_meta.h"
#include "outbox_fixture.h"

namespace brovask {
namespace {

using namespace std::string_literals;

// Checks the arithmetic that decides whether a message fits the bus, and the life of the limit it
// is measured against. Size and comparison are plain functions run over tables of cases. The limit
// itself lives in the app state and in the shared cache, so a restart is played by clearing the
// first and recalling it from the second.
TEST(PayloadLimit, MessageSizeCountsTheHeaderBlockAsItIsSent) {
  // "NATS/1.0\r\n" + lines + "\r\n" = 12 bytes of frame; "Nats-Msg-Id: m-1\r\n" = 18.
  constexpr std::uint64_t kBare = 12 + 18;
  struct Case {
    const char* name;
    std::vector<HeaderPair> headers;
    std::string payload;
    std::uint64_t size;
  };
  // Each extra header costs its name, two bytes for colon and space, its value and two for the
  // line end: "X-A: bc" adds 3 + 2 + 2 + 2 = 9, giving 39. The s suffix on the last value keeps
  // its NUL and tail in the string; only the "v" counts, giving 38.
  const Case cases[] = {
      {"message id only", {}, "", kBare},
      {"payload bytes", {}, "{\"a\":1}", kBare + 7},
      {"one header: name, colon, space, value, line end", {{"X-A", "bc"}}, "", kBare + 3 + 2 + 2 + 2},
      {"a name set again counts its last value once", {{"X-A", "long value"}, {"X-B", "1"}, {"X-A", "v"}}, "",
       kBare + (3 + 2 + 1 + 2) + (3 + 2 + 1 + 2)},
      {"names differing in letter case are two headers", {{"X-A", "v"}, {"x-a", "v"}}, "", kBare + 2 * 8},
      {"a stored message id gives way to the command's", {{"Nats-Msg-Id", "a-much-longer-stale-id"}}, "", kBare},
      {"a value is sent up to its first NUL", {{"X-A", "v\0tail"s}}, "", kBare + 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_size(c.payload, c.headers, "m-1"), c.size) << c.name;
  }
}

TEST(PayloadLimit, OnlyAMessageOverAKnownLimitIsRefused) {
  struct Case {
    std::uint64_t size;
    std::int64_t limit;
    const char* error;  // nullptr: it fits
  };
  // A message exactly at the limit passes and one byte more is refused. Zero or a negative limit
  // means that none is known, so any size passes here.
  const Case cases[] = {
      {1048576, 1048576, nullptr},
      {1048577, 1048576, "message of 1048577 bytes exceeds the bus's maximum payload of 1048576 bytes"},
      {50'000'000, 0, nullptr},
      {50'000'000, -1, nullptr},
  };
  for (const auto& c : cases) {
    auto r = check_message_size(c.size, c.limit);
    if (c.error) {
      ASSERT_FALSE(r) << c.size << " / " << c.limit;
      EXPECT_EQ(r.error().message, c.error);
    } else {
      EXPECT_TRUE(r) << c.size << " / " << c.limit;
    }
  }
}

TEST(PayloadLimit, TheAnnouncedLimitIsKeptInTheSharedCache) {
  test::OutboxFixture f;
  EXPECT_EQ(known_max_payload(f.state()), 0);
  recall_max_payload(f.state());
  EXPECT_EQ(known_max_payload(f.state()), 0) << "a fresh cache knows no limit";

  remember_max_payload(f.state(), 1048576);
  EXPECT_EQ(known_max_payload(f.state()), 1048576);
  EXPECT_EQ(cache_meta_get(f.db(), meta_key::kBusMaxPayload), "1048576");

  // A value that is no limit changes nothing.
  for (std::int64_t none : {0, -1}) remember_max_payload(f.state(), none);
  EXPECT_EQ(known_max_payload(f.state()), 1048576);
  EXPECT_EQ(cache_meta_get(f.db(), meta_key::kBusMaxPayload), "1048576");

  // A start reads it back; one it cannot read knows none.
  f.state().bus_max_payload = 0;
  recall_max_payload(f.state());
  EXPECT_EQ(known_max_payload(f.state()), 1048576);
  // The last two numbers do not fit a signed 64-bit integer: the first is 2^63, one past its
  // maximum. "-5" and "0" are readable but are no limits.
  for (const char* stored : {"abc", "-5", "0", "9223372036854775808", "99999999999999999999"}) {
    ASSERT_TRUE(cache_meta_set(f.db(), meta_key::kBusMaxPayload, stored));
    // Cleared on each pass, as at a real start, so that no earlier limit stands in for the stored
    // text.
    f.state().bus_max_payload = 0;
    recall_max_payload(f.state());
    EXPECT_EQ(known_max_payload(f.state()), 0) << stored;
  }
}

}  // namespace
}  // namespace brovask
