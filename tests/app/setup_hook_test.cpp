// The set-up hook over real cache files in a temporary folder, with the
// headless host standing in for the window.
#include "app/setup_hook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/log.h"
#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "caches/cache_meta.h"
#include "caches/hydration.h"
#include "outbox/outbox_store.h"
#include "outbox/payload_file.h"
#include "shell/headless_host.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;

class SetupHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("setup-hook-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    host_ = std::make_shared<HeadlessHost>(HeadlessHost::Options{.data_dir = dir_ / "data"});
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path shared_path() const { return dir_ / "cache" / "desk-cache.sqlite3"; }
  fs::path tenant_path(std::string_view tenant = "tenant-alpha") const {
    return tenant_cache_path(shared_path(), tenant);
  }

  StartupConfig startup() const {
    StartupConfig s;
    s.config.sqlite_path = shared_path();
    return s;
  }

  Result<AppStateHandle> run_hook(StartupConfig s) {
    SetupShell shell{host_, [&](const AppStateHandle&) { ++managed_; }, [&](const AppStateHandle&) { ++supervisors_; }};
    return setup_hook(std::move(s), shell);
  }

  static std::shared_ptr<Database> open(const fs::path& p) {
    auto db = cache_open_migrate(p);
    EXPECT_TRUE(db.has_value());
    return *db;
  }

  static std::int64_t count(Database& db, const std::string& table) {
    auto st = db.prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(st.has_value());
    EXPECT_TRUE(st->step().value_or(false));
    return st->integer(0).value_or(-1);
  }

  fs::path dir_;
  std::shared_ptr<HeadlessHost> host_;
  int managed_ = 0;
  int supervisors_ = 0;
};

TEST_F(SetupHookTest, FirstStartCreatesBothFilesAndMarksTheLayout) {
  auto state = run_hook(startup());
  ASSERT_TRUE(state.has_value()) << state.error().message;

  EXPECT_EQ(*(*state)->active_tenant_id.lock(), "tenant-alpha");
  EXPECT_TRUE(fs::exists(tenant_path()));
  auto shared = open(shared_path());
  EXPECT_EQ(cache_meta_get(*shared, meta_key::kCacheLayout), "2");
  EXPECT_EQ(cache_meta_get(*shared, meta_key::kActiveTenant), "tenant-alpha");
  EXPECT_EQ(managed_, 1);
  EXPECT_EQ(supervisors_, 1);
  EXPECT_EQ(host_->focus_count(), 1u);
  EXPECT_FALSE(host_->events_named("bus://snapshot").empty()) << "hydration is followed by a full snapshot";
}

TEST_F(SetupHookTest, WithoutAConfiguredPathTheDataFolderHoldsTheCache) {
  for (std::optional<fs::path> configured : {std::optional<fs::path>{}, std::optional<fs::path>{fs::path{}}}) {
    StartupConfig s;
    s.config.sqlite_path = configured;
    auto state = run_hook(std::move(s));
    ASSERT_TRUE(state.has_value()) << state.error().message;
    EXPECT_EQ((*state)->shared_cache_path, dir_ / "data" / "desk-cache.sqlite3");
    EXPECT_TRUE(fs::exists(dir_ / "data" / "desk-cache-tenant-alpha.sqlite3"));
  }
}

TEST_F(SetupHookTest, TheDataFolderAndTheCachesInItAreTheOperatorsAlone) {
  const mode_t usual = ::umask(022);
  fs::create_directories(dir_ / "data");
  fs::permissions(dir_ / "data", fs::perms(0755));
  auto state = run_hook(StartupConfig{});
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_EQ(fs::status(dir_ / "data").permissions(), fs::perms::owner_all);
  for (const char* name : {"desk-cache.sqlite3", "desk-cache-tenant-alpha.sqlite3"})
    EXPECT_EQ(fs::status(dir_ / "data" / name).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
  ::umask(usual);
}

TEST_F(SetupHookTest, AnIdentityServiceReachedInClearOverTheNetworkIsWarnedOf) {
  const std::string tail = " is reached without TLS: PINs and passwords travel in clear; use https";
  struct Case {
    std::string url;
    std::string warned;  // the address in the warning; empty: none
  } cases[] = {
      {"http://identity.invalid:8081/api/auth", "http://identity.invalid:8081/api/auth"},
      {"http://desk:secret@identity.invalid/api/auth/", "http://identity.invalid/api/auth/"},
      {"HTTP://identity.invalid", "HTTP://identity.invalid"},
      {"http://127.0.0.1.identity.invalid/api", "http://127.0.0.1.identity.invalid/api"},
      {"http://localhost@identity.invalid/", "http://identity.invalid/"},
      {"http://10.1.2.3:8081?x=@y", "http://10.1.2.3:8081?x=@y"},
      {"http://[::2]:8081/api/auth", "http://[::2]:8081/api/auth"},
      {"http://127.0.0.1:8081/api/auth", ""},
      {"http://127.200.3.4/api/auth", ""},
      {"http://localhost:8081/api/auth", ""},
      {"http://LocalHost/api/auth", ""},
      {"http://[::1]:8081/api/auth", ""},
      {"http://user:pw@127.0.0.1:8081/", ""},
      {"https://identity.invalid/api/auth", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    StartupConfig s = startup();
    s.config.auth_base_url = c.url;
    log::Capture logs("warn");
    auto state = run_hook(std::move(s));
    ASSERT_TRUE(state.has_value()) << state.error().message;
    std::vector<std::string> warnings;
    for (const auto& line : logs.lines())
      if (line.find(tail) != std::string::npos) warnings.push_back(line);
    if (c.warned.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].ends_with(" WARN brovask_desk_lib: the identity service at " + c.warned + tail))
        << warnings[0];
    EXPECT_EQ(warnings[0].find("secret"), std::string::npos);
  }
}

TEST_F(SetupHookTest, AStoredTenantIsUsedAndAMarkedLayoutIsLeftAlone) {
  {
    auto shared = open(shared_path());
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCacheLayout, "2"));
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kActiveTenant, "shop-7"));
  }
  auto state = run_hook(startup());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_EQ(*(*state)->active_tenant_id.lock(), "shop-7");
  EXPECT_TRUE(fs::exists(tenant_path("shop-7")));
  EXPECT_FALSE(fs::exists(tenant_path("tenant-alpha")));
}

