#pragma once
// A small SQLite layer: one connection (`Database`), its prepared statements
// (`Statement`) and savepoints. Every failure is a value carrying SQLite's own
// text; nothing here throws for a failed statement.
//
//   auto db = Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
//   if (!db) return fail(db.error().message);
//   auto st = (*db)->prepare("SELECT id, qty FROM stock WHERE site = ?1");
//   st->bind_all(site);
//   while (true) {
//     auto row = st->step();          // true: a row is there, false: done
//     if (!row) return fail(row.error().message);
//     if (!*row) break;
//     auto id = st->text(0);          // strict: fails unless the value is TEXT
//     auto qty = st->optional_integer(1);
//   }
//
// A connection is used by one thread at a time (callers hold its guard).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

namespace brovask {

// The storage class of a value as SQLite holds it.
enum class StorageClass { Integer, Real, Text, Blob, Null };

// "integer", "real", "text", "blob", "null".
std::string_view storage_class_name(StorageClass kind);

class Database;

// One value of a row as SQLite holds it, read once: its storage class and,
// by class, its integer, its real, or its bytes (TEXT and BLOB; a view that
// lasts as long as the row it was read from).
struct ColumnValue {
  StorageClass kind = StorageClass::Null;
  std::int64_t integer = 0;
  double real = 0;
  std::string_view bytes;
};

// Why a strict read refused a value: the classes it accepts ("text or
// null") and the class found, or, with `expected` empty, text that is not
// valid UTF-8.
struct ColumnRefusal {
  std::string_view expected;
  StorageClass found = StorageClass::Null;
};

template <class T>
using ColumnRead = std::expected<T, ColumnRefusal>;

// The strict reads of one value, as Statement's strict reads below check it.
ColumnRead<std::string_view> strict_text(const ColumnValue& v);
ColumnRead<std::optional<std::string_view>> strict_optional_text(const ColumnValue& v);
ColumnRead<std::int64_t> strict_integer(const ColumnValue& v);
ColumnRead<std::optional<std::int64_t>> strict_optional_integer(const ColumnValue& v);
ColumnRead<double> strict_real(const ColumnValue& v);
ColumnRead<std::optional<double>> strict_optional_real(const ColumnValue& v);

// The text of a refusal of column `column`, named `name` (null: no name):
// "column 3 (code): expected text, found integer".
Error column_refusal_error(int column, const char* name, const ColumnRefusal& refusal);

// A prepared statement. Binds are 1-based (as in SQL "?1"), columns 0-based.
// Movable, not copyable; finalized (or handed back to its connection's cache)
// when destroyed.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_integer(int index, std::int64_t value);
  Result<void> bind_real(int index, double value);
  Result<void> bind_blob(int index, std::span<const std::byte> value);
  Result<void> bind_null(int index);
  // Texts and blobs bound without a copy (SQLITE_STATIC): they must stay
  // valid and unchanged until the statement is reset.
  Result<void> bind_text_in_place(int index, std::string_view value);
  Result<void> bind_blob_in_place(int index, std::span<const std::byte> value);

  // Binds every argument in order from ?1: text (string, string_view, char*),
  // integers, floating point, byte spans and vectors, std::optional (empty is
  // NULL), std::nullopt.
  template <class... A>
  Result<void> bind_all(const A&... args) {
    int index = 0;
    Result<void> r;
    ((r.has_value() ? (void)(r = bind_value(++index, args)) : void()), ...);
    return r;
  }

  // As bind_all, but texts and blobs are bound in place, not copied: they
  // must stay valid and unchanged until the statement is reset.
  template <class... A>
  Result<void> bind_all_in_place(const A&... args) {
    int index = 0;
    Result<void> r;
    ((r.has_value() ? (void)(r = bind_in_place(++index, args)) : void()), ...);
    return r;
  }

