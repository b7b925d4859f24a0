/*
 * Wraps SQLite's C interface in objects that own a connection, its statements and its savepoints,
 * and returns failures as results with SQLite's text. A Database hands out Statements; a cached
 * one goes back to the idle list of its SQL text when released, to be used again without
 * preparing. Parameters are bound, step() moves through the rows, and columns are read either with
 * SQLite's conversions or by strict reads that refuse an unfitting storage class. Writes that were
 * put off are written before exec or a prepare goes ahead.
 */
#include "base/sqlite.h"

#include <atomic>
#include <charconv>

#include "base/unicode.h"

namespace brovask {

namespace {

StorageClass class_of(int type) {
  switch (type) {
    case SQLITE_INTEGER: return StorageClass::Integer;
    case SQLITE_FLOAT: return StorageClass::Real;
    case SQLITE_TEXT: return StorageClass::Text;
    case SQLITE_BLOB: return StorageClass::Blob;
    default: return StorageClass::Null;
  }
}

// The text has to be taken before the next call on this connection, which may replace it; callers
// therefore build the Error before they reset or finalize.
Error db_error(sqlite3* db) { return Error{sqlite3_errmsg(db)}; }

}  // namespace

std::string_view storage_class_name(StorageClass kind) {
  switch (kind) {
    case StorageClass::Integer: return "integer";
    case StorageClass::Real: return "real";
    case StorageClass::Text: return "text";
    case StorageClass::Blob: return "blob";
    case StorageClass::Null: return "null";
  }
  return "null";
}

// ---- strict reads of one value ----

ColumnRead<std::string_view> strict_text(const ColumnValue& v) {
  if (v.kind != StorageClass::Text) return std::unexpected(ColumnRefusal{"text", v.kind});
  // An empty `expected` marks the refusal that is not about the storage class;
  // column_refusal_error words it as invalid UTF-8.
  if (!is_valid_utf8(v.bytes)) return std::unexpected(ColumnRefusal{"", v.kind});
  return v.bytes;
}

ColumnRead<std::optional<std::string_view>> strict_optional_text(const ColumnValue& v) {
  if (v.kind == StorageClass::Null) return std::nullopt;
  if (v.kind != StorageClass::Text) return std::unexpected(ColumnRefusal{"text or null", v.kind});
  if (!is_valid_utf8(v.bytes)) return std::unexpected(ColumnRefusal{"", v.kind});
  return v.bytes;
}

ColumnRead<std::int64_t> strict_integer(const ColumnValue& v) {
  // Nothing is converted: a REAL 3.0 or the text "3" is refused, where column_integer would give
  // 3.
  if (v.kind != StorageClass::Integer) return std::unexpected(ColumnRefusal{"integer", v.kind});
  return v.integer;
}

ColumnRead<std::optional<std::int64_t>> strict_optional_integer(const ColumnValue& v) {
  if (v.kind == StorageClass::Null) return std::nullopt;
  if (v.kind != StorageClass::Integer) return std::unexpected(ColumnRefusal{"integer or null", v.kind});
  return v.integer;
}

// An INTEGER is read as a real the way SQLite converts it.
ColumnRead<double> strict_real(const ColumnValue& v) {
  if (v.kind == StorageClass::Real) return v.real;
  if (v.kind == StorageClass::Integer) return static_cast<double>(v.integer);
  return std::unexpected(ColumnRefusal{"real", v.kind});
}

ColumnRead<std::optional<double>> strict_optional_real(const ColumnValue& v) {
  if (v.kind == StorageClass::Null) return std::nullopt;
  if (v.kind == StorageClass::Real) return v.real;
  if (v.kind == StorageClass::Integer) return static_cast<double>(v.integer);
  return std::unexpected(ColumnRefusal{"real or null", v.kind});
}

// For column 2 named qty, with "integer" expected and Text found, this gives "column 2 (qty):
// expected integer, found text". The name is left out when it is null.
Error column_refusal_error(int column, const char* name, const ColumnRefusal& refusal) {
  std::string text = "column ";
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, column).ptr;
  text.append(digits, end);
  if (name) {
    text += " (";
    text += name;
    text += ")";
  }
  text += ": ";
  if (refusal.expected.empty()) {
    text += "text is not valid UTF-8";
  } else {
    text += "expected ";
    text += refusal.expected;
    text += ", found ";
    text += storage_class_name(refusal.found);
  }
  return Error{std::move(text)};
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), idle_(std::exchange(other.idle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-assignment would release the very statement it should keep.
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    idle_ = std::exchange(other.idle_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Gives the statement up: one from the cache goes back to its idle list, any other is finalized.
// Reset and clearing come first, so the next user gets no half-read rows or old parameters, and no
// pointer bound in place stays behind. `idle_` points into the Database's `cached_`, so a cached
// Statement has to be released while that Database is alive.
void Statement::release() noexcept {
  if (!stmt_) return;
  if (idle_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // push_back can throw when memory runs out, which must not leave a noexcept function; the
    // statement is then finalized instead of kept.
    try {
      idle_->push_back(stmt_);
    } catch (...) {
      sqlite3_finalize(stmt_);
    }
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  idle_ = nullptr;
}

Error Statement::error_here() const { return db_error(sqlite3_db_handle(stmt_)); }

namespace {

// An empty view may carry a null pointer, which SQLite would bind as NULL.
const char* text_data(std::string_view value) { return value.data() ? value.data() : ""; }

// A blob of length zero also needs a non-null address, or it would be bound as NULL. The byte is
// static, so it outlasts a binding in place.
const void* blob_data(std::span<const std::byte> value) {
  static const std::byte empty{};
  return value.data() ? static_cast<const void*>(value.data()) : &empty;
}

}  // namespace

Result<void> Statement::bind_text(int index, std::string_view value) {
  if (sqlite3_bind_text64(stmt_, index, text_data(value), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(error_here());
  return {};
}

// SQLite keeps only the pointer here, where bind_text makes a copy. The bytes must stay alive and
// unchanged until the parameter is bound again or cleared, and reset_keeping_bindings does not
// clear it.
Result<void> Statement::bind_text_in_place(int index, std::string_view value) {
  if (sqlite3_bind_text64(stmt_, index, text_data(value), value.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(error_here());
  return {};
}

Result<void> Statement::bind_integer(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(error_here());
  return {};
}

Result<void> Statement::bind_real(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return std::unexpected(error_here());
  return {};
}

Result<void> Statement::bind_blob(int index, std::span<const std::byte> value) {
  if (sqlite3_bind_blob64(stmt_, index, blob_data(value), value.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    return std::unexpected(error_here());
  return {};
}

Result<void> Statement::bind_blob_in_place(int index, std::span<const std::byte> value) {
  if (sqlite3_bind_blob64(stmt_, index, blob_data(value), value.size(), SQLITE_STATIC) != SQLITE_OK)
    return std::unexpected(error_here());
  return {};
}

Result<void> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return std::unexpected(error_here());
  return {};
}

// True means a row is ready to read, false that the statement has finished. After a failure the
// statement is reset at once, so it can be bound and run again; after false that is left to the
// caller.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = error_here();
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(e));
}

// Rows are stepped over and dropped. The statement is not reset at the end, so reset it before
// binding new values.
Result<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::reset_keeping_bindings() { sqlite3_reset(stmt_); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

StorageClass Statement::storage_class(int column) const {
  return class_of(sqlite3_column_type(stmt_, column));
}

// The order matters: column_text may convert the value, and column_bytes then gives the length of
// the converted text. The view points into SQLite's memory and ends with the next step or reset.
// NULL and empty text both give an empty view.
std::string_view Statement::column_text(int column) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

std::int64_t Statement::column_integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_real(int column) const { return sqlite3_column_double(stmt_, column); }

std::span<const std::byte> Statement::column_blob(int column) const {
  auto* p = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::span<const std::byte>(p, static_cast<std::size_t>(n)) : std::span<const std::byte>();
}

ColumnValue Statement::value(int column) const {
  // One call into the statement for the value, then reads of the value
  // itself. Those are safe here because a connection is used by one thread
  // at a time: the only thing SQLite does not promise for a column's value.
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  ColumnValue v;
  // The class is taken before the value is read, and each value is then read only as its own
  // class, so no conversion happens that could change it.
  v.kind = class_of(sqlite3_value_type(value));
  switch (v.kind) {
    case StorageClass::Integer: v.integer = sqlite3_value_int64(value); break;
    case StorageClass::Real: v.real = sqlite3_value_double(value); break;
    case StorageClass::Text:
      if (auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value)))
        v.bytes = std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value)));
      break;
    case StorageClass::Blob:
      // SQLite answers a null pointer for an empty blob; `bytes` then stays an empty view.
      if (auto* p = static_cast<const char*>(sqlite3_value_blob(value)))
        v.bytes = std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value)));
      break;
    case StorageClass::Null: break;
  }
  return v;
}

