#include <gtest/gtest.h>

#include "base/log.h"
#include "bus/session.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

TEST(BusSession, ReplaysInBatchesOfFiveHundredThenGoesLive) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int i = 1; i <= 1200; ++i) pub.publish("brovask.events.warehouse.category.created", test::category_created(i));
  BusWorld w;
  test::configure_bus(*w.state, server);
  test::TransactionCounter tx;
  tx.attach(*w.tenant_db);
  {
    BusSupervisor supervisor(w.state);
    w.host->wait_for_events("bus://hydrated", 1);
    EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 1200u);
    EXPECT_EQ(tx.begins.load(), 3);
    EXPECT_EQ(tx.commits.load(), 3);
    pub.publish("brovask.events.warehouse.category.created", test::category_created(1201));
    test::wait_for([&] { return w.stored_core_seq() == 1201; });
  }
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 1201u);
  auto status = w.host->events_named("bus://status");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front().payload["state"], "connected");
}

}  // namespace
}  // namespace brovask
