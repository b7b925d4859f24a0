#pragma once
// Paths written for a file system that ignores letter case. The dataset is
// laid out on one, so its links name folders and files in any letter case;
// here the names are matched one component at a time.
#include <filesystem>
#include <optional>
#include <string_view>

namespace brovask {

// True when the two names are equal once ASCII capitals are made small
// (other bytes compared as they stand).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The name of the entry of `folder` that `name` means: `name` itself when such
// an entry exists, else the first entry, in byte order of the names, equal to
// it ignoring ASCII case. None when there is neither or the folder cannot be
// listed.
std::optional<std::filesystem::path> entry_ignoring_case(const std::filesystem::path& folder,
                                                         std::string_view name);

// `path` with every component that is missing as written replaced by the
// entry that entry_ignoring_case finds for it in the folder before it. None
// when some component has no such entry. "." and ".." are kept as written.
std::optional<std::filesystem::path> path_ignoring_case(const std::filesystem::path& path);

}  // namespace brovask
