// Live delivery against a real server: what the 300 ms tick sends and when,
// and the certificate check of the connection.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/log.h"
#include "bus/connection.h"
#include "bus/session.h"
#include "bus/tenant_attach.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

constexpr const char* kCategorySubject = "brovask.events.warehouse.category.created";

// The payload of one feed event is an array of items, so an id has to be looked for inside each
// batch.
bool feed_holds(const EmittedEvent& feed, const std::string& id) {
  for (const auto& item : feed.payload)
    if (item["envelope"]["id"] == id) return true;
  return false;
}

TEST(BusTick, SendsTheFeedInBatchesAndADeltaOnlyAfterTheModelChanged) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  // Published before the supervisor exists, so all 600 reach the program through the replay. The
  // stream is new, hence category i has stream sequence i.
  for (int i = 1; i <= 600; ++i) pub.publish(kCategorySubject, test::category_created(i));
  BusWorld w;
  test::configure_bus(*w.state, server);
  // The capture has to be in place before the supervisor starts, as wait_live below reads the
  // captured lines.
  log::Capture logs("info");
  BusSupervisor supervisor(w.state);
  test::wait_live(logs, 1);

  // The first tick sends what the replay queued: its last 500 items only.
  auto first = w.host->wait_for_events("bus://feed", 1).front();
  // Of 600 queued items the oldest 100 are dropped: 600 - 500 + 1 = 101 is the first sequence
  // sent.
  ASSERT_EQ(first.payload.size(), 500u);
  EXPECT_EQ(first.payload.front()["streamSequence"], 101);
  EXPECT_EQ(first.payload.back()["streamSequence"], 600);
  const std::size_t snapshots_before = w.host->events_named("bus://snapshot").size();

  // A fact without effect is fed (its credentials masked), and moves no delta.
  const std::string unknown_id = test::uuid_n(701);
  pub.publish("brovask.events.iam.secret.noted",
              test::fact("iam.secret.noted", 1, R"({"user":"a","password":"s3cret","pin":"1234"})", unknown_id));
  // Looks through all feed events so far on each call, because the tick that will carry the item
  // is not known beforehand.
  auto fed = [&](const std::string& id) {
    for (const auto& feed : w.host->events_named("bus://feed"))
      if (feed_holds(feed, id)) return true;
    return false;
  };
  // Waiting here puts the unknown fact and the category into different ticks. If both went out
  // together, a delta wrongly caused by the unknown fact would be hidden in the category's own.
  test::wait_for([&] { return fed(unknown_id); });
  // The envelope id of category_created(601), which is offset by 1000000 from the category's
  // number.
  const std::string category_id = test::uuid_n(1000601);
  // 600 categories and the unknown fact come before it, so the server must answer with sequence
  // 602.
  EXPECT_EQ(pub.publish(kCategorySubject, test::category_created(601)), 602u);
  // Feed and snapshot are separate events, so both are awaited before either is checked.
  test::wait_for([&] {
    auto snapshots = w.host->events_named("bus://snapshot");
    return fed(category_id) && !snapshots.empty() && snapshots.back().payload["highestSeq"] == 602;
  });

  auto snapshots = w.host->events_named("bus://snapshot");
  // Two facts were sent but one snapshot was added, and it is a delta: the unknown fact caused
  // none.
  ASSERT_EQ(snapshots.size(), snapshots_before + 1);
  EXPECT_EQ(snapshots.back().payload["full"], false);
  // Gathers the sequences over all batches in sending order. Comparing them with 101..602 catches
  // an item that is missing, sent twice or out of order across ticks.
  std::vector<std::uint64_t> sequences;
  for (const auto& feed : w.host->events_named("bus://feed")) {
    ASSERT_TRUE(feed.payload.is_array());
    EXPECT_FALSE(feed.payload.empty()) << "a tick with nothing to feed sends nothing";
    for (const auto& item : feed.payload) {
      sequences.push_back(item["streamSequence"].get<std::uint64_t>());
      if (item["envelope"]["id"] == unknown_id) {
        EXPECT_EQ(item["applied"], false);
        EXPECT_EQ(item["envelope"]["data"],
                  nlohmann::json::parse(R"({"user":"a","password":"***","pin":"***"})"));
      }
      if (item["envelope"]["id"] == category_id) {
        EXPECT_EQ(item["applied"], true);
      }
    }
  }
  std::vector<std::uint64_t> expected;
  for (std::uint64_t s = 101; s <= 602; ++s) expected.push_back(s);
  EXPECT_EQ(sequences, expected);
  // The masking must also hold for the events kept in the state, not just for what was sent to the
  // host.
  for (const auto& item : *w.state->recent_events.lock()) {
    if (item.envelope.id == unknown_id) {
      EXPECT_EQ(item.envelope.data["password"], "***");
    }
  }
}

// Counts over the whole server log on each call, so the number only has meaning against an earlier
// count. A log that can't be opened counts as 0.
std::size_t handshake_errors(const test::NatsServer& server) {
  std::ifstream in(server.log_file());
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return test::count_lines(lines, "TLS handshake error");
}

TEST(BusConnectionTest, AServerIsReachedOnlyUnderAHostItsCertificateNames) {
  test::NatsServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string urls;
    bool reached;
  };
  // 127.1 is 127.0.0.1 written short: the same server, under a name that its
  // certificate (127.0.0.1 and localhost) does not hold.
  const Case cases[] = {
      {"the address the certificate names", "tls://127.0.0.1:" + port, true},
      {"another name of the same address", "tls://127.1:" + port, false},
      {"a list, each server checked under its own name", "tls://127.1:" + port + ", tls://127.0.0.1:" + port, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusWorld w;
    test::configure_bus(*w.state, server);
    // Has to follow configure_bus, which sets up the bus configuration for this server; the case
    // then replaces just the URL.
    w.state->config.nats_url = c.urls;
    // The three cases share one server and its log, so errors left by an earlier case are
    // subtracted by this count.
    const std::size_t refused_before = handshake_errors(server);
    // A connection object is expected even when the server will refuse it. Whether it was reached
    // shows only later, in its status.
    auto connection = connect_bus(w.state);
    ASSERT_TRUE(connection.has_value()) << connection.error().message;
    natsConnection* nc = (*connection)->connection();
    if (c.reached) {
      test::wait_for([&] { return natsConnection_Status(nc) == NATS_CONN_STATUS_CONNECTED; });
      EXPECT_TRUE(fetch_stream_head((*connection)->client()->jetstream(), "NONE") == std::nullopt);
      continue;
    }
    // Waits until the server has logged a new failed handshake. Without this the status check
    // could pass merely because no attempt had been made yet.
    test::wait_for([&] { return handshake_errors(server) > refused_before; });
    EXPECT_NE(natsConnection_Status(nc), NATS_CONN_STATUS_CONNECTED);
    EXPECT_FALSE(fetch_stream_head((*connection)->client()->jetstream(), "BROVASK_EVENTS").has_value());
  }
}

}  // namespace
}  // namespace brovask
