#include "caches/cache_reading.h"

#include <limits>

namespace brovask {

CacheFault fault_of_last_error(const Database& db) {
  switch (db.last_error_code() & 0xff) {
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

LoadResult<Statement> load_prepare(Database& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(LoadFailure{CacheError::sqlite(st.error()), fault_of_last_error(db)});
  return std::move(*st);
}

bool RowReader::next(Database& db) {
  if (failure_) return false;
  auto row = st_.step();
  if (!row) {
    failure_ = LoadFailure{CacheError::sqlite(row.error()), fault_of_last_error(db)};
    return false;
  }
  return *row;
}

template <class T>
T RowReader::take(Result<T> value) {
  if (failure_) return T{};
  if (!value) {
    failure_ = LoadFailure{CacheError::sqlite(value.error()), CacheFault::Content};
    return T{};
  }
  return std::move(*value);
}

std::string RowReader::text(int column) { return failure_ ? std::string() : take(st_.text(column)); }
std::string_view RowReader::text_view(int column) {
  return failure_ ? std::string_view() : take(st_.text_view(column));
}
std::optional<std::string> RowReader::optional_text(int column) {
  return failure_ ? std::nullopt : take(st_.optional_text(column));
}
double RowReader::real(int column) { return failure_ ? 0 : take(st_.real(column)); }
std::optional<double> RowReader::optional_real(int column) {
  return failure_ ? std::nullopt : take(st_.optional_real(column));
}
std::int64_t RowReader::integer(int column) { return failure_ ? 0 : take(st_.integer(column)); }
std::optional<std::int64_t> RowReader::optional_integer(int column) {
  return failure_ ? std::nullopt : take(st_.optional_integer(column));
}

template <class T, class V>
void RowReader::store(Result<V> value, T& out) {
  if (value) out = *value;
  else (void)take(std::move(value));
}

void RowReader::read(int column, std::string& out) {
  if (failure_) return;
  // Built to the text's size: assigning would grow the buffer by doubling.
  auto v = st_.text_view(column);
  if (v) out = std::string(*v);
  else (void)take(std::move(v));
}
void RowReader::read(int column, std::optional<std::string>& out) {
  if (!failure_) store(st_.optional_text_view(column), out);
}
void RowReader::read(int column, double& out) {
  if (!failure_) store(st_.real(column), out);
}
void RowReader::read(int column, std::optional<double>& out) {
  if (!failure_) store(st_.optional_real(column), out);
}
void RowReader::read(int column, std::int64_t& out) {
  if (!failure_) store(st_.integer(column), out);
}
void RowReader::read(int column, std::optional<std::int64_t>& out) {
  if (!failure_) store(st_.optional_integer(column), out);
}
void RowReader::read(int column, bool& out) {
  if (failure_) return;
  auto v = st_.integer(column);
  if (v) out = *v != 0;
  else (void)take(std::move(v));
}

std::uint32_t RowReader::count(int column) {
  std::int64_t v = integer(column);
  if (failure_) return 0;
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    std::string text = "column " + std::to_string(column) + " (" + std::string(st_.column_name(column)) +
                       "): integer " + std::to_string(v) + " out of range for an unsigned 32-bit count";
    failure_ = LoadFailure{CacheError::sqlite(std::move(text)), CacheFault::Content};
    return 0;
  }
  return static_cast<std::uint32_t>(v);
}

void RowReader::fail_content(CacheError error) {
  if (!failure_) failure_ = LoadFailure{std::move(error), CacheFault::Content};
}

}  // namespace brovask
