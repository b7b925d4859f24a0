#pragma once
// How a file the page offers for download gets a name in the download folder
// that never replaces an existing file and never leaves the folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brovask {

// The last component of an offered file name: folder parts and parent
// references are dropped; a name with nothing left becomes "download".
std::string download_file_name(std::string_view offered);

// Creates an empty file for `offered` (its last component) in `folder`, by
// exclusive creation: a taken name, file or folder, gets "-1", "-2" … before
// its extension. Answers the created file's path.
Result<std::filesystem::path> create_free_file(const std::filesystem::path& folder, std::string_view offered);

}  // namespace brovask