  // Steps once: true when a row is there, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring any rows (INSERT, UPDATE, DELETE, DDL).
  Result<void> run();
  // Makes the statement ready to run again; bindings are cleared.
  void reset();
  // As reset, but the bindings stay (in-place texts and blobs still point
  // where they pointed): for a caller that binds every parameter again
  // before the next step.
  void reset_keeping_bindings();
  // The number of the statement's highest parameter.
  int parameter_count() const;

  int column_count() const;
  std::string_view column_name(int column) const;
  StorageClass storage_class(int column) const;
  // The value of a column of the current row (its bytes valid until the
  // next step or reset).
  ColumnValue value(int column) const;

  // Strict reads of the current row. Each fails, with a text that names the
  // column, unless SQLite holds the value in the class the read accepts:
  //   text: TEXT (valid UTF-8)         optional_text: TEXT or NULL
  //   integer: INTEGER                  optional_integer: INTEGER or NULL
  //   real: REAL or INTEGER (converted) optional_real: REAL, INTEGER or NULL
  //   blob: BLOB                        optional_blob: BLOB or NULL
  Result<std::string> text(int column) const;
  // The text read in place, under the same checks (valid until the next step
  // or reset).
  Result<std::string_view> text_view(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  // optional_text read in place (valid until the next step or reset).
  Result<std::optional<std::string_view>> optional_text_view(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  Result<double> real(int column) const;
  Result<std::optional<double>> optional_real(int column) const;
  Result<std::vector<std::byte>> blob(int column) const;
  Result<std::optional<std::vector<std::byte>>> optional_blob(int column) const;

  // Unchecked views of the current row (valid until the next step or reset).
  std::string_view column_text(int column) const;
  std::int64_t column_integer(int column) const;
  double column_real(int column) const;
  std::span<const std::byte> column_blob(int column) const;

  // The statement's SQL, as prepared.
  std::string_view sql() const;
  sqlite3_stmt* handle() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  friend class Database;
  Statement(sqlite3_stmt* stmt, std::vector<sqlite3_stmt*>* idle) : stmt_(stmt), idle_(idle) {}
  void release() noexcept;
  Error error_here() const;
  // A strict read of the column's value, its refusal made an Error.
  template <class T>
  Result<T> strictly(int column, ColumnRead<T> (*check)(const ColumnValue&)) const;

  Result<void> bind_value(int i, std::string_view v) { return bind_text(i, v); }
  Result<void> bind_value(int i, const std::string& v) { return bind_text(i, v); }
  Result<void> bind_value(int i, const char* v) { return bind_text(i, v); }
  Result<void> bind_value(int i, std::nullopt_t) { return bind_null(i); }
  Result<void> bind_value(int i, std::span<const std::byte> v) { return bind_blob(i, v); }
  Result<void> bind_value(int i, const std::vector<std::byte>& v) { return bind_blob(i, v); }
  template <class T>
    requires(std::is_integral_v<T> || std::is_floating_point_v<T>)
  Result<void> bind_value(int i, T v) {
    if constexpr (std::is_floating_point_v<T>) return bind_real(i, static_cast<double>(v));
    else return bind_integer(i, static_cast<std::int64_t>(v));
  }
  template <class T>
  Result<void> bind_value(int i, const std::optional<T>& v) {
    return v ? bind_value(i, *v) : bind_null(i);
  }
  template <class T>
  Result<void> bind_in_place(int i, const T& v) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) return bind_text_in_place(i, v);
    else if constexpr (std::is_convertible_v<const T&, std::span<const std::byte>>) return bind_blob_in_place(i, v);
    else return bind_value(i, v);
  }
  template <class T>
  Result<void> bind_in_place(int i, const std::optional<T>& v) {
    return v ? bind_in_place(i, *v) : bind_null(i);
  }

  sqlite3_stmt* stmt_ = nullptr;
  // The idle statements of its SQL text, where it goes back to; set when the
  // statement came from prepare_cached.
  std::vector<sqlite3_stmt*>* idle_ = nullptr;
};

