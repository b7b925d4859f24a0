// The stream checks of a bus session against a real server: a stream whose
// head fell behind the cache (rewound or deleted and created again), found
// at the start of a session or by the periodic check while live.
#include <gtest/gtest.h>

#include "base/log.h"
#include "bus/session.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

constexpr const char* kCategorySubject = "brovask.events.warehouse.category.created";

std::size_t categories(BusWorld& w) {
  return w.model([](ProjectionStore& s) { return s.categories.size(); });
}

bool has_category(BusWorld& w, int n) {
  return w.model([n](ProjectionStore& s) { return s.categories.contains(test::uuid_n(n)); });
}

TEST(BusStreamChecks, AStreamBehindTheCacheAtTheStartResetsBeforeTheReplay) {
  struct Case {
    const char* name;
    int republished;  // facts in the stream made again
  };
  for (const Case& c : {Case{"recreated with fewer facts", 2}, Case{"recreated empty", 0}}) {
    SCOPED_TRACE(c.name);
    test::NatsServer server;
    test::Publisher pub(server);
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    for (int i = 1; i <= 5; ++i) pub.publish(kCategorySubject, test::category_created(i));
    BusWorld w;
    test::configure_bus(*w.state, server);
    {
      BusSupervisor supervisor(w.state);
      w.host->wait_for_events("bus://hydrated", 1);
    }
    ASSERT_EQ(w.stored_core_seq(), 5u);
    pub.delete_stream("BROVASK_EVENTS");
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    for (int i = 1; i <= c.republished; ++i) pub.publish(kCategorySubject, test::category_created(100 + i));

    log::Capture logs("warn");
    {
      BusSupervisor supervisor(w.state);
      w.host->wait_for_events("bus://hydrated", 2);
    }
    EXPECT_TRUE(test::has_line(logs.lines(), "stream head (" + std::to_string(c.republished) +
                                                 ") is behind the local cache (5) — the log was rewound"));
    EXPECT_EQ(categories(w), static_cast<std::size_t>(c.republished));
    for (int i = 1; i <= c.republished; ++i) EXPECT_TRUE(has_category(w, 100 + i));
    EXPECT_EQ(w.stored_core_seq(), static_cast<std::uint64_t>(c.republished));
    EXPECT_EQ(w.model([](ProjectionStore& s) { return s.applied_events; }),
              static_cast<std::uint64_t>(c.republished));
  }
}

// A stream made again while the session is live. The session is held inside
// the ingest of one more fact (the test holds "projection lock") while the
// stream is deleted and created again, so that its consumer, told that it
// was deleted, is made again on the new stream and goes on from its old
// position: only the periodic check of the stream heads can see that the
// new log is behind the cache.
TEST(BusStreamChecks, TheLiveCheckRebuildsFromAStreamMadeAgainBehindTheCache) {
  struct Case {
    const char* stream;
    const char* subjects;
    const char* subject;
    std::string (*make)(int);
    const char* warning;
  };
  const Case cases[] = {
      {"BROVASK_EVENTS", "brovask.events.>", kCategorySubject, test::category_created,
       "stream BROVASK_EVENTS head (2) is behind the local cache (6) — the log was purged/rewound mid-session"},
      {test::kTenantStream, test::kTenantSubjects, "brovask.t.tenant-alpha.events.orders.order.created",
       test::order_created,
       "tenant stream BROVASK_T_TENANT_ALPHA (first 1, head 2) is inconsistent with the local cache (6) — the "
       "tenant log was purged/rewound mid-session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    test::NatsServer server;
    test::Publisher pub(server);
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    pub.add_stream(test::kTenantStream, test::kTenantSubjects);
    const bool core = std::string_view(c.stream) == "BROVASK_EVENTS";
    if (!core) {
      pub.publish(kCategorySubject, test::category_created(900));
      pub.publish(kCategorySubject, test::category_created(901));
    }
    for (int i = 1; i <= 5; ++i) pub.publish(c.subject, c.make(i));
    BusWorld w;
    test::configure_bus(*w.state, server);
    log::Capture logs("info");
    BusSupervisor supervisor(w.state);
    test::wait_live(logs, 1);

    {
      auto held = w.state->projection.lock();
      ASSERT_EQ(pub.publish(c.subject, c.make(6)), 6u);
      test::wait_for([&] { return pub.delivered_by_consumers(c.stream) == 6; });
      pub.delete_stream(c.stream);
      pub.add_stream(c.stream, c.subjects);
      for (int i = 1; i <= 2; ++i) pub.publish(c.subject, c.make(100 + i));
    }
    w.host->wait_for_events("bus://hydrated", 2);
    test::wait_live(logs, 2);
    auto lines = logs.lines();
    EXPECT_TRUE(test::has_line(lines, c.warning));
    EXPECT_TRUE(w.saw_status_detail("session ended: tenant context changed — restarting session"));
    EXPECT_EQ(test::count_lines(lines, "bus session ended:"), 1u);
    // The model was built again from both logs as they now stand.
    w.model([&](ProjectionStore& s) {
      EXPECT_EQ(core ? s.categories.size() : s.orders.size(), 2u);
      EXPECT_TRUE((core ? s.categories.contains(test::uuid_n(101)) : s.orders.contains(test::uuid_n(101))));
      EXPECT_EQ(s.categories.contains(test::uuid_n(900)), !core);
      EXPECT_EQ(s.applied_events, core ? 2u : 4u);
      return 0;
    });
  }
}

// Sessions that cannot start end with their text and are tried again after
// the fixed pause.
TEST(BusStreamChecks, ASessionWithoutItsCoreStreamEndsWithItsText) {
  struct Case {
    const char* name;
    bool declared;  // the topology declares the core stream
    const char* text;
  };
  const Case cases[] = {
      {"missing on the server", true, "session ended: stream BROVASK_EVENTS unavailable (run the provisioner): "},
      {"not declared", false, "session ended: stream \"BROVASK_EVENTS\" is not declared in config/events.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NatsServer server;
    BusWorld w;
    test::configure_bus(*w.state, server);
    if (!c.declared) w.state->topology.streams.clear();
    BusSupervisor supervisor(w.state);
    // Two sessions, each ending the same way.
    test::wait_for([&] {
      std::size_t ended = 0;
      for (const auto& d : w.status_details())
        if (d.starts_with(c.text)) ++ended;
      return ended >= 2;
    });
    EXPECT_TRUE(w.host->events_named("bus://hydrated").empty());
  }
}

}  // namespace
}  // namespace brovask
