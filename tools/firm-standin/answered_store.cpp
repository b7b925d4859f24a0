/*
 * Remembers answered commands and named marks across restarts in two SQLite tables. open has to
 * come first: it makes the tables the other methods query, and the constructor is private. Those
 * methods share one database handle, bind their values to a prepared statement and pass a database
 * failure on as an error.
 */
#include "answered_store.h"

#include "base/time_text.h"

namespace brovask::standin {

Result<AnsweredStore> AnsweredStore::open(const std::string& path) {
  auto db = Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return fail("cannot open " + path + ": " + db.error().message);
  // IF NOT EXISTS keeps the rows of a file that already has these tables.
  auto made = (*db)->exec(
      "PRAGMA journal_mode = WAL;"
      "CREATE TABLE IF NOT EXISTS answered (command_id TEXT PRIMARY KEY, topic TEXT NOT NULL, answered_at TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS marks (key TEXT PRIMARY KEY, value TEXT NOT NULL);");
  if (!made) return fail("cannot prepare " + path + ": " + made.error().message);
  return AnsweredStore(std::move(*db));
}

Result<bool> AnsweredStore::answered(std::string_view command_id) {
  auto st = db_->prepare_cached("SELECT 1 FROM answered WHERE command_id = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto bound = st->bind_all(command_id); !bound) return std::unexpected(bound.error());
  return st->step();
}

Result<void> AnsweredStore::record(std::string_view command_id, std::string_view topic) {
  // OR IGNORE lets a second record of the same id succeed and leaves the first topic and time in
  // place.
  auto st = db_->prepare_cached("INSERT OR IGNORE INTO answered (command_id, topic, answered_at) VALUES (?1, ?2, ?3)");
  if (!st) return std::unexpected(st.error());
  if (auto bound = st->bind_all(command_id, topic, utc_now_text()); !bound) return std::unexpected(bound.error());
  return st->run();
}

Result<std::optional<std::string>> AnsweredStore::mark(std::string_view key) {
  auto st = db_->prepare_cached("SELECT value FROM marks WHERE key = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto bound = st->bind_all(key); !bound) return std::unexpected(bound.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  // A missing mark is a success with an empty optional, so a caller can tell it from a failed
  // read.
  if (!*row) return std::optional<std::string>{};
  auto value = st->text(0);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<void> AnsweredStore::set_mark(std::string_view key, std::string_view value) {
  // Setting a key again replaces its value instead of failing on the primary key.
  auto st = db_->prepare_cached(
      "INSERT INTO marks (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return std::unexpected(st.error());
  if (auto bound = st->bind_all(key, value); !bound) return std::unexpected(bound.error());
  return st->run();
}

}  // namespace brovask::standin
