// The active tenant's stream in a bus session against a real server: its
// attach and replay before the core stream, its checks against the cache,
// and the attach that a provisioned-tenant fact brings about while live.
#include <gtest/gtest.h>

#include "base/log.h"
#include "bus/session.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

constexpr const char* kCategorySubject = "brovask.events.warehouse.category.created";
constexpr const char* kOrderSubject = "brovask.t.tenant-alpha.events.orders.order.created";
constexpr const char* kProvisionedSubject = "brovask.events.iam.tenant.provisioned";

TEST(BusTenant, TheTenantStreamIsAttachedAndReplayedBeforeTheCore) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  pub.add_stream(test::kTenantStream, test::kTenantSubjects);
  // Published core first: the replay order is the session's, not the server's.
  for (int i = 1; i <= 2; ++i) pub.publish(kCategorySubject, test::category_created(i));
  for (int i = 1; i <= 3; ++i) pub.publish(kOrderSubject, test::order_created(10 + i));
  BusWorld w;
  test::configure_bus(*w.state, server);
  log::Capture logs("info");
  BusSupervisor supervisor(w.state);
  test::wait_live(logs, 1);

  auto lines = logs.lines();
  EXPECT_TRUE(test::has_line(lines, "tenant stream attached"));
  EXPECT_TRUE(test::has_line(lines, "stream=BROVASK_T_TENANT_ALPHA"));
  EXPECT_TRUE(test::has_line(lines, "live: tenant delivery established tenant=true"));
  EXPECT_TRUE(w.state->attached_tenants.lock()->contains("tenant-alpha"));
  std::vector<std::string> order;
  for (const auto& item : *w.state->recent_events.lock()) order.push_back(item.envelope.type);
  EXPECT_EQ(order, (std::vector<std::string>{"orders.order.created", "orders.order.created", "orders.order.created",
                                             "warehouse.category.created", "warehouse.category.created"}));
  EXPECT_EQ(w.stored_tenant_seq(), 3u);
  EXPECT_EQ(w.stored_core_seq(), 2u);

  // Live: each stream moves its own watermark.
  pub.publish(kOrderSubject, test::order_created(14));
  pub.publish(kCategorySubject, test::category_created(3));
  test::wait_for([&] { return w.stored_tenant_seq() == 4 && w.stored_core_seq() == 3; });
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.orders.size(); }), 4u);
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 3u);
}

// The attach at the start of a session, after the tenant stream changed
// while the program was away.
TEST(BusTenant, TheAttachResetsOnlyForATenantLogThatLostWhatTheCacheNeeds) {
  struct Case {
    const char* name;
    void (*change)(test::Publisher&);
    const char* ended;       // the text that ended the session, or "" when it was attached
    std::size_t orders;      // after the next replay
  };
  const Case cases[] = {
      {"made again with fewer facts",
       [](test::Publisher& pub) {
         pub.delete_stream(test::kTenantStream);
         pub.add_stream(test::kTenantStream, test::kTenantSubjects);
         for (int i = 1; i <= 2; ++i) pub.publish(kOrderSubject, test::order_created(100 + i));
       },
       "tenant log rewound — rebuilding the projection", 2},
      {"unseen facts purged",
       [](test::Publisher& pub) {
         for (int i = 6; i <= 7; ++i) pub.publish(kOrderSubject, test::order_created(i));
         pub.purge(test::kTenantStream);
       },
       "tenant log purged — rebuilding the projection", 0},
      {"only seen facts purged",
       [](test::Publisher& pub) { pub.purge(test::kTenantStream); }, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NatsServer server;
    test::Publisher pub(server);
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    pub.add_stream(test::kTenantStream, test::kTenantSubjects);
    pub.publish(kCategorySubject, test::category_created(1));
    for (int i = 1; i <= 5; ++i) pub.publish(kOrderSubject, test::order_created(i));
    BusWorld w;
    test::configure_bus(*w.state, server);
    {
      BusSupervisor supervisor(w.state);
      w.host->wait_for_events("bus://hydrated", 1);
    }
    ASSERT_EQ(w.stored_tenant_seq(), 5u);
    c.change(pub);

    log::Capture logs("info");
    {
      BusSupervisor supervisor(w.state);
      w.host->wait_for_events("bus://hydrated", 2);
    }
    auto lines = logs.lines();
    if (*c.ended != '\0') {
      EXPECT_TRUE(test::has_line(lines, std::string("bus session ended: ") + c.ended));
    } else {
      EXPECT_FALSE(test::has_line(lines, "bus session ended:"));
    }
    EXPECT_EQ(w.model([](ProjectionStore& s) { return s.orders.size(); }), c.orders);
    EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 1u);
  }
}

