#include "caches/cache_file.h"

#include <system_error>

#include "base/private_path.h"
#include "base/unicode.h"
#include "caches/cache_schema.h"

namespace brovask {

namespace {

constexpr std::string_view kDefaultStem = "desk-cache";
constexpr std::string_view kDefaultExtension = "sqlite3";
constexpr int kBusyTimeoutMs = 5000;
// The files SQLite keeps beside a cache file while it works on it.
constexpr std::string_view kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// The tenant id with one "_" for every character outside a-z, 0-9 and "-".
// Bytes that do not form UTF-8 count one character each.
std::string sanitised_tenant(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  std::size_t i = 0;
  while (i < id.size()) {
    auto c = static_cast<unsigned char>(id[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('_');
    std::size_t len = 1;
    if (c >= 0xC0) {
      std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + want <= id.size() && is_valid_utf8(id.substr(i, want))) len = want;
    }
    i += len;
  }
  return out;
}

// A migration statement may meet a column that is already there, or a table
// that only the second batch creates. Anything else is a real failure.
bool expected_migration_failure(const Database& db, std::string_view message) {
  if ((db.last_error_code() & 0xff) != SQLITE_ERROR) return false;
  return message.starts_with("duplicate column name") || message.starts_with("no such table");
}

// A path that SQLite opens as the file of that name (not a URI, not memory).
bool names_a_plain_file(std::string_view path) {
  return !path.empty() && path != ":memory:" && !path.starts_with("file:");
}

// The cache file and its companions closed to other accounts.
Result<void> keep_private(const std::string& file) {
  if (auto main = open_private(file, PrivateKind::file, IfMissing::leave); !main) return std::unexpected(main.error());
  for (std::string_view suffix : kCompanionSuffixes) {
    auto companion = open_private(file + std::string(suffix), PrivateKind::file, IfMissing::leave);
    if (!companion) return std::unexpected(companion.error());
  }
  return {};
}

}  // namespace

std::filesystem::path tenant_cache_path(const std::filesystem::path& shared_path,
                                        std::string_view tenant_id) {
  std::string file = shared_path.filename().string();
  bool has_name = !file.empty() && file != "." && file != "..";

  std::string stem(kDefaultStem);
  std::string extension(kDefaultExtension);
  if (has_name) {
    std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) {
      if (is_valid_utf8(file)) stem = file;
    } else {
      std::string s = file.substr(0, dot);
      std::string e = file.substr(dot + 1);
      if (is_valid_utf8(s)) stem = s;
      if (is_valid_utf8(e)) extension = e;
    }
  }

  std::string name = stem + "-" + sanitised_tenant(tenant_id) + "." + extension;
  if (!has_name) return shared_path / name;
  return shared_path.parent_path() / name;
}

CacheResult<std::shared_ptr<Database>> cache_open_migrate(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto open_failure = [&](std::string cause) {
    return std::unexpected(CacheError::open(shown, std::move(cause)));
  };

  // A folder made here is private to the cache; one that was there is the
  // operator's and keeps its modes.
  if (std::filesystem::path parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(parent, ec)) {
      auto made = open_private(parent, PrivateKind::folder, IfMissing::create);
      if (!made) return open_failure(made.error().message);
    }
  }
  if (shown.find('\0') != std::string::npos) return open_failure("the path contains a NUL character");
  if (!is_valid_utf8(shown)) return open_failure("the path is not valid UTF-8");
  // Made here, empty and 0600, before SQLite would make it with the
  // process's default modes; its companions take the file's modes.
  if (names_a_plain_file(shown)) {
    if (auto made = open_private(shown, PrivateKind::file, IfMissing::create); !made)
      return open_failure(made.error().message);
  }

  auto opened = Database::open(shown, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                          SQLITE_OPEN_NOMUTEX);
  if (!opened) return open_failure(opened.error().message);
  std::shared_ptr<Database> db = std::move(*opened);
  // The file SQLite opened: a URI's, or a link's target, with the companions beside it.
  if (const char* file = sqlite3_db_filename(db->handle(), "main"); file != nullptr && *file != '\0') {
    if (auto closed = keep_private(file); !closed) return open_failure(closed.error().message);
  }
  if (auto r = db->set_busy_timeout(kBusyTimeoutMs); !r) return open_failure(r.error().message);

  if (auto r = db->exec(kSchemaBatch1); !r) return cache_fail(r.error());
  for (std::string_view statement : kSchemaMigrations) {
    auto r = db->exec(statement);
    if (!r && !expected_migration_failure(*db, r.error().message)) return cache_fail(r.error());
  }
  if (auto r = db->exec(kSchemaBatch2); !r) return cache_fail(r.error());
  return db;
}

}  // namespace brovask