// Joins a strict check to this statement: the check sees only the value, so the column's number
// and name are added here when it refuses.
template <class T>
Result<T> Statement::strictly(int column, ColumnRead<T> (*check)(const ColumnValue&)) const {
  auto read = check(value(column));
  if (!read) return std::unexpected(column_refusal_error(column, sqlite3_column_name(stmt_, column), read.error()));
  return std::move(*read);
}

Result<std::string_view> Statement::text_view(int column) const { return strictly(column, strict_text); }

Result<std::string> Statement::text(int column) const {
  auto v = text_view(column);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::string(*v);
}

Result<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
  return strictly(column, strict_optional_text);
}

// Three outcomes: a failure for a wrong class or invalid UTF-8, an empty optional for NULL, and
// otherwise a copy that stays valid after the next step.
Result<std::optional<std::string>> Statement::optional_text(int column) const {
  auto v = optional_text_view(column);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(std::in_place, **v);
}

Result<std::int64_t> Statement::integer(int column) const { return strictly(column, strict_integer); }

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  return strictly(column, strict_optional_integer);
}

Result<double> Statement::real(int column) const { return strictly(column, strict_real); }

Result<std::optional<double>> Statement::optional_real(int column) const {
  return strictly(column, strict_optional_real);
}

Result<std::vector<std::byte>> Statement::blob(int column) const {
  // Checked first because column_blob would also hand out the bytes of a TEXT value.
  if (storage_class(column) != StorageClass::Blob)
    return std::unexpected(
        column_refusal_error(column, sqlite3_column_name(stmt_, column), {"blob", storage_class(column)}));
  auto v = column_blob(column);
  return std::vector<std::byte>(v.begin(), v.end());
}