TEST(BusTenant, AProvisionedFactForTheActiveTenantAttachesItsStreamWhileLive) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  pub.publish(kCategorySubject, test::category_created(1));
  BusWorld w;
  test::configure_bus(*w.state, server);
  log::Capture logs("info");
  BusSupervisor supervisor(w.state);
  test::wait_live(logs, 1);
  EXPECT_TRUE(test::has_line(logs.lines(), "tenant stream BROVASK_T_TENANT_ALPHA not provisioned yet — continuing core-only"));
  EXPECT_TRUE(test::has_line(logs.lines(), "live: tenant delivery established tenant=false"));

  pub.add_stream(test::kTenantStream, test::kTenantSubjects);
  for (int i = 1; i <= 2; ++i) pub.publish(kOrderSubject, test::order_created(i));
  // Another tenant's stream is not this program's business.
  pub.publish(kProvisionedSubject, test::tenant_provisioned("tenant-beta", 1));
  pub.publish(kProvisionedSubject, test::tenant_provisioned("tenant-alpha", 2));
  test::wait_live(logs, 2);

  auto lines = logs.lines();
  EXPECT_EQ(test::count_lines(lines, "bus session ended:"), 1u);
  EXPECT_TRUE(test::has_line(lines, "bus session ended: tenant context changed — restarting session"));
  EXPECT_TRUE(test::has_line(lines, "live: tenant delivery established tenant=true"));
  EXPECT_TRUE(w.state->attached_tenants.lock()->contains("tenant-alpha"));
  EXPECT_FALSE(w.state->attached_tenants.lock()->contains("tenant-beta"));
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.orders.size(); }), 2u);
  EXPECT_EQ(w.stored_tenant_seq(), 2u);
  EXPECT_EQ(w.stored_core_seq(), 3u);
}

