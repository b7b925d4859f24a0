#include "state/app_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace brovask {
namespace {

namespace fs = std::filesystem;

TEST(AppStateGuards, AFailedHolderBreaksOnlyItsOwnGuard) {
  AppState state;
  EXPECT_THROW(
      {
        auto outbox = state.shared_db.lock();
        throw std::runtime_error("statement failed");
      },
      std::runtime_error);

  // Every later attempt fails, from any thread, with a message that starts with the guard's name.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string message;
    std::thread([&] {
      try {
        state.shared_db.lock();
      } catch (const GuardBroken& e) {
        message = e.what();
      }
    }).join();
    EXPECT_EQ(message.rfind("outbox lock: ", 0), 0u) << message;
  }
  // The others go on working.
  EXPECT_NO_THROW(state.tenant_db.lock());
  EXPECT_NO_THROW(state.projection.lock());
  EXPECT_EQ(*state.active_tenant_id.lock(), "tenant-alpha");

  // A holder that releases before the exception leaves the guard whole.
  EXPECT_THROW(
      {
        auto store = state.tenant_db.lock();
        store.release();
        throw std::runtime_error("after release");
      },
      std::runtime_error);
  EXPECT_NO_THROW(state.tenant_db.lock());
}

TEST(AppStateSignals, SignalsGivenBeforeTheWaitCountAsOne) {
  AppState state;
  state.outbox_wake.notify();
  state.outbox_wake.notify();
  state.outbox_wake.wait();  // returns at once: the permit was kept
  EXPECT_FALSE(state.outbox_wake.try_take());

  // A waiter on another thread is woken by a later signal; the resync signal is separate.
  std::thread waiter([&] { state.resync_notify.wait(); });
  state.resync_notify.notify();
  waiter.join();
  EXPECT_FALSE(state.resync_notify.try_take());
  EXPECT_FALSE(state.outbox_wake.try_take());
}

TEST(AppStateBuild, StartValues) {
  AppConfig config;
  config.dataset_images_dir = fs::path();        // override set to the empty text
  config.zelt_images_dir = fs::path("/data/zelt");
  config.sqlite_path = fs::path();

  auto fresh = build_app_state(AppStateParts{.config = config, .shared_cache_path = "/data/desk-cache.sqlite3"});
  EXPECT_EQ(*fresh->active_tenant_id.lock(), "tenant-alpha");
  EXPECT_EQ(fresh->bus_status.lock()->state, BusState::Connecting);
  EXPECT_FALSE(fresh->bus_status.lock()->detail);
  EXPECT_EQ(fresh->emit_counter.load(), 0u);
  EXPECT_EQ(fresh->tenant_generation.load(), 0u);
  EXPECT_FALSE(fresh->hydrated_flag.load());
  EXPECT_FALSE(fresh->last_emit_failed.load());
  EXPECT_EQ(*fresh->last_emitted.lock(), LastEmitted{});
  EXPECT_TRUE(fresh->recent_events.lock()->empty());
  EXPECT_EQ(fresh->shared_cache_path, "/data/desk-cache.sqlite3");
  // The record keeps the empty override; the state's folder is absent, so it is never opened or reported.
  ASSERT_TRUE(fresh->config.dataset_images_dir);
  EXPECT_FALSE(fresh->dataset_images_dir);
  EXPECT_EQ(fresh->zelt_images_dir, fs::path("/data/zelt"));
  EXPECT_FALSE(fresh->hendrak_images_dir);

  auto stored = build_app_state(AppStateParts{.active_tenant_id = "warehouse-2"});
  EXPECT_EQ(*stored->active_tenant_id.lock(), "warehouse-2");
}

TEST(AppStateBuild, SharedCachePathFallsBackWhenUnsetOrEmpty) {
  struct Case {
    std::optional<fs::path> sqlite_path;
    fs::path expected;
  } cases[] = {
      {std::nullopt, "/home/op/.local/share/desk/desk-cache.sqlite3"},
      {fs::path(), "/home/op/.local/share/desk/desk-cache.sqlite3"},
      {fs::path("rel/cache.db"), "rel/cache.db"},
  };
  for (const Case& c : cases) {
    AppConfig config;
    config.sqlite_path = c.sqlite_path;
    EXPECT_EQ(shared_cache_path_for(config, "/home/op/.local/share/desk"), c.expected);
  }
}

}  // namespace
}  // namespace brovask
