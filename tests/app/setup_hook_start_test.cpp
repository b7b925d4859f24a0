// The set-up hook as the started program runs it: brovask-desk under an X
// server of its own, with its caches in a temporary folder. The hook's
// failures end the program with status 101 and one line on standard error;
// what it wrote before a failure stays on disk.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "caches/cache_meta.h"
#include "caches/hydration.h"
#include "support/child_process.h"
#include "support/xvfb.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using test::run_child;
using Env = std::map<std::string, std::string>;

const std::string kExe = std::string(BROVASK_BINARY_DIR) + "/brovask-desk";
const std::string kHookFailed = "Failed to setup app: error encountered during setup hook: ";

// "LEVEL target: message" of each log line on standard output.
std::vector<std::string> log_events(const std::string& out) {
  static const RE2 kLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z +(TRACE|DEBUG|INFO|WARN|ERROR) (\S+): (.*)$)");
  std::vector<std::string> events;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::string level, target, message;
    if (RE2::FullMatch(line, kLine, &level, &target, &message)) events.push_back(level + " " + target + ": " + message);
  }
  return events;
}

Env with(Env env, const std::string& name, const std::string& value) {
  env[name] = value;
  return env;
}

bool logged(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::shared_ptr<Database> open_cache(const fs::path& p) {
  auto db = cache_open_migrate(p);
  EXPECT_TRUE(db.has_value()) << db.error().text();
  return db ? *db : nullptr;
}

std::int64_t count(Database& db, const std::string& table) {
  auto st = db.prepare("SELECT COUNT(*) FROM " + table);
  EXPECT_TRUE(st.has_value());
  EXPECT_TRUE(st->step().value_or(false));
  return st->integer(0).value_or(-1);
}

std::vector<std::string> meta_keys(Database& db) {
  std::vector<std::string> keys;
  auto st = db.prepare("SELECT key FROM meta ORDER BY key");
  EXPECT_TRUE(st.has_value());
  while (st && st->step().value_or(false)) keys.push_back(st->text(0).value_or("?"));
  return keys;
}

class SetupHookStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new test::Xvfb; }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(xvfb_->running()) << "cannot start Xvfb";
    std::string pattern = (fs::temp_directory_path() / "brovask-hook-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path shared_path() const { return dir_ / "cache" / "desk-cache.sqlite3"; }

  // A start with every required variable, no image folders and the caches
  // in the test's folder; `extra` adds or replaces variables, `unset` drops them.
  // `shell_prefix`, when given, runs the program through /bin/sh after it.
  test::ChildResult start(const Env& extra = {}, const std::vector<std::string>& unset = {},
                          const std::string& shell_prefix = {}) const {
    Env env = {{"NATS_URL", "tls://127.0.0.1:1"},
               {"NATS_USER", "desk"},
               {"NATS_PASSWORD", "secret"},
               {"NATS_CA_FILE", "/nonexistent/ca.pem"},
               {"BUS_CONFIG", std::string(BROVASK_SOURCE_DIR) + "/config/events.json"},
               {"SQLITE_PATH", shared_path().string()},
               {"BROVASK_IMAGES_ROOT", ""},
               {"BROVASK_ZELT_IMAGES_ROOT", ""},
               {"NO_COLOR", "1"},
               {"NO_AT_BRIDGE", "1"},
               {"DISPLAY", xvfb_->display()},
               {"XDG_DATA_HOME", (dir_ / "data").string()},
               {"XDG_CACHE_HOME", (dir_ / "xdg-cache").string()}};
    for (const auto& [name, value] : extra) env[name] = value;
    for (const auto& name : unset) env.erase(name);
    if (!shell_prefix.empty()) return run_child({"/bin/sh", "-c", shell_prefix + "\"$0\"", kExe}, env, dir_);
    return run_child({kExe}, env, dir_);
  }

  static test::Xvfb* xvfb_;
  fs::path dir_;
};

test::Xvfb* SetupHookStart::xvfb_ = nullptr;

