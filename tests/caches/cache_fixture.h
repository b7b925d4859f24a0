#pragma once
// Real cache files in a temporary folder, and an application state around
// them whose full-snapshot emitter records what it would have sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "caches/hydration.h"
#include "model/projection_store.h"
#include "state/app_state.h"

namespace brovask::test {

// The schema stamp of a file the current version wrote.
inline const std::string kCurrentSchema = std::to_string(kCacheSchemaVersion);

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bd-caches-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::shared_ptr<Database> open_cache(const std::filesystem::path& path) {
  auto db = cache_open_migrate(path);
  if (!db) throw std::runtime_error(db.error().text());
  return *db;
}

inline void exec(Database& db, std::string_view sql) {
  auto r = db.exec(sql);
  if (!r) throw std::runtime_error(std::string(sql) + ": " + r.error().message);
}

// The rows of one query, every column as text ("NULL" for NULL).
inline std::vector<std::vector<std::string>> query(Database& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) throw std::runtime_error(std::string(sql) + ": " + st.error().message);
  std::vector<std::vector<std::string>> rows;
  while (true) {
    auto row = st->step();
    if (!row) throw std::runtime_error(row.error().message);
    if (!*row) break;
    auto& out = rows.emplace_back();
    for (int c = 0; c < st->column_count(); ++c)
      out.push_back(st->storage_class(c) == StorageClass::Null ? "NULL" : std::string(st->column_text(c)));
  }
  return rows;
}

inline std::string scalar(Database& db, std::string_view sql) {
  auto rows = query(db, sql);
  return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

// Recreates `table` (empty) with the same column names but no declared
// types or constraints, so that a test can store any value in any column,
// as a damaged or foreign file might.
inline void loosen(Database& db, std::string_view table) {
  std::string columns;
  for (const auto& row : query(db, "SELECT name FROM pragma_table_info('" + std::string(table) + "')"))
    columns += (columns.empty() ? "" : ", ") + row[0];
  exec(db, "DROP TABLE " + std::string(table) + "; CREATE TABLE " + std::string(table) + " (" + columns + ")");
}

// A cache file with the full schema in rollback-journal mode, opened without
// a busy timeout: while another connection holds it exclusively (lock()),
// every read of it fails at once as busy.
class LockableCache {
 public:
  explicit LockableCache(const std::filesystem::path& path) {
    {
      auto db = open_cache(path);
      exec(*db, "PRAGMA journal_mode=DELETE");
    }
    db_ = open_plain(path);
    holder_ = open_plain(path);
  }
  std::shared_ptr<Database> db() const { return db_; }
  void lock() { exec(*holder_, "BEGIN EXCLUSIVE"); }
  void unlock() { exec(*holder_, "ROLLBACK"); }

 private:
  static std::shared_ptr<Database> open_plain(const std::filesystem::path& path) {
    auto db = Database::open(path.string(), SQLITE_OPEN_READWRITE);
    if (!db) throw std::runtime_error(db.error().message);
    return *db;
  }
  std::shared_ptr<Database> db_;
  std::shared_ptr<Database> holder_;
};

// The captured events as "LEVEL target: message", without time stamps.
inline std::vector<std::string> events(const log::Capture& capture) {
  std::vector<std::string> out;
  for (const std::string& line : capture.lines()) {
    std::string rest = line.substr(line.find(' ') + 1);
    out.push_back(rest.substr(rest.find_first_not_of(' ')));
  }
  return out;
}

// What the full-snapshot emitter saw at one call.
struct Emission {
  LastEmitted last_emitted{};
  bool hydrated = false;
  std::size_t orders = 0;
  std::string active_tenant;
};

// An application state over a shared file and the active tenant's file in
// one folder, as the set-up hook builds it.
struct CacheState {
  TempDir dir;
  AppStateHandle state = std::make_shared<AppState>();
  std::shared_ptr<std::vector<Emission>> emissions = std::make_shared<std::vector<Emission>>();

  CacheState() {
    state->shared_cache_path = dir / "desk-cache.sqlite3";
    *state->shared_db.lock() = open_cache(state->shared_cache_path);
    *state->tenant_db.lock() = open_cache(tenant_path("tenant-alpha"));
    *state->projection.lock() = std::make_shared<ProjectionStore>(projection_new());
    auto sink = emissions;
    state->emit_full_snapshot_hook = [sink](AppState& s) {
      Emission e;
      e.last_emitted = *s.last_emitted.lock();
      e.hydrated = s.hydrated_flag.load();
      e.orders = (*s.projection.lock())->orders.size();
      e.active_tenant = *s.active_tenant_id.lock();
      sink->push_back(e);
    };
  }

  std::filesystem::path tenant_path(std::string_view tenant) const {
    return tenant_cache_path(state->shared_cache_path, tenant);
  }
  Database& tenant_db() { return **state->tenant_db.lock(); }
  Database& shared_db() { return **state->shared_db.lock(); }
  std::shared_ptr<ProjectionStore> model() { return *state->projection.lock(); }
};

}  // namespace brovask::test