// One SQLite connection. Not movable: statements from prepare_cached return
// to it when they are destroyed, so it must outlive them.
class Database {
 public:
  // Opens (or creates, with SQLITE_OPEN_CREATE) the file with SQLite's
  // SQLITE_OPEN_* flags. Extended result codes are switched on.
  static Result<std::shared_ptr<Database>> open(const std::string& path, int flags);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs a batch of statements separated by semicolons.
  Result<void> exec(std::string_view sql);
  // Prepares one statement (anything after the first statement is refused).
  Result<Statement> prepare(std::string_view sql);
  // As prepare, but the compiled statement is kept by the connection and
  // handed out again for the same SQL text once the previous one is gone.
  Result<Statement> prepare_cached(std::string_view sql);

  // Writes that a writer has put off, inside the open transaction, until
  // the connection is next used by anyone else: exec, prepare and
  // prepare_cached do them first, so that every statement run through the
  // connection (a reader, a savepoint, the COMMIT) finds the rows as if they
  // had been written at once. Writes put off in a transaction that has
  // ended without them (rolled back) are dropped, never written outside it.
  class DeferredWrites {
   public:
    virtual Result<void> write(Database& db) = 0;

   protected:
    ~DeferredWrites() = default;
  };
  // Holds `writes` until they are written or dropped (one holder at a time:
  // a later one takes the place of an earlier one).
  void defer(DeferredWrites& writes) { deferred_ = &writes; }
  // Writes them now, if any. On failure they stay put off, unless the
  // failure ended the transaction.
  Result<void> write_deferred() {
    if (!deferred_) return {};
    return write_deferred_now();
  }
  // Forgets them (their transaction is about to be rolled back).
  void drop_deferred() { deferred_ = nullptr; }
  bool has_deferred() const { return deferred_ != nullptr; }
  // As prepare, without writing the deferred writes first: for the writer
  // that put them off.
  Result<Statement> prepare_direct(std::string_view sql);

  // The connection's own object of type T, built from the connection
  // (T(Database&), which must not throw) on first use and destroyed before
  // the connection closes. A writer keeps its prepared statements in one,
  // found by type instead of by SQL text.
  template <class T>
  T& kept();

  Result<void> set_busy_timeout(int milliseconds);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // SQLite's text and extended code for the last failure on this connection.
  std::string last_error() const;
  int last_error_code() const;
  bool in_transaction() const;

  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  explicit Database(sqlite3* db) : db_(db) {}

  // Found by a string_view of the SQL text, without building a string.
  struct SqlHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
  };

  // A kept object with the function that destroys it.
  struct KeptObject {
    void* object = nullptr;
    void (*destroy)(void*) = nullptr;
  };
  // A distinct slot number per kept type, counted from 0 in the process.
  static std::size_t next_kept_slot();
  void drop_kept() noexcept;

  Result<void> write_deferred_now();

  sqlite3* db_ = nullptr;
  DeferredWrites* deferred_ = nullptr;
  // The kept objects, by slot number.
  std::vector<KeptObject> kept_;
  // Per SQL text, its compiled statements that nobody holds.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, SqlHash, std::equal_to<>> cached_;
};

template <class T>
T& Database::kept() {
  static const std::size_t slot = next_kept_slot();
  if (slot >= kept_.size()) kept_.resize(slot + 1);
  KeptObject& held = kept_[slot];
  if (!held.object) held = KeptObject{new T(*this), [](void* p) { delete static_cast<T*>(p); }};
  return *static_cast<T*>(held.object);
}

// A savepoint: rolled back and released when it goes out of scope unless
// release() was called. The name is the program's own (never data); the
// outermost savepoint acts as a transaction.
class Savepoint {
 public:
  static Result<Savepoint> begin(Database& db, std::string_view name);
  Savepoint(Savepoint&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), name_(std::move(other.name_)) {}
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint();

  // Keeps the changes made since begin().
  Result<void> release();
  // Undoes the changes made since begin() and ends the savepoint.
  Result<void> rollback();

 private:
  Savepoint(Database* db, std::string name) : db_(db), name_(std::move(name)) {}
  Database* db_;
  std::string name_;
};

}  // namespace brovask