TEST_F(SetupHookStart, CachesThatCannotBeOpenedEndTheProgramWithStatus101) {
  std::ofstream(dir_ / "plain-file") << "x";
  const fs::path under_file = dir_ / "plain-file" / "desk-cache.sqlite3";
  auto shared = start({{"SQLITE_PATH", under_file.string()}});
  EXPECT_EQ(shared.status, 101);
  EXPECT_EQ(shared.err, kHookFailed + "cannot open the local cache at " + under_file.string() + ": " +
                            cache_open_migrate(under_file).error().text() + "\n");
  for (const auto& e : log_events(shared.out)) EXPECT_FALSE(e.starts_with("INFO brovask_desk_lib: local cache:")) << e;

  const fs::path tenant = tenant_cache_path(shared_path(), "tenant-alpha");
  fs::create_directories(tenant);  // a folder where the tenant's file belongs
  auto tenant_fails = start();
  EXPECT_EQ(tenant_fails.status, 101);
  EXPECT_EQ(tenant_fails.err, kHookFailed + "cannot open the tenant cache at " + tenant.string() + ": " +
                                  cache_open_migrate(tenant).error().text() + "\n");
  // The shared file was opened and marked before the tenant's failed.
  auto db = open_cache(shared_path());
  EXPECT_EQ(cache_meta_get(*db, meta_key::kCacheLayout), "2");
  EXPECT_EQ(cache_meta_get(*db, meta_key::kActiveTenant), "tenant-alpha");
}

// These starts end at the image folders, after both caches are open.
TEST_F(SetupHookStart, WithoutAPathTheSharedCacheLivesInTheDataFolder) {
  const fs::path shared = dir_ / "data" / "bg.brovask.desk" / "desk-cache.sqlite3";
  const fs::path tenant = tenant_cache_path(shared, "tenant-alpha");
  const std::string opened = "INFO brovask_desk_lib: local cache: " + tenant.string() +
                             " (tenant tenant-alpha), shared: " + shared.string();
  const Env zelt_missing = {{"BROVASK_ZELT_IMAGES_ROOT", (dir_ / "zelt-missing").string()}};
  struct Case {
    const char* what;
    Env env;
    std::vector<std::string> unset;
  } cases[] = {
      {"SQLITE_PATH unset", zelt_missing, {"SQLITE_PATH"}},
      {"SQLITE_PATH empty", with(zelt_missing, "SQLITE_PATH", ""), {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "data");
    auto r = start(c.env, c.unset);
    EXPECT_EQ(r.status, 101) << c.what;
    EXPECT_TRUE(logged(log_events(r.out), opened)) << c.what << "\n" << r.out;
    EXPECT_TRUE(fs::is_regular_file(shared)) << c.what;
    EXPECT_TRUE(fs::is_regular_file(tenant)) << c.what;
  }
}

TEST_F(SetupHookStart, AnOldSingleFileCacheMovesOnceAndStaysMovedAfterALaterFailure) {
  {
    auto shared = open_cache(shared_path());
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCacheSchema, std::to_string(kCacheSchemaVersion)));
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kActiveTenant, "shop-7"));
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCoreHighestSeq, "5"));
    ASSERT_TRUE(shared->exec("INSERT INTO outbox (msg_id, subject, payload, headers, created_at) "
                             "VALUES ('m-1', 's', x'7b7d', '[]', '2026-01-01T00:00:00Z')"));
  }
  const fs::path tenant = tenant_cache_path(shared_path(), "shop-7");
  const fs::path missing = dir_ / "zelt-missing";
  const std::string moving = "INFO brovask_desk_lib::caches: cache layout 2: moving the legacy cache into " + tenant.string();
  const std::string opened = "INFO brovask_desk_lib: local cache: " + tenant.string() + " (tenant shop-7), shared: " +
                             shared_path().string();

  // The move happens before the image folders are opened; a folder that
  // cannot be opened then ends the start.
  auto first = start({{"BROVASK_ZELT_IMAGES_ROOT", missing.string()}});
  EXPECT_EQ(first.status, 101);
  EXPECT_TRUE(first.err.starts_with(kHookFailed + "cannot scope the Zelt images dir: ")) << first.err;
  EXPECT_EQ(first.err.find('\n'), first.err.size() - 1) << first.err;
  auto events = log_events(first.out);
  auto at_moving = std::find(events.begin(), events.end(), moving);
  ASSERT_NE(at_moving, events.end()) << first.out;
  EXPECT_NE(std::find(at_moving, events.end(), opened), events.end()) << first.out;
  for (const auto& e : events) EXPECT_FALSE(e.starts_with("ERROR brovask_desk_lib::caches")) << e;

  {
    auto moved = open_cache(tenant);
    EXPECT_EQ(cache_meta_get(*moved, meta_key::kCoreHighestSeq), "5");
    EXPECT_EQ(count(*moved, "outbox"), 0) << "the outbox stays in the shared file only";
    auto shared = open_cache(shared_path());
    EXPECT_EQ(count(*shared, "outbox"), 1);
    EXPECT_EQ(meta_keys(*shared), (std::vector<std::string>{"active_tenant", "cache_layout"}));
    EXPECT_EQ(cache_meta_get(*shared, meta_key::kCacheLayout), "2");
    EXPECT_EQ(cache_meta_get(*shared, meta_key::kActiveTenant), "shop-7");
  }

  // The marker stays: the next start neither looks for old data nor moves.
  auto second = start({{"BROVASK_ZELT_IMAGES_ROOT", missing.string()}});
  EXPECT_EQ(second.status, 101);
  EXPECT_EQ(second.err, first.err);
  auto again = log_events(second.out);
  EXPECT_FALSE(logged(again, moving)) << second.out;
  EXPECT_TRUE(logged(again, opened)) << second.out;
  auto moved = open_cache(tenant);
  EXPECT_EQ(cache_meta_get(*moved, meta_key::kCoreHighestSeq), "5");
}

