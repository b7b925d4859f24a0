#pragma once
// Reading cache tables back: prepared statements, steps and strict column
// reads whose failures say whether the file's content is at fault or only
// the moment (a busy or locked file, an I/O error).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cache_error.h"
#include "base/sqlite.h"
#include "caches/row_feed.h"

namespace brovask {

// Content: the stored data cannot be read back (a value of the wrong storage
// class, invalid UTF-8, a strict JSON column that does not decode, a table or
// column that is not there). Passing: SQLite could not read at this moment.
enum class CacheFault { Content, Passing };

struct LoadFailure {
  CacheError error;
  CacheFault fault;
};

template <class T>
using LoadResult = std::expected<T, LoadFailure>;

// The fault of the last failed call on the connection.
CacheFault fault_of_last_error(const Database& db);

// Prepares one statement; a failure is classified by SQLite's code.
LoadResult<Statement> load_prepare(Database& db, std::string_view sql);

// Reads the columns of the current row of a statement. The first failure is
// kept and every later read returns a default; check ok() after the row.
class RowReader {
 public:
  explicit RowReader(Statement& st) : st_(st) {}
  // Reads the rows that `feed` steps ahead (`st` is the feed's statement,
  // left to the feed meanwhile).
  RowReader(Statement& st, RowFeed& feed) : st_(st), feed_(&feed) {}

  // Steps to the next row: true for a row, false at the end or on a failure
  // (then ok() is false).
  bool next(Database& db);

  std::string text(int column);
  // The text in place (valid until the next step), for a column that is
  // decoded rather than kept: a JSON column.
  std::string_view text_view(int column);
  std::optional<std::string> optional_text(int column);
  double real(int column);
  std::optional<double> optional_real(int column);
  std::int64_t integer(int column);
  std::optional<std::int64_t> optional_integer(int column);
  bool flag(int column) { return integer(column) != 0; }
  // An integer from 0 to 4294967295.
  std::uint32_t count(int column);

  // The reads above straight into a row's member, picked by its type:
  // std::string text, std::optional<std::string> optional_text, double real,
  // std::optional<double> optional_real, std::int64_t integer,
  // std::optional<std::int64_t> optional_integer, bool flag. After a
  // failure the member is left as it is.
  void read(int column, std::string& out);
  void read(int column, std::optional<std::string>& out);
  void read(int column, double& out);
  void read(int column, std::optional<double>& out);
  void read(int column, std::int64_t& out);
  void read(int column, std::optional<std::int64_t>& out);
  void read(int column, bool& out);

  bool ok() const { return !failure_.has_value(); }
  // The first failure; only after !ok().
  LoadFailure failure() && { return std::move(*failure_); }
  // Marks a content failure of the row (a strict JSON column).
  void fail_content(CacheError error);

 private:
  ColumnValue value(int column) const { return feed_ ? feed_->value(column) : st_.value(column); }
  const char* column_name(int column) const;
  // The value read, or a default after keeping the refusal as the failure.
  template <class T>
  T take(ColumnRead<T> read, int column);

  Statement& st_;
  RowFeed* feed_ = nullptr;
  std::optional<LoadFailure> failure_;
};

// Runs a whole-table SELECT, reads every row with `read` (RowReader& -> Row)
// and hands it to `add` (Row&&); the first failure ends the reading and is
// returned (what was added stays added).
template <class Read, class Add>
LoadResult<void> load_rows(Database& db, std::string_view sql, Read read, Add add) {
  auto st = load_prepare(db, sql);
  if (!st) return std::unexpected(std::move(st.error()));
  RowReader reader(*st);
  while (reader.next(db)) {
    auto row = read(reader);
    if (!reader.ok()) break;
    add(std::move(row));
  }
  if (!reader.ok()) return std::unexpected(std::move(reader).failure());
  return {};
}

// Runs a whole-table SELECT and reads each row straight into its place in
// `target` with `read` (RowReader&, Row&): a new element at the end of a
// list, or, in a map keyed by text, the element under the row's key (the
// text of column 0), a later row replacing an earlier one. A row that fails
// to read is not kept and ends the reading; the rows before it stay. With
// `step_ahead` a RowFeed steps the statement on a thread of its own while
// this one reads (for long tables).
template <class Read, class Target>
LoadResult<void> load_rows_in_place(Database& db, std::string_view sql, Read read, Target& target,
                                    bool step_ahead = false) {
  auto st = load_prepare(db, sql);
  if (!st) return std::unexpected(std::move(st.error()));
  std::optional<RowFeed> feed;
  if (step_ahead) feed.emplace(*st);
  RowReader reader = feed ? RowReader(*st, *feed) : RowReader(*st);
  while (reader.next(db)) {
    if constexpr (requires { target.try_emplace(std::string()); }) {
      std::string_view key = reader.text_view(0);
      if (!reader.ok()) break;
      auto [it, inserted] = target.try_emplace(std::string(key));
      if (inserted) {
        read(reader, it->second);
        if (!reader.ok()) {
          target.erase(it);
          break;
        }
      } else {
        typename Target::mapped_type row{};
        read(reader, row);
        if (!reader.ok()) break;
        it->second = std::move(row);
      }
    } else {
      read(reader, target.emplace_back());
      if (!reader.ok()) {
        target.pop_back();
        break;
      }
    }
  }
  if (!reader.ok()) return std::unexpected(std::move(reader).failure());
  return {};
}

// Runs a whole-table SELECT and reads every row with `read` (RowReader& ->
// Row); the first failure discards what was read.
template <class Row, class Read>
LoadResult<std::vector<Row>> load_table(Database& db, std::string_view sql, Read read) {
  std::vector<Row> rows;
  auto loaded = load_rows(db, sql, read, [&](Row&& row) { rows.push_back(std::move(row)); });
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return rows;
}

}  // namespace brovask
