#pragma once
// The one error of the cache layer. Callers only pick its display text.
#include <expected>
#include <string>
#include <variant>

#include "base/error.h"

namespace brovask {

class CacheError {
 public:
  // A cache file that cannot be opened: its folder cannot be made, the path
  // cannot be used, SQLite cannot open it or its busy timeout cannot be set.
  struct Open {
    std::string path;
    std::string cause;
    friend bool operator==(const Open&, const Open&) = default;
  };
  // Any SQLite failure once the file is open (statements, steps, column reads,
  // schema batches).
  struct Sqlite {
    std::string cause;
    friend bool operator==(const Sqlite&, const Sqlite&) = default;
  };
  // A JSON text of the cache that cannot be written or read back as a whole
  // record (the outbox headers, a stored import report).
  struct Headers {
    std::string cause;
    friend bool operator==(const Headers&, const Headers&) = default;
  };

  CacheError(Open v) : v_(std::move(v)) {}
  CacheError(Sqlite v) : v_(std::move(v)) {}
  CacheError(Headers v) : v_(std::move(v)) {}

  static CacheError open(std::string path, std::string cause) { return Open{std::move(path), std::move(cause)}; }
  static CacheError sqlite(std::string cause) { return Sqlite{std::move(cause)}; }
  static CacheError sqlite(const Error& e) { return Sqlite{e.message}; }
  static CacheError headers(std::string cause) { return Headers{std::move(cause)}; }

  bool is_open() const { return std::holds_alternative<Open>(v_); }
  bool is_sqlite() const { return std::holds_alternative<Sqlite>(v_); }
  bool is_headers() const { return std::holds_alternative<Headers>(v_); }
  const std::variant<Open, Sqlite, Headers>& variant() const { return v_; }

  // "cannot open cache at {path}: {cause}", "cache error: {cause}",
  // "cannot encode/decode outbox headers: {cause}".
  std::string text() const;
  Error to_error() const { return Error{text()}; }

  friend bool operator==(const CacheError&, const CacheError&) = default;

 private:
  std::variant<Open, Sqlite, Headers> v_;
};

template <class T>
using CacheResult = std::expected<T, CacheError>;

// An SQLite failure of a base/sqlite.h call as the cache layer's error:
//   auto row = st->step(); if (!row) return cache_fail(row.error());
inline std::unexpected<CacheError> cache_fail(const Error& sqlite_error) {
  return std::unexpected<CacheError>(CacheError::sqlite(sqlite_error));
}

}  // namespace brovask
