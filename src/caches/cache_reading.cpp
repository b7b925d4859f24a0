/*
 * Steps through result rows and reads their columns strictly, sorting each failure into passing
 * trouble or bad content. Rows come either from a feed, when one is set, or from the reader's own
 * statement. The first failure is stored and sticks: later reads return empty values or leave
 * their target alone, and next() yields no more rows. A loader can therefore read a whole row
 * without checking each column, but must look at the failure before it uses the values.
 */
#include "caches/cache_reading.h"

#include <limits>

#include "base/unicode.h"

namespace brovask {

namespace {

CacheFault fault_of_code(int code) {
  // The low byte is the primary result code; extended codes add detail above it.
  // SQLITE_BUSY_SNAPSHOT, 517, reduces to 5, SQLITE_BUSY, and so still counts as passing.
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
      return CacheFault::Passing;
    default:
      return CacheFault::Content;
  }
}

}  // namespace

CacheFault fault_of_last_error(const Database& db) { return fault_of_code(db.last_error_code()); }

LoadResult<Statement> load_prepare(Database& db, std::string_view sql) {
  auto st = db.prepare(sql);
  // The fault is taken at once, since a later call on the same connection can replace its last
  // error code.
  if (!st) return std::unexpected(LoadFailure{CacheError::sqlite(st.error()), fault_of_last_error(db)});
  return std::move(*st);
}

// False means either the end of the rows or a failure; only failure_ tells them apart.
bool RowReader::next(Database& db) {
  if (failure_) return false;
  if (feed_) {
    if (feed_->next()) return true;
    // The feed's failure brings its own result code, so the connection's last error is not
    // consulted here.
    if (const auto& f = feed_->failure()) failure_ = LoadFailure{CacheError::sqlite(f->error), fault_of_code(f->code)};
    return false;
  }
  auto row = st_.step();
  if (!row) {
    failure_ = LoadFailure{CacheError::sqlite(row.error()), fault_of_last_error(db)};
    return false;
  }
  return *row;
}

const char* RowReader::column_name(int column) const {
  return feed_ ? feed_->column_name(column) : sqlite3_column_name(st_.handle(), column);
}

// Unwraps a strict read, or records its refusal with the column's number and name and returns an
// empty value. The readers here call it only while no failure is stored, so the assignment cannot
// overwrite an earlier cause.
template <class T>
T RowReader::take(ColumnRead<T> read, int column) {
  if (!read) {
    failure_ = LoadFailure{CacheError::sqlite(column_refusal_error(column, column_name(column), read.error())),
                           CacheFault::Content};
    return T{};
  }
  return std::move(*read);
}

// The view owns nothing, so it must not be kept once the reader moves to another row; text() makes
// a copy.
std::string_view RowReader::text_view(int column) {
  if (failure_) return {};
  const ColumnValue v = value(column);
  if (v.kind == StorageClass::Text && is_valid_utf8(v.bytes)) return v.bytes;
  return take(strict_text(v), column);
}
std::string RowReader::text(int column) { return std::string(text_view(column)); }
// A NULL column and a failed read both give no value; the stored failure is what separates them.
std::optional<std::string> RowReader::optional_text(int column) {
  if (failure_) return std::nullopt;
  auto v = take(strict_optional_text(value(column)), column);
  return v ? std::optional<std::string>(std::in_place, *v) : std::nullopt;
}
double RowReader::real(int column) { return failure_ ? 0 : take(strict_real(value(column)), column); }
std::optional<double> RowReader::optional_real(int column) {
  return failure_ ? std::nullopt : take(strict_optional_real(value(column)), column);
}
std::int64_t RowReader::integer(int column) { return failure_ ? 0 : take(strict_integer(value(column)), column); }
std::optional<std::int64_t> RowReader::optional_integer(int column) {
  return failure_ ? std::nullopt : take(strict_optional_integer(value(column)), column);
}

// The reads into a member take the value's accepted classes in line and
// leave every refusal to the strict read of its kind, which names it.

void RowReader::read(int column, std::string& out) {
  if (failure_) return;
  const ColumnValue v = value(column);
  // Built to the text's size: assigning would grow the buffer by doubling.
  if (v.kind == StorageClass::Text && is_valid_utf8(v.bytes)) out = std::string(v.bytes);
  else (void)take(strict_text(v), column);
}
void RowReader::read(int column, std::optional<std::string>& out) {
  if (failure_) return;
  const ColumnValue v = value(column);
  if (v.kind == StorageClass::Null) out.reset();
  else if (v.kind == StorageClass::Text && is_valid_utf8(v.bytes)) out.emplace(v.bytes);
  else (void)take(strict_optional_text(v), column);
}
void RowReader::read(int column, double& out) {
  if (failure_) return;
  const ColumnValue v = value(column);
  // Whole numbers stored as integers are accepted too: 5 becomes 5.0. Beyond 2^53 the conversion
  // may round.
  if (v.kind == StorageClass::Real) out = v.real;
  else if (v.kind == StorageClass::Integer) out = static_cast<double>(v.integer);
  else (void)take(strict_real(v), column);
}
void RowReader::read(int column, std::optional<double>& out) {
  if (failure_) return;
  const ColumnValue v = value(column);
  // NULL clears the target, so a value left from an earlier row does not survive. A refusal leaves
  // the target as it was.
  if (v.kind == StorageClass::Null) out.reset();
  else if (v.kind == StorageClass::Real) out = v.real;
  else if (v.kind == StorageClass::Integer) out = static_cast<double>(v.integer);
  else (void)take(strict_optional_real(v), column);
}
void RowReader::read(int column, std::int64_t& out) {
  if (failure_) return;
  const ColumnValue v = value(column);
  if (v.kind == StorageClass::Integer) out = v.integer;
  else (void)take(strict_integer(v), column);
}
void RowReader::read(int column, std::optional<std::int64_t>& out) {
  if (failure_) return;
  const ColumnValue v = value(column);
  if (v.kind == StorageClass::Null) out.reset();
  else if (v.kind == StorageClass::Integer) out = v.integer;
  else (void)take(strict_optional_integer(v), column);
}
void RowReader::read(int column, bool& out) {
  if (failure_) return;
  const ColumnValue v = value(column);
  // Any integer other than 0 is true, so 2 and -1 both read as true.
  if (v.kind == StorageClass::Integer) out = v.integer != 0;
  else (void)take(strict_integer(v), column);
}

std::uint32_t RowReader::count(int column) {
  std::int64_t v = integer(column);
  if (failure_) return 0;
  // Checked before the narrowing cast, which would wrap silently: 4294967296 would become 0 and -1
  // would become 4294967295.
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    const char* name = column_name(column);
    // SQLite may return a null column name when memory runs out, and building a string from null
    // is undefined.
    std::string text = "column " + std::to_string(column) + " (" + std::string(name ? name : "") +
                       "): integer " + std::to_string(v) + " out of range for an unsigned 32-bit count";
    failure_ = LoadFailure{CacheError::sqlite(std::move(text)), CacheFault::Content};
    return 0;
  }
  return static_cast<std::uint32_t>(v);
}

void RowReader::fail_content(CacheError error) {
  // An earlier failure is kept, so the error reported is the first one met in the load.
  if (!failure_) failure_ = LoadFailure{std::move(error), CacheFault::Content};
}

}  // namespace brovask