Result<std::optional<std::vector<std::byte>>> Statement::optional_blob(int column) const {
  // NULL gives no vector, while an empty blob gives a vector of size zero.
  if (storage_class(column) == StorageClass::Null) return std::optional<std::vector<std::byte>>();
  if (storage_class(column) != StorageClass::Blob)
    return std::unexpected(
        column_refusal_error(column, sqlite3_column_name(stmt_, column), {"blob or null", storage_class(column)}));
  auto v = column_blob(column);
  return std::optional<std::vector<std::byte>>(std::vector<std::byte>(v.begin(), v.end()));
}

std::string_view Statement::sql() const {
  const char* s = stmt_ ? sqlite3_sql(stmt_) : nullptr;
  return s ? s : "";
}

// ---- Database ----

Result<std::shared_ptr<Database>> Database::open(const std::string& path, int flags) {
  // Before the first connection: no memory statistics (nothing reads
  // them), which saves SQLite a global lock on every allocation. Refused,
  // harmlessly, when SQLite was started already.
  static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)configured;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message and must be closed.
    // Without one the text comes from the code alone, and closing null does nothing.
    Error e{db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  return std::shared_ptr<Database>(new Database(db));
}

Database::~Database() {
  // Writes still put off belong to a transaction that closing rolls back.
  deferred_ = nullptr;
  // Kept objects are destroyed while the connection is still open, before the idle statements are
  // finalized.
  drop_kept();
  for (auto& [sql, idle] : cached_)
    for (sqlite3_stmt* stmt : idle) sqlite3_finalize(stmt);
  // Statements still held elsewhere keep the connection open until finalized.
  sqlite3_close_v2(db_);
}

std::size_t Database::next_kept_slot() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1);
}

void Database::drop_kept() noexcept {
  for (KeptObject& held : kept_)
    if (held.object) held.destroy(held.object);
  kept_.clear();
}

Result<void> Database::write_deferred_now() {
  // Cleared before writing, because the writes go through this Database, whose exec and prepare
  // calls would otherwise start the same writing again.
  DeferredWrites* writes = std::exchange(deferred_, nullptr);
  // Rolled back (by a failure SQLite ends the transaction on): they are void.
  if (sqlite3_get_autocommit(db_)) return {};
  auto written = writes->write(*this);
  // If the transaction survived the failure, the writes are put back and tried again before the
  // next statement; if it was rolled back, they are dropped.
  if (!written && !sqlite3_get_autocommit(db_)) deferred_ = writes;
  return written;
}

