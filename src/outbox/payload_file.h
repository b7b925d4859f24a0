#pragma once
// Large outbox payloads live in files of their own, in the folder
// "<cache file>-payloads" beside the shared cache: one file per pending row,
// named after its message id, while the row keeps an empty payload. Such a
// payload never passes through the write-ahead log, and dropping it after the
// "sent" mark frees its disk blocks instead of writing as many zeros into the
// cache file: none of its bytes ever stands in the cache file's free pages.
//
// Order of the steps, so that a crash between any two loses nothing:
//   1. the file is written and synced, with its folder entry;
//   2. the row commits;
//   3. once the row has left "queued" and "failed", the file is removed.
// A crash after 1 or 2 leaves a file without a pending row;
// payload_files_sweep removes those.
//
// Every function takes the shared cache connection from a caller that holds
// "outbox lock"; the folder is only changed under it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/cache_error.h"
#include "base/sqlite.h"

namespace brovask {

// Payloads of at least this many bytes go to a file.
inline constexpr std::size_t kPayloadFileMinBytes = 256 * 1024;

// Where the payload of a message id goes: none for a database without a file
// (in memory, temporary) or a message id too long to name a file.
struct PayloadFile {
  std::string folder;
  std::string name;
  std::string path() const { return folder + "/" + name; }
};
std::optional<PayloadFile> payload_file_for(Database& db, std::string_view msg_id);

// Writes the bytes to the file (its folder made when missing; a file left
// there before is replaced; owner-only) and syncs file and folder.
CacheResult<void> payload_file_write(const PayloadFile& file, std::string_view payload);

// The file's bytes; none when there is no such file.
CacheResult<std::optional<std::string>> payload_file_read(const PayloadFile& file);

// Removes the file; a missing one is not an error.
void payload_file_remove(const PayloadFile& file);

// Removes every file of the folder whose row is gone or no longer "queued"
// or "failed"; the number removed.
CacheResult<std::size_t> payload_files_sweep(Database& db);

}  // namespace brovask