TEST_F(SetupHookTest, PayloadFilesWithoutAPendingRowAreSweptAtStart) {
  const std::string large(kPayloadFileMinBytes, 'x');
  {
    auto shared = open(shared_path());
    for (const char* id : {"kept", "done"}) {
      ASSERT_TRUE(outbox_insert(*shared, id, "cmd.a", large, {}, kOutboxQueued, "t", std::nullopt));
    }
    ASSERT_TRUE(shared->exec("UPDATE outbox SET state = 'applied' WHERE msg_id = 'done'"));
  }
  auto state = run_hook(startup());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_ / "cache" / "desk-cache.sqlite3-payloads")) {
    left.push_back(entry.path().filename().string());
  }
  // "kept" in hex digits.
  EXPECT_EQ(left, std::vector<std::string>{"6b657074.payload"});
}

TEST_F(SetupHookTest, AnOldSingleFileCacheMovesIntoTheTenantFile) {
  {
    auto shared = open(shared_path());
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCacheSchema, std::to_string(kCacheSchemaVersion)));
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCoreHighestSeq, "5"));
    ASSERT_TRUE(shared->exec("INSERT INTO outbox (msg_id, subject, payload, headers, created_at) "
                             "VALUES ('m-1', 's', x'7b7d', '[]', '2026-01-01T00:00:00Z')"));
  }
  auto state = run_hook(startup());
  ASSERT_TRUE(state.has_value()) << state.error().message;

  auto tenant = open(tenant_path());
  EXPECT_EQ(cache_meta_get(*tenant, meta_key::kCoreHighestSeq), "5");
  EXPECT_EQ(count(*tenant, "outbox"), 0) << "the outbox stays in the shared file only";

  auto shared = open(shared_path());
  EXPECT_EQ(count(*shared, "outbox"), 1);
  EXPECT_FALSE(cache_meta_get(*shared, meta_key::kCoreHighestSeq).has_value());
  EXPECT_EQ(cache_meta_get(*shared, meta_key::kCacheLayout), "2");
}

TEST_F(SetupHookTest, AnExistingTenantFileKeepsTheOldTablesWhereTheyAre) {
  {
    auto shared = open(shared_path());
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kTenantHighestSeq, "9"));
    ASSERT_TRUE(cache_meta_set(*shared, meta_key::kCacheLayout, "02"));  // not exactly "2"
    open(tenant_path());
  }
  auto state = run_hook(startup());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  auto shared = open(shared_path());
  EXPECT_EQ(cache_meta_get(*shared, meta_key::kTenantHighestSeq), "9");
  EXPECT_EQ(cache_meta_get(*shared, meta_key::kCacheLayout), "2");
}

TEST_F(SetupHookTest, ImageFoldersAreOpenedOnlyWhenSet) {
  fs::create_directories(dir_ / "images" / "seed-data");
  fs::create_directories(dir_ / "zelt");
  StartupConfig s = startup();
  s.config.dataset_images_dir = dir_ / "images";
  s.config.zelt_images_dir = dir_ / "zelt";
  s.config.hendrak_images_dir = fs::path{};  // empty: no folder
  auto state = run_hook(std::move(s));
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_EQ(host_->asset_folders(), (std::vector<fs::path>{dir_ / "images" / "seed-data", dir_ / "zelt"}));
}

TEST_F(SetupHookTest, CachesThatCannotBeOpenedFailTheHookWithTheirTexts) {
  std::ofstream(dir_ / "plain-file") << "x";
  StartupConfig s;
  s.config.sqlite_path = dir_ / "plain-file" / "desk-cache.sqlite3";
  auto shared_fails = run_hook(std::move(s));
  ASSERT_FALSE(shared_fails.has_value());
  EXPECT_TRUE(shared_fails.error().message.starts_with("cannot open the local cache at " +
                                                       (dir_ / "plain-file" / "desk-cache.sqlite3").string() + ": "))
      << shared_fails.error().message;

  fs::create_directories(tenant_path());  // a folder where the tenant file belongs
  auto tenant_fails = run_hook(startup());
  ASSERT_FALSE(tenant_fails.has_value());
  EXPECT_TRUE(tenant_fails.error().message.starts_with("cannot open the tenant cache at " + tenant_path().string() + ": "))
      << tenant_fails.error().message;
  EXPECT_EQ(supervisors_, 0);
}

}  // namespace
}  // namespace brovask