// Runs the statements in order and stops at the first failure. It opens no transaction itself, so
// statements that ran before the failure are not undone here. Rows are discarded.
Result<void> Database::exec(std::string_view sql) {
  if (auto r = write_deferred(); !r) return r;
  // sqlite3_exec needs a terminated string; run the batch statement by statement instead.
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail) != SQLITE_OK)
      return std::unexpected(db_error(db_));
    p = tail ? tail : end;
    if (!stmt) continue;  // white space or a comment
    int rc;
    do rc = sqlite3_step(stmt);
    while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
      Error e = db_error(db_);
      sqlite3_finalize(stmt);
      return std::unexpected(std::move(e));
    }
    sqlite3_finalize(stmt);
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  if (auto r = write_deferred(); !r) return std::unexpected(r.error());
  return prepare_direct(sql);
}

Result<Statement> Database::prepare_direct(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    return std::unexpected(db_error(db_));
  if (!stmt) return fail("no statement in the SQL text");
  std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  // Only white space and semicolons may follow: "SELECT 1; " passes, "SELECT 1; SELECT 2" is
  // refused.
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_finalize(stmt);
    return fail("more than one statement in the SQL text");
  }
  return Statement(stmt, nullptr);
}

// Statements are kept by their exact SQL text. One in use is off its list, so asking for the same
// text again meanwhile prepares a second, and both are kept once released. Put-off writes come
// before the lookup because they may use this cache too, which could make `it` stale.
Result<Statement> Database::prepare_cached(std::string_view sql) {
  if (auto r = write_deferred(); !r) return std::unexpected(r.error());
  auto it = cached_.find(sql);
  if (it != cached_.end() && !it->second.empty()) {
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return Statement(stmt, &it->second);
  }
  auto fresh = prepare_direct(sql);
  if (!fresh) return std::unexpected(fresh.error());
  if (it == cached_.end()) it = cached_.try_emplace(std::string(sql)).first;
  // The Statement holds the address of this list, so the elements of `cached_` must not move when
  // others are added.
  fresh->idle_ = &it->second;
  return std::move(*fresh);
}

Result<void> Database::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return std::unexpected(db_error(db_));
  return {};
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Database::changes() const { return sqlite3_changes64(db_); }
std::string Database::last_error() const { return sqlite3_errmsg(db_); }
int Database::last_error_code() const { return sqlite3_extended_errcode(db_); }
// SQLite turns autocommit off inside a transaction, also one that an outermost SAVEPOINT started.
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// ---- Savepoint ----

namespace {
// The name is quoted with inner quotes doubled, so a"b becomes "a""b". Going through exec writes
// put-off writes first, so those from before a SAVEPOINT stay outside it.
Result<void> savepoint_statement(Database& db, std::string_view verb, std::string_view name) {
  std::string sql(verb);
  sql += " \"";
  for (char c : name) {
    if (c == '"') sql += '"';
    sql += c;
  }
  sql += '"';
  return db.exec(sql);
}
}  // namespace

Result<Savepoint> Savepoint::begin(Database& db, std::string_view name) {
  if (auto r = savepoint_statement(db, "SAVEPOINT", name); !r) return std::unexpected(r.error());
  return Savepoint(&db, std::string(name));
}

// A savepoint not ended by now is undone, so an early return drops its work. A destructor cannot
// report the result.
Savepoint::~Savepoint() {
  if (db_) (void)rollback();
}

// After a failure `db_` stays set, so release can be tried again or the destructor rolls back.
// Releasing an outermost savepoint commits, which can fail.
Result<void> Savepoint::release() {
  if (!db_) return fail("savepoint already ended");
  auto r = savepoint_statement(*db_, "RELEASE", name_);
  if (r) db_ = nullptr;
  return r;
}

// ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE has to follow to
// remove it. `db_` is cleared first: the savepoint counts as ended even on failure, and the
// destructor does not try again. The rollback's error is reported ahead of the release's.
Result<void> Savepoint::rollback() {
  if (!db_) return fail("savepoint already ended");
  Database* db = std::exchange(db_, nullptr);
  auto r = savepoint_statement(*db, "ROLLBACK TO", name_);
  auto released = savepoint_statement(*db, "RELEASE", name_);
  if (!r) return r;
  return released;
}

}  // namespace brovask
