// The tenant list and the tenant switch, with real cache files, the bus
// offline (the switch waits in the outbox) and the identity stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "auth/auth_commands.h"
#include "auth/tenant_switch.h"
#include "outbox/publish.h"
#include "tenancy_fixture.h"

namespace brovask {
namespace {

using namespace std::chrono_literals;
using test::TenancyFixture;

// A clock that moves only when the switch waits.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  int sleeps = 0;
  std::function<void()> on_sleep;
  SwitchClock clock() {
    // Both functions capture this, so the FakeClock must outlive the switch that uses them. Time
    // moves before on_sleep runs, which lets a hook see the new time or push it further.
    return {[this] { return now; },
            [this](std::chrono::milliseconds pause) {
              now += pause;
              ++sleeps;
              if (on_sleep) on_sleep();
            }};
  }
};

// Success gives an empty string, so comparing with an expected message also fails when the call
// unexpectedly succeeds.
template <class T>
std::string error_of(const Result<T>& r) { return r ? std::string() : r.error().message; }

// The extra "ignored" member is there to prove that my_tenants passes on only the members it
// knows.
nlohmann::json tenant(const char* id, bool switchable = true) {
  return {{"id", id}, {"name", std::string("Site ") + id}, {"type", "magazine"}, {"status", "active"},
          {"role", "operator"}, {"switchable", switchable}, {"ignored", 1}};
}

struct TenantSwitch : ::testing::Test {
  TenancyFixture fx;
  FakeClock fake;
  std::size_t polls() { return fx.standin().count("/iam/my-tenants"); }
};

TEST_F(TenantSwitch, FirstAnswerNamingTheTenantActivatesAtOnce) {
  fx.sign_in(nlohmann::json::object());  // no permission is needed
  fx.standin().set_active_tenant("t1");
  const auto generation = fx.state().tenant_generation.load();

  // The padded id must be trimmed before it is compared and published: the active tenant and the
  // envelope below both hold plain "t1".
  EXPECT_EQ(switch_tenant(fx.state(), "  t1 ", fake.clock()), nlohmann::json(nullptr));
  EXPECT_EQ(polls(), 1u);
  EXPECT_EQ(fake.sleeps, 0);
  EXPECT_EQ(fx.active_tenant(), "t1");
  EXPECT_GT(fx.state().tenant_generation.load(), generation);

  const auto rows = fx.outbox();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].topic, "iam.tenant.switch");
  EXPECT_EQ(rows[0].state, "queued");
  EXPECT_EQ(rows[0].subject, "brovask.events.iam.tenant.switch.u-ana");
  EXPECT_EQ(rows[0].envelope["data"].dump(),
            R"({"actorEmail":"ana@example.com","actorUserId":"u-ana","tenantId":"t1"})");
}

TEST_F(TenantSwitch, WaitsUntilTheServiceNamesTheTenant) {
  fx.sign_in(nlohmann::json::object());
  fx.standin().set_active_tenant("tenant-alpha");
  // Three answers still name the old tenant and the fourth names t2, which makes four polls with
  // three waits between them.
  fx.standin().switch_active_tenant_after("t2", 3);
  EXPECT_EQ(switch_tenant(fx.state(), "t2", fake.clock()), nlohmann::json(nullptr));
  EXPECT_EQ(polls(), 4u);
  EXPECT_EQ(fake.sleeps, 3);
  EXPECT_EQ(fx.active_tenant(), "t2");
}

