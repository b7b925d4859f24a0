#pragma once
// Cache files: where a tenant's file lies, and opening a file with its
// connection settings and the full schema.
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/cache_error.h"
#include "base/sqlite.h"

namespace brovask {

// The tenant's cache file beside the shared one: "<stem>-<tenant>.<ext>",
// where the tenant id keeps a-z, 0-9 and "-" and every other character
// becomes "_" (stem defaults to "desk-cache", ext to "sqlite3").
std::filesystem::path tenant_cache_path(const std::filesystem::path& shared_path,
                                        std::string_view tenant_id);

// Opens (creating it and its folders when missing) a cache file read-write,
// with a 5000 ms busy timeout, the write-ahead log, full syncs and deleted
// content overwritten (secure delete, whatever SQLite's build default), and
// brings it to the current schema. The folders it makes are 0700; the file
// and its -wal, -shm and -journal files are kept closed to other accounts
// (0600), and one of another account is refused; a folder that was there
// keeps its modes.
CacheResult<std::shared_ptr<Database>> cache_open_migrate(const std::filesystem::path& path);

}  // namespace brovask