// A provisioned fact whose attach finds the tenant log behind the cache
// resets the model while the session's core consumer still reads old
// positions: the session must end at once, the fact unprojected, so that the
// next session rebuilds everything from the start.
TEST(BusTenant, AResetByAProvisionedAttachEndsTheSessionBeforeAnythingElseIsIngested) {
  struct Case {
    const char* name;
    bool in_replay;  // the provisioned fact comes in the core replay, else live
    int before;      // core facts between the session start and the provisioned fact
  };
  for (const Case& c : {Case{"live", false, 1}, Case{"in the core replay", true, 3000}}) {
    SCOPED_TRACE(c.name);
    test::NatsServer server;
    test::Publisher pub(server);
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    pub.add_stream(test::kTenantStream, test::kTenantSubjects);
    for (int i = 1; i <= 2; ++i) pub.publish(kCategorySubject, test::category_created(i));
    for (int i = 1; i <= 5; ++i) pub.publish(kOrderSubject, test::order_created(i));
    BusWorld w;
    test::configure_bus(*w.state, server);
    {
      BusSupervisor supervisor(w.state);
      w.host->wait_for_events("bus://hydrated", 1);
    }
    ASSERT_EQ(w.stored_tenant_seq(), 5u);
    // The tenant's stream goes away; the program starts afresh with the cache
    // it had (nothing attached yet in this run).
    pub.delete_stream(test::kTenantStream);
    w.state->attached_tenants.lock()->clear();

    // The tenant's stream comes back, made anew, behind the cache; then the
    // fact that says so arrives on the core stream.
    auto provision = [&] {
      pub.add_stream(test::kTenantStream, test::kTenantSubjects);
      pub.publish(kOrderSubject, test::order_created(101));
    };
    auto core_facts = [&] {
      for (int i = 1; i <= c.before; ++i) pub.publish(kCategorySubject, test::category_created(2 + i));
      pub.publish(kProvisionedSubject, test::tenant_provisioned("tenant-alpha", 1));
      pub.publish(kCategorySubject, test::category_created(3 + c.before));
    };
    log::Capture logs("info");
    if (c.in_replay) core_facts();
    BusSupervisor supervisor(w.state);
    if (c.in_replay) {
      // Held inside the core replay while the stream is made again.
      while (!test::has_line(logs.lines(), "tenant stream BROVASK_T_TENANT_ALPHA not provisioned yet"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto held = w.state->projection.lock();
      provision();
    } else {
      test::wait_live(logs, 1);
      ASSERT_TRUE(test::has_line(logs.lines(), "live: tenant delivery established tenant=false"));
      provision();
      core_facts();
    }
    test::wait_live(logs, c.in_replay ? 1 : 2);

    auto lines = logs.lines();
    EXPECT_TRUE(test::has_line(lines, "provisioned-fact attach failed: tenant log rewound — rebuilding the projection"));
    EXPECT_TRUE(test::has_line(lines, "bus session ended: tenant log rewound — rebuilding the projection"));
    const std::uint64_t core_facts_total = 2 + c.before + 2;
    test::wait_for([&] { return w.stored_core_seq() == core_facts_total; });
    w.model([&](ProjectionStore& s) {
      EXPECT_EQ(s.categories.size(), core_facts_total - 1);
      EXPECT_EQ(s.orders.size(), 1u);
      EXPECT_TRUE(s.orders.contains(test::uuid_n(101)));
      // Every fact of both logs projected once, the provisioned fact included.
      EXPECT_EQ(s.applied_events, core_facts_total + 1);
      return 0;
    });
  }
}

// A reseed marker empties the tenant's orders and sets the tenant watermark
// back to 0, so that the tenant log is read again. Met in the core replay,
// live delivery then reads the tenant log from its start. Met live, a
// tenant fact that the running session still delivers from its old position
// must not move that watermark up first, or the orders before it are never
// rebuilt: the session starts again.
TEST(BusTenant, AReseedMarkerHasTheTenantLogReadAgain) {
  struct Case {
    const char* name;
    bool live;
    std::size_t session_ends;
  };
  for (const Case& c : {Case{"in the core replay", false, 0}, Case{"live", true, 1}}) {
    SCOPED_TRACE(c.name);
    test::NatsServer server;
    test::Publisher pub(server);
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    pub.add_stream(test::kTenantStream, test::kTenantSubjects);
    pub.publish(kCategorySubject, test::category_created(1));
    for (int i = 1; i <= 3; ++i) pub.publish(kOrderSubject, test::order_created(i));
    auto reseed = [&] {
      pub.publish("brovask.events.warehouse.catalog.wiped",
                  test::fact("warehouse.catalog.wiped", 1, R"({"runId":"reseed-0001"})", test::uuid_n(70)));
      pub.publish(kCategorySubject, test::category_created(2));
    };
    if (!c.live) reseed();
    BusWorld w;
    test::configure_bus(*w.state, server);
    log::Capture logs("info");
    BusSupervisor supervisor(w.state);
    test::wait_live(logs, 1);
    if (c.live) reseed();
    pub.publish(kOrderSubject, test::order_created(4));
    test::wait_for([&] {
      return w.stored_core_seq() == 3 && w.stored_tenant_seq() == 4 &&
             w.model([](ProjectionStore& s) { return s.orders.size() == 4 && s.categories.size() == 1; });
    });
    test::wait_live(logs, 1 + c.session_ends);
    auto lines = logs.lines();
    EXPECT_TRUE(test::has_line(lines, "catalog reseed marker — tenant projection cleared"));
    EXPECT_EQ(test::count_lines(lines, "bus session ended: tenant context changed — restarting session"),
              c.session_ends);
    w.model([](ProjectionStore& s) {
      EXPECT_TRUE(s.categories.contains(test::uuid_n(2)));
      EXPECT_FALSE(s.categories.contains(test::uuid_n(1)));
      return 0;
    });
  }
}

}  // namespace
}  // namespace brovask
