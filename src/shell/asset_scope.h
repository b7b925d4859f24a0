#pragma once
// AssetScope: the folders opened to the asset scheme, and the one rule that
// decides whether a requested file is served: its canonical path (every
// symbolic link resolved) must lie inside the canonical path of an opened
// folder. "..", absolute paths elsewhere and links that lead out are refused.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brovask {

// "asset://localhost/" followed by the absolute path, percent-encoded byte by
// byte except for unreserved characters and "/".
std::string asset_url_for(const std::filesystem::path& path);

// Percent-decodes the path part of an asset URL ("/home/a%20b.png").
// Refuses malformed escapes and encoded NUL bytes.
Result<std::string> percent_decode(std::string_view text);

class AssetScope {
 public:
  // Opens a folder. An empty path, or one that is not an existing folder, is refused.
  Result<void> open(const std::filesystem::path& folder);

  // The canonical file that the decoded request path names, when it is inside
  // an opened folder and is a regular file.
  Result<std::filesystem::path> resolve(std::string_view request_path) const;

  // True when `path` (canonicalised) lies inside an opened folder.
  bool contains(const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> folders() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> folders_;  // canonical
};

}  // namespace brovask
