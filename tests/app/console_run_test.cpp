// The whole program against a real bus: started as the operator starts it,
// under an X server of its own, it replays the stream into its cache, follows
// it live, and after a restart carries on from the cache without reading the
// old facts again.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "base/sqlite.h"
#include "bus/bus_fixture.h"
#include "caches/cache_meta.h"
#include "support/child_process.h"
#include "support/nats_server.h"
#include "support/xvfb.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using test::category_created;

const std::string kExe = std::string(BROVASK_BINARY_DIR) + "/brovask-desk";
constexpr const char* kCategorySubject = "brovask.events.warehouse.category.created";

class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.running()) << "cannot start Xvfb";
    std::string pattern = (fs::temp_directory_path() / "brovask-run-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::map<std::string, std::string> env() const {
    return {{"NATS_URL", server_.url()},
            {"NATS_USER", server_.user()},
            {"NATS_PASSWORD", server_.password()},
            {"NATS_CA_FILE", server_.ca_file()},
            {"BUS_CONFIG", std::string(BROVASK_SOURCE_DIR) + "/config/events.json"},
            {"SQLITE_PATH", (dir_ / "cache" / "desk-cache.sqlite3").string()},
            {"BROVASK_IMAGES_ROOT", ""},
            {"BROVASK_ZELT_IMAGES_ROOT", ""},
            {"NO_COLOR", "1"},
            {"NO_AT_BRIDGE", "1"},
            {"DISPLAY", xvfb_.display()},
            {"HOME", dir_.string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"XDG_CACHE_HOME", (dir_ / "xdg-cache").string()},
            {"XDG_RUNTIME_DIR", dir_.string()}};
  }

  // The core watermark the program stored in the tenant cache.
  std::uint64_t stored_core_seq() const {
    const fs::path file = dir_ / "cache" / "desk-cache-tenant-alpha.sqlite3";
    if (!fs::exists(file)) return 0;
    auto db = Database::open(file.string(), SQLITE_OPEN_READONLY);
    if (!db) return 0;
    return parse_watermark(cache_meta_get(**db, "core_highest_seq"));
  }

  test::Xvfb xvfb_;
  test::NatsServer server_;
  fs::path dir_;
};

TEST_F(ConsoleRun, ReplaysFollowsLiveAndResumesFromItsCache) {
  test::Publisher bus(server_);
  bus.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int n = 1; n <= 3; ++n) bus.publish(kCategorySubject, category_created(n));

  {
    test::RunningChild app({kExe}, env(), dir_);
    ASSERT_TRUE(app.wait_for_output("projection hydrated: 3 applied events, seq 3")) << app.output();
    ASSERT_TRUE(app.wait_for_output("live: core delivery established")) << app.output();
    EXPECT_EQ(stored_core_seq(), 3u);

    const std::size_t mark = app.output().size();
    bus.publish(kCategorySubject, category_created(4));
    // Keep reading the output meanwhile, so the program never waits on a full pipe.
    for (int i = 0; i < 60 && stored_core_seq() != 4; ++i) app.wait_for_output("\n-never-\n", mark, std::chrono::seconds(1));
    EXPECT_EQ(stored_core_seq(), 4u) << app.output();
    EXPECT_EQ(app.output().find("ERROR", 0), std::string::npos) << app.output();
    EXPECT_EQ(app.output().find("poison", mark), std::string::npos) << app.output();
    EXPECT_EQ(app.terminate(), 128 + SIGTERM);
  }

  // Facts published while the console was closed are read on the next start;
  // the four it already holds come from the cache, not from the bus.
  bus.publish(kCategorySubject, category_created(5));
  test::RunningChild again({kExe}, env(), dir_);
  ASSERT_TRUE(again.wait_for_output("projection hydrated: 5 applied events, seq 5")) << again.output();
  EXPECT_NE(again.output().find("replay drained: 1 projected events"), std::string::npos) << again.output();
  EXPECT_EQ(stored_core_seq(), 5u);
  EXPECT_EQ(again.terminate(), 128 + SIGTERM);
}

}  // namespace
}  // namespace brovask