TEST_F(TenantSwitch, DeadlineEndsAWaitThatNeverMatches) {
  fx.sign_in(nlohmann::json::object());
  fx.standin().set_active_tenant("T1");  // differs only in letter case
  EXPECT_EQ(error_of(switch_tenant(fx.state(), " t1 ", fake.clock())), "tenant switch to \"t1\" did not converge in 15s");
  // Answers at 0, 0.5, ... 15 s; the one at 15 s ends it.
  EXPECT_EQ(polls(), 31u);
  // A timeout leaves the local tenant as it was, although the request has already been published.
  EXPECT_EQ(fx.active_tenant(), "tenant-alpha");
  EXPECT_EQ(fx.outbox().size(), 1u) << "the published switch stays in the outbox";

  // No active tenant in the answer never matches either.
  fx.standin().set_active_tenant(std::nullopt);
  // A new clock starts the second attempt at time zero with no sleeps counted.
  FakeClock again;
  EXPECT_EQ(error_of(switch_tenant(fx.state(), "t1", again.clock())), "tenant switch to \"t1\" did not converge in 15s");
  EXPECT_EQ(fx.outbox().size(), 2u) << "a repeated switch is a new message";
}

TEST_F(TenantSwitch, PollFailureEndsTheSwitchAtOnce) {
  fx.sign_in(nlohmann::json::object());
  fx.standin().set_active_tenant("tenant-alpha");
  testing::ScriptedAnswer down;
  down.status = 503;
  // The 503 is scripted during the first wait, so the first poll succeeds and the second fails.
  // Two polls in total show that a failed poll is not retried until the deadline.
  fake.on_sleep = [&] { fx.standin().script("/iam/my-tenants", down); };
  EXPECT_EQ(error_of(switch_tenant(fx.state(), "t1", fake.clock())), "authentication failed (503 Service Unavailable)");
  EXPECT_EQ(polls(), 2u);
  EXPECT_EQ(fx.active_tenant(), "tenant-alpha");

  testing::ScriptedAnswer null_active;
  // An explicit null is a malformed answer and ends the switch at once, unlike the answer without
  // an active tenant above, which is polled until the deadline.
  null_active.body = R"({"activeTenantId":null,"tenants":[]})";
  fx.standin().script("/iam/my-tenants", null_active);
  FakeClock again;
  EXPECT_THAT(error_of(switch_tenant(fx.state(), "t1", again.clock())),
              ::testing::StartsWith("unexpected my-tenants response: "));
}

TEST_F(TenantSwitch, AlreadyActiveTenantChangesNothing) {
  fx.sign_in(nlohmann::json::object());
  fx.standin().set_active_tenant("tenant-alpha");
  const auto generation = fx.state().tenant_generation.load();
  EXPECT_EQ(switch_tenant(fx.state(), "tenant-alpha", fake.clock()), nlohmann::json(nullptr));
  // The generation moves only on a real change of tenant; here the service confirms the tenant
  // that is already active.
  EXPECT_EQ(fx.state().tenant_generation.load(), generation);
  EXPECT_EQ(fx.active_tenant(), "tenant-alpha");
}

TEST_F(TenantSwitch, RefusesBeforePublishing) {
  // Nobody is signed in yet, so these two lines also fix the order of the checks: a blank id is
  // reported before the missing session.
  EXPECT_EQ(error_of(switch_tenant(fx.state(), " \t ", fake.clock())), "tenantId is required");
  EXPECT_EQ(error_of(switch_tenant(fx.state(), "t1", fake.clock())), "not signed in");
  // A user id that would widen or break the subject.
  for (const char* id : {"", "u*", "u.>", "u >", "u ana", "u\tana", "u\nana", "u\xC2\xA0" "ana"}) {
    // put_session bypasses the sign-in service, which lets the loop try ids that are empty or hold
    // wildcards, blanks or a no-break space. The last literal is split because the hex escape
    // would otherwise swallow the following "a".
    fx.put_session({id, "ana@example.com", "ana", "Ana", "operator"}, {});
    EXPECT_EQ(error_of(switch_tenant(fx.state(), "t1", fake.clock())),
              "cannot switch tenants: the signed-in user id cannot end a subject")
        << id;
  }
  // One check after the loop covers every refusal above: nothing was queued and the service was
  // not asked.
  EXPECT_TRUE(fx.outbox().empty());
  EXPECT_EQ(polls(), 0u);
}