// A disk that fills up during the copy: the program runs under a file-size
// limit below the old cache's size (SIGXFSZ ignored, so writes fail instead).
TEST_F(SetupHookStart, ACopyThatFailsLeavesNoTenantFileAndTheLayoutMarked) {
  {
    auto shared = open_cache(shared_path());
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCacheSchema, std::to_string(kCacheSchemaVersion)));
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCoreHighestSeq, "5"));
    ASSERT_TRUE(cache_meta_set(*shared, "filler", std::string(4 << 20, 'x')));
  }
  const fs::path tenant = tenant_cache_path(shared_path(), "tenant-alpha");
  // dash counts the limit in blocks of 512 bytes, bash in KiB: 1 or 2 MiB.
  auto r = start({{"BROVASK_ZELT_IMAGES_ROOT", (dir_ / "zelt-missing").string()}}, {}, "trap '' XFSZ; ulimit -f 2048; exec ");
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_TRUE(r.err.starts_with(kHookFailed + "cannot scope the Zelt images dir: ")) << r.err;
  auto events = log_events(r.out);
  const std::string failed = "ERROR brovask_desk_lib::caches: cache migration failed, the tenant cache will rebuild from the stream: ";
  auto at_failed = std::find_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(failed); });
  ASSERT_NE(at_failed, events.end()) << r.out;
  EXPECT_GT(at_failed->size(), failed.size()) << "the reason follows";
  EXPECT_NE(std::find_if(at_failed, events.end(),
                         [](const std::string& e) { return e.starts_with("INFO brovask_desk_lib: local cache: "); }),
            events.end())
      << r.out;

  // The tenant file is the new empty one of the tenant step, not a partial copy.
  ASSERT_TRUE(fs::is_regular_file(tenant));
  auto moved = open_cache(tenant);
  EXPECT_FALSE(cache_meta_get(*moved, meta_key::kCoreHighestSeq).has_value());
  EXPECT_FALSE(cache_meta_get(*moved, "filler").has_value());
  auto shared = open_cache(shared_path());
  EXPECT_EQ(cache_meta_get(*shared, meta_key::kCoreHighestSeq), "5") << "the old tables stay where they were";
  EXPECT_EQ(cache_meta_get(*shared, meta_key::kCacheLayout), "2");
}

}  // namespace
}  // namespace brovask
