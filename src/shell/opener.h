#pragma once
// Handing addresses and files to the system's default handler (through GIO;
// nothing is ever run through a shell command line).
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace brovask {

// Only http, https, mailto and tel addresses may be handed on.
Result<void> check_openable_url(std::string_view url);

// Opens the address with the default handler.
Result<void> launch_url(std::string_view url);
// Opens the file or folder with its default handler.
Result<void> launch_path(const std::filesystem::path& path);
// Shows the item in the file manager (its folder opened, the item selected
// where the file manager supports it).
Result<void> reveal_path(const std::filesystem::path& path);

}  // namespace brovask