// A sign-out that asks while a switch runs waits for the switch, and the
// permission checks asked after it wait behind it.
TEST_F(TenantSwitch, SignOutQueuedBehindASwitchHoldsBackLaterChecks) {
  fx.sign_in({{"tenants", {"manage"}}});
  fx.standin().set_active_tenant("tenant-alpha");

  std::mutex m;
  std::condition_variable cv;
  bool in_wait = false, go_on = false;
  // This hook runs on the switcher thread in the middle of the switch and parks it there, so the
  // main thread can line up the other two callers behind it.
  fake.on_sleep = [&] {
    std::unique_lock lock(m);
    in_wait = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go_on; });
    fake.now += 15s;  // past the deadline: the next answer ends the switch
  };
  std::string switch_result;
  std::thread switcher([&] { switch_result = error_of(switch_tenant(fx.state(), "t9", fake.clock())); });
  {
    // Without this wait the sign-out could reach the session lock before the switch and the order
    // under test would be lost.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return in_wait; });
  }
  // The waiting count is the only sign that a thread has really queued. Starting the checker after
  // the count reaches 1 fixes its place behind the sign-out.
  auto& session_lock = fx.state().auth_session.mutex;
  std::atomic<bool> signed_out = false;
  std::thread sign_out([&] {
    (void)auth_sign_out(fx.state());
    signed_out = true;
  });
  while (session_lock.waiting() < 1) std::this_thread::yield();
  std::atomic<bool> checked = false;
  // The placeholder differs from the expected message, so a check that never ran cannot pass for a
  // refused one.
  Result<AuthSession> check = fail("not run");
  std::thread checker([&] {
    // The user holds tenants.manage, so only the completed sign-out can make this check fail.
    check = require_permission(fx.state(), "tenants", "manage");
    checked = true;
  });
  while (session_lock.waiting() < 2) std::this_thread::yield();
  EXPECT_FALSE(signed_out);
  EXPECT_FALSE(checked);
  {
    // The flag changes under the mutex so that the hook cannot miss the wake-up between testing it
    // and going to sleep.
    std::lock_guard lock(m);
    go_on = true;
  }
  cv.notify_all();
  switcher.join();
  sign_out.join();
  checker.join();
  EXPECT_EQ(switch_result, "tenant switch to \"t9\" did not converge in 15s");
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().message, "not signed in") << "the check ran before the sign-out it queued behind";
}

TEST(MyTenants, ListsTheTenantsForConsoleViewers) {
  TenancyFixture fx;
  EXPECT_EQ(error_of(my_tenants(fx.state())), "not signed in");
  fx.sign_in({{"console", {"edit"}}});
  // Holding console.edit does not imply console.view.
  EXPECT_EQ(error_of(my_tenants(fx.state())), "permission denied: console.view required");

  fx.sign_in({{"console", {"view"}}});
  fx.standin().set_tenants(nlohmann::json::array({tenant("t1"), tenant("t2", false)}));
  fx.standin().set_active_tenant("t2");
  auto list = my_tenants(fx.state());
  ASSERT_TRUE(list) << list.error().message;
  // The text is compared exactly, which fixes the member order as well as the values. A tenant
  // that cannot be switched to is still listed, and may even be the active one.
  EXPECT_EQ(list->text,
            R"({"activeTenantId":"t2","tenants":[)"
            R"({"id":"t1","name":"Site t1","type":"magazine","status":"active","role":"operator","switchable":true},)"
            R"({"id":"t2","name":"Site t2","type":"magazine","status":"active","role":"operator","switchable":false}]})");

  fx.standin().set_tenants(nlohmann::json::array());
  fx.standin().set_active_tenant(std::nullopt);
  // With no active tenant the member stays present as an empty string.
  EXPECT_EQ(my_tenants(fx.state())->text, R"({"activeTenantId":"","tenants":[]})");
  fx.standin().stop();
  EXPECT_THAT(error_of(my_tenants(fx.state())), ::testing::StartsWith("cannot load tenants: "));
}

}  // namespace
}  // namespace brovask
