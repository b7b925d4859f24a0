#pragma once
// The interface files compiled into the program: each under its path
// ("/index.html"), Brotli-compressed; and the window icons as PNG files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brovask {

struct EmbeddedFile {
  std::string_view path;                 // "/index.html"
  std::span<const std::uint8_t> bytes;   // compressed for interface files
};

// Generated at build time from the built interface and the icon folder.
std::span<const EmbeddedFile> embedded_interface_files();
std::span<const EmbeddedFile> embedded_icon_files();

struct EmbeddedAssets {
  std::vector<EmbeddedFile> files;
  // Base64 SHA-256 hashes of the scripts the shell injects into its pages
  // (added to the policy of each served page).
  std::vector<std::string> script_hashes;

  // The file under `path`, decompressed; none when there is no such file.
  std::optional<std::string> read(std::string_view path) const;
};

// The table of the compiled-in interface.
EmbeddedAssets build_embedded_assets();

// The MIME type served for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);

// Decompresses one Brotli stream.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> bytes);

}  // namespace brovask
