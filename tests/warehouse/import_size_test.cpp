// The bus's maximum payload through a console's life, against real servers:
// a template import too large for a 1 MiB server is refused at once and
// nothing is stored, connected, offline and after a restart; before any limit
// was known it queues, and on connecting the drain parks it and sends the
// next command. A stream's own size limit refuses at once too.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/setup_hook.h"
#include "base/log.h"
#include "bus/bus_fixture.h"
#include "bus/session.h"
#include "config/topology.h"
#include "outbox/payload_limit.h"
#include "shell/headless_host.h"
#include "state/auth_session.h"
#include "live_session.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::must_call;
using test::sign_in_warehouse_manager;

constexpr const char* kTooLargeForTheBus = " bytes exceeds the bus's maximum payload of 1048576 bytes";

// A template import of one file of `chars` Base64 characters.
std::string template_import(std::size_t chars, int n) {
  return json{{"input", {{"template", "hendrak-v1"}, {"importId", test::uuid_n(n)},
                         {"files", {{{"fileName", "list.xlsx"}, {"base64", std::string(chars, 'A')}}}}}}}
      .dump();
}

// A small command: confirming a staged price list.
std::string confirm(int n) { return json{{"importId", test::uuid_n(n)}}.dump(); }

// A 2 MB import is refused with the size text and stores nothing; a small
// command is then taken (queued when the bus is away).
void expect_refused_then_small_taken(const AppStateHandle& state, bool offline, int n) {
  const auto before = test::outbox_states(state);
  auto refused = test::page_call(state, "wh_price_list_template_import", template_import(2'000'000, n));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("message of ")) << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with(kTooLargeForTheBus)) << refused.error().message;
  EXPECT_EQ(test::outbox_states(state), before) << "a refused command was stored";

  const json small = must_call(state, "wh_price_list_confirm", confirm(n + 1));
  EXPECT_EQ(small["queued"], offline);
  EXPECT_EQ(test::outbox_states(state).size(), before.size() + 1);
}

TEST(ImportSize, ACommandTooLargeForTheBusIsRefusedOnceItsLimitIsKnown) {
  test::NatsServerOptions options;
  options.max_payload = test::NatsServerOptions::kServerDefaultPayload;  // 1 MiB
  test::NatsServer server(options);
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  test::BusWorld w;
  test::configure_bus(*w.state, server);
  sign_in_warehouse_manager(*w.state);

  {
    SCOPED_TRACE("no limit known yet: queued, then parked on connecting, the next command sent");
    const json big = must_call(w.state, "wh_price_list_template_import", template_import(2'000'000, 1));
    const json small = must_call(w.state, "wh_price_list_confirm", confirm(2));
    EXPECT_EQ(big["queued"], true);
    EXPECT_EQ(small["queued"], true);
    auto supervisor = std::make_unique<BusSupervisor>(w.state);
    test::wait_for([&] {
      auto rows = test::outbox_states(w.state);
      return rows[big["id"]].first == "failed" && rows[small["id"]].first == "sent";
    });
    const std::string reason = test::outbox_states(w.state)[big["id"]].second;
    EXPECT_TRUE(reason.starts_with("message of ")) << reason;
    EXPECT_TRUE(reason.ends_with(kTooLargeForTheBus)) << reason;
    EXPECT_EQ(known_max_payload(*w.state), 1048576);
    EXPECT_EQ(cache_meta_get(**w.state->shared_db.lock(), meta_key::kBusMaxPayload), "1048576");

    {
      SCOPED_TRACE("connected");
      expect_refused_then_small_taken(w.state, false, 10);
    }
    {
      SCOPED_TRACE("offline after a connection");
      server.stop();
      test::wait_for([&] { return w.state->bus_status.lock()->state != BusState::Connected; });
      expect_refused_then_small_taken(w.state, true, 20);
    }
    supervisor.reset();
  }

  SCOPED_TRACE("offline after a restart over the same cache");
  StartupConfig startup;
  startup.config.sqlite_path = w.state->shared_cache_path;
  auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
  ASSERT_TRUE(topology) << topology.error().text();
  startup.topology = std::move(*topology);
  auto restarted = setup_hook(std::move(startup), SetupShell{std::make_shared<HeadlessHost>(), {}, {}});
  ASSERT_TRUE(restarted) << restarted.error().message;
  sign_in_warehouse_manager(**restarted);
  EXPECT_EQ(known_max_payload(**restarted), 1048576);
  expect_refused_then_small_taken(*restarted, true, 30);
}

TEST(ImportSize, AStreamsOwnSizeLimitRefusesAtOnceAndQueuesNothing) {
  test::NatsServer server;  // 16 MiB messages
  test::Publisher pub(server);
  test::add_file_stream(pub.jetstream(), "BROVASK_EVENTS", "brovask.events.>", 4096);
  test::LiveWarehouse live(server);
  test::BusWorld& w = live.world;

  const std::size_t queue_events = w.host->events_named("bus://queue").size();
  auto refused = test::page_call(w.state, "wh_price_list_template_import", template_import(8192, 1));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("message of ")) << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with(" bytes exceeds the stream's maximum message size"))
      << refused.error().message;
  EXPECT_TRUE(test::outbox_states(w.state).empty());
  EXPECT_EQ(w.host->events_named("bus://queue").size(), queue_events);

  const json small = must_call(w.state, "wh_price_list_confirm", confirm(2));
  EXPECT_EQ(small["queued"], false);
  EXPECT_GT(small["streamSequence"], 0);
}

}  // namespace
}  // namespace brovask
