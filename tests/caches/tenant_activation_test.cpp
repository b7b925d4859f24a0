// Tenant activation and the sync_active_tenant command.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "cache_fixture.h"
#include "caches/cache_meta.h"
#include "caches/tenant_activation.h"
#include "state/auth_session.h"

namespace brovask {
namespace {

using test::exec;
using test::scalar;

// Runs activations against a CacheState, in which tenant-alpha is active from the start with
// nothing stored about it. Tests compare the state before and after a call and read the recorded
// emissions.
class TenantActivation : public ::testing::Test {
 protected:
  test::CacheState cs;

  // A default session is enough, since these tests need one to be present and do not depend on its
  // contents.
  void sign_in() { cs.state->auth_session.value = std::make_shared<const AuthSession>(); }
  // Copies the value while the temporary lock is held; the lock ends with the statement, so the
  // caller may call into activation without blocking on it.
  std::string active() { return *cs.state->active_tenant_id.lock(); }
  std::shared_ptr<Database> tenant_connection() { return *cs.state->tenant_db.lock(); }

  // Leaves a cached order in a tenant's file, as an earlier session would.
  void cache_order_for(std::string_view tenant) {
    auto db = test::open_cache(cs.tenant_path(tenant));
    exec(*db, "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at) "
              "VALUES ('o1', 'e', 1, 'EUR', 'created', 't', 't');"
              "INSERT INTO meta VALUES ('cache_schema', '" + test::kCurrentSchema + "'), ('core_highest_seq', '7')");
  }
};

TEST_F(TenantActivation, NeedsASignedInSessionAndAnId) {
  // Asked with a usable id, so the missing session is what gets reported.
  EXPECT_EQ(sync_active_tenant(*cs.state, "tenant-beta"), fail("not signed in"));
  sign_in();
  // The last text is a no-break space and an ideographic space: trimming has to cover Unicode
  // white space, not just ASCII.
  for (std::string_view blank : {"", "   ", "\t\n", "\u00a0\u3000"})
    EXPECT_EQ(sync_active_tenant(*cs.state, blank), fail("tenantId is required"));
  EXPECT_EQ(active(), "tenant-alpha");
  EXPECT_TRUE(cs.emissions->empty());
}

TEST_F(TenantActivation, TheActiveTenantChangesNothing) {
  sign_in();
  // A switch empties this set, so the entry still being there afterwards shows that no switch took
  // place.
  cs.state->attached_tenants.lock()->insert("tenant-alpha");
  auto model = cs.model();
  auto connection = tenant_connection();
  // The id is trimmed before it is compared with the active one; untrimmed, it would count as
  // another tenant.
  EXPECT_EQ(sync_active_tenant(*cs.state, " tenant-alpha "), nlohmann::json(nullptr));
  EXPECT_EQ(cs.state->tenant_generation.load(), 0u);
  EXPECT_EQ(cs.model(), model);
  EXPECT_EQ(tenant_connection(), connection);
  EXPECT_EQ(cs.state->attached_tenants.lock()->size(), 1u);
  EXPECT_TRUE(cs.emissions->empty());
  EXPECT_FALSE(cs.state->resync_notify.try_take());
}

TEST_F(TenantActivation, ANewTenantGetsItsOwnFileAndAnEmptyModel) {
  sign_in();
  exec(cs.tenant_db(), "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, "
                       "updated_at) VALUES ('alpha', 'e', 1, 'EUR', 'created', 't', 't')");
  (*cs.state->projection.lock())->orders.emplace("alpha", OrderView{.order_id = "alpha"});
  // Puts a non-default value into each piece of state that a switch has to clear, so that the
  // checks below cannot pass by accident.
  cs.state->attached_tenants.lock()->insert("tenant-alpha");
  cs.state->last_emitted.lock()->fill(3);
  cs.state->hydrated_flag = true;

  EXPECT_EQ(sync_active_tenant(*cs.state, "  tenant-beta\n"), nlohmann::json(nullptr));
  EXPECT_EQ(active(), "tenant-beta");
  EXPECT_EQ(cache_meta_get(cs.shared_db(), meta_key::kActiveTenant), "tenant-beta");
  EXPECT_EQ(cs.state->tenant_generation.load(), 1u);
  EXPECT_TRUE(cs.state->attached_tenants.lock()->empty());
  EXPECT_TRUE(std::filesystem::exists(cs.tenant_path("tenant-beta")));
  // The count covers the whole schema, so adding or dropping a table changes this number.
  EXPECT_EQ(scalar(cs.tenant_db(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "27");
  EXPECT_TRUE(cs.model()->orders.empty());
  EXPECT_FALSE(cs.state->hydrated_flag.load());
  ASSERT_EQ(cs.emissions->size(), 1u);
  // These are values recorded when the event went out: the emitted marks, the model and the active
  // tenant had already been changed by then.
  EXPECT_EQ(cs.emissions->at(0).last_emitted, LastEmitted{});
  EXPECT_EQ(cs.emissions->at(0).orders, 0u);
  EXPECT_EQ(cs.emissions->at(0).active_tenant, "tenant-beta");
  EXPECT_TRUE(cs.state->resync_notify.try_take());
}

TEST_F(TenantActivation, SwitchingBackShowsTheCachedDataAtOnce) {
  sign_in();
  // Moves away first, because activating tenant-alpha while it is active does nothing. Its file is
  // then filled while another tenant is active, and the way back is the second switch, hence
  // generation 2.
  ASSERT_TRUE(sync_active_tenant(*cs.state, "tenant-beta"));
  cache_order_for("tenant-alpha");
  ASSERT_TRUE(sync_active_tenant(*cs.state, "tenant-alpha"));
  EXPECT_EQ(cs.state->tenant_generation.load(), 2u);
  EXPECT_TRUE(cs.state->hydrated_flag.load());
  EXPECT_EQ(cs.model()->orders.size(), 1u);
  // Comes from the core_highest_seq of 7 stored in the file; the model and the watermark have to
  // agree on it.
  EXPECT_EQ(cs.model()->core_seq, 7u);
  EXPECT_EQ(read_core_watermark(*cs.state), 7u);
  ASSERT_EQ(cs.emissions->size(), 2u);
  EXPECT_EQ(cs.emissions->back().orders, 1u);
  EXPECT_TRUE(cs.emissions->back().hydrated);
}

TEST_F(TenantActivation, AFileThatCannotBeOpenedKeepsTheTenantActive) {
  sign_in();
  // These bytes do not form an SQLite header, so the file exists but is no database. The temporary
  // stream closes, and so flushes, at the end of the statement.
  std::ofstream(cs.tenant_path("tenant-junk")) << std::string(4096, 'x');
  auto model = cs.model();
  auto connection = tenant_connection();
  auto answer = sync_active_tenant(*cs.state, "tenant-junk");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message.starts_with("cannot open the tenant-junk cache: cache error: "))
      << answer.error().message;
  EXPECT_EQ(active(), "tenant-alpha");
  EXPECT_EQ(cs.model(), model);
  EXPECT_EQ(tenant_connection(), connection);
  EXPECT_EQ(cs.state->tenant_generation.load(), 0u);
  // The new tenant must not be stored before its file has opened, or the next start would pick the
  // broken one.
  EXPECT_EQ(cache_meta_get(cs.shared_db(), meta_key::kActiveTenant), std::nullopt);
  EXPECT_TRUE(cs.emissions->empty());
}

TEST_F(TenantActivation, AnUnreadableCacheIsResetWhenActivated) {
  {
    auto db = test::open_cache(cs.tenant_path("tenant-beta"));
    // A current schema mark and a watermark of 40 make the file look usable, so it is the amount
    // 'lots' that makes loading fail. The watermark must drop to 0 along with the rows it covered.
    exec(*db, "INSERT INTO meta VALUES ('cache_schema', '" + test::kCurrentSchema + "'), ('core_highest_seq', '40')");
    test::loosen(*db, "orders");
    exec(*db, "INSERT INTO orders VALUES ('o1', 'e', 'lots', 'EUR', 'created', 't', 't', NULL, NULL, NULL, NULL, "
              "NULL, NULL, NULL, NULL, NULL)");
  }
  ASSERT_TRUE(activate_tenant_cache(*cs.state, "tenant-beta"));
  EXPECT_EQ(read_core_watermark(*cs.state), 0u);
  EXPECT_EQ(scalar(cs.tenant_db(), "SELECT count(*) FROM orders"), "0");
  EXPECT_FALSE(cs.state->hydrated_flag.load());
}

TEST_F(TenantActivation, ConcurrentActivationsLeaveTheStoredTenantActive) {
  sign_in();
  // Either thread may finish last, so the checks compare the stored tenant, the active one and the
  // last emission with each other and not with a fixed name. Both activations must count,
  // whichever wins.
  std::thread a([&] { (void)activate_tenant_cache(*cs.state, "tenant-one"); });
  std::thread b([&] { (void)activate_tenant_cache(*cs.state, "tenant-two"); });
  a.join();
  b.join();
  EXPECT_EQ(cache_meta_get(cs.shared_db(), meta_key::kActiveTenant), active());
  EXPECT_EQ(cs.state->tenant_generation.load(), 2u);
  EXPECT_EQ(cs.emissions->size(), 2u);
  EXPECT_EQ(cs.emissions->back().active_tenant, active());
}

}  // namespace
}  // namespace brovask
