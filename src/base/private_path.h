#pragma once
// Folders and files that only their owner may use: the caches, the payload
// folder, the opened documents. A folder is kept at 0700 and a file at 0600;
// one found open to its group or to others is closed on opening, with one
// INFO line.
#include <filesystem>

#include "base/descriptor.h"
#include "base/error.h"

namespace brovask {

enum class PrivateKind { folder, file };
enum class IfMissing { create, leave };
enum class AtLink { follow, refuse };

struct PrivateEntry {
  // A folder, open read-only; -1 for a file, or when missing and left so.
  Descriptor fd = Descriptor(-1);
  bool created = false;  // made by this call
};

// Makes sure `path` is a folder or file of this user that no other account
// may use. When it is missing and `missing` says so it is made: a folder
// 0700, with its missing parents 0700 too; a file empty, 0600. Refused when
// it is not of its kind, when it is a link and links are refused, or when it
// belongs to another user: "<path> is not a folder", "<path> is not a file",
// "<path> is a link", "<path> belongs to another user", else the system's
// text. Group and other permissions it has are removed (parents that were
// there are left as they are). A folder is answered opened; a file is never
// opened once it exists, since closing a descriptor of a file gives up the
// locks the process holds on it.
Result<PrivateEntry> open_private(const std::filesystem::path& path, PrivateKind kind, IfMissing missing,
                                  AtLink links = AtLink::follow);

}  // namespace brovask
