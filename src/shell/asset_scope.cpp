/*
 * Converts between file paths and asset addresses and decides which files a request may reach.
 * open stores folders in canonical form, and resolve and contains canonicalise the path they are
 * given, so the comparison in is_within sees no symbolic links on either side. resolve works in a
 * fixed order: decode, refuse by form, find the file on disk, test the folders, then test the file
 * type. The mutex guards only the folder list; disk lookups run outside it.
 */
#include "shell/asset_scope.h"

#include <algorithm>
#include <system_error>

#include "base/path_case.h"

namespace brovask {
namespace {

// "/" counts as unreserved so that path separators survive encoding. Fixed ASCII ranges keep the
// result independent of the locale.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `inner` equals `outer` or lies below it (both canonical).
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // The comparison goes by whole path components, not characters: with outer /data/pics, the path
  // /data/pics2/x.png stops at "pics2" and is not within. Reaching the end of outer means that
  // inner is equal or deeper.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

}  // namespace

std::string asset_url_for(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A relative path is completed from the current directory. Dots are removed textually, so the
  // file need not exist and links are not followed.
  std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
  std::string out = "asset://localhost";
  if (absolute.empty() || absolute.front() != '/') out.push_back('/');
  // The byte must be unsigned, because a negative char would index outside kHex. A space (0x20)
  // becomes "%20", and a two-byte UTF-8 letter becomes two escapes.
  for (unsigned char c : absolute) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both digits must exist: in "a%2" the size is 3 and i is 1, so i + 2 equals the size and the
    // text is refused.
    if (i + 2 >= text.size()) return fail("malformed percent escape");
    int hi = hex_value(text[i + 1]);
    int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return fail("malformed percent escape");
    char decoded = static_cast<char>(hi * 16 + lo);
    if (decoded == '\0') return fail("NUL byte in path");
    out.push_back(decoded);
    // Skips the two digits, and the loop steps past the third character. Decoded output is not
    // scanned again, so "%2525" yields "%25".
    i += 2;
  }
  return out;
}

Result<void> AssetScope::open(const std::filesystem::path& folder) {
  if (folder.empty()) return fail("cannot open an empty folder path to the asset scheme");
  std::error_code ec;
  auto canonical = std::filesystem::canonical(folder, ec);
  if (ec) return fail("cannot open " + folder.string() + " to the asset scheme: " + ec.message());
  if (!std::filesystem::is_directory(canonical, ec))
    return fail("cannot open " + folder.string() + " to the asset scheme: not a folder");
  // Opening the same folder again, even through a link, succeeds without adding a second entry,
  // because the canonical forms are compared.
  std::lock_guard lock(mutex_);
  if (std::find(folders_.begin(), folders_.end(), canonical) == folders_.end())
    folders_.push_back(std::move(canonical));
  return {};
}

bool AssetScope::contains(const std::filesystem::path& path) const {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  // A path that does not exist counts as outside, since it has no canonical form.
  if (ec) return false;
  std::lock_guard lock(mutex_);
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const auto& folder) { return is_within(canonical, folder); });
}

Result<std::filesystem::path> AssetScope::resolve(std::string_view request_path) const {
  // Decoding comes before the checks on the path's form, so an encoded "%2e%2e" is seen as ".." by
  // the segment test.
  auto decoded = percent_decode(request_path);
  if (!decoded) return std::unexpected(decoded.error());
  std::filesystem::path requested(*decoded);
  if (!requested.is_absolute()) return fail("not an absolute path");
  // A ".." segment is refused outright, even when it would land inside a folder.
  for (const auto& part : requested)
    if (part == "..") return fail("path leaves the opened folders");
  std::error_code ec;
  auto canonical = std::filesystem::canonical(requested, ec);
  // The dataset's links were written for a file system that ignores letter
  // case: a path missing as written is looked up that way.
  if (ec) {
    // The match is canonicalised again because the path found this way may itself contain links,
    // and the folder test needs them resolved.
    auto matched = path_ignoring_case(requested);
    if (!matched) return fail("not found");
    ec.clear();
    canonical = std::filesystem::canonical(*matched, ec);
  }
  if (ec) return fail("not found");
  {
    std::lock_guard lock(mutex_);
    bool inside = std::any_of(folders_.begin(), folders_.end(),
                              [&](const auto& folder) { return is_within(canonical, folder); });
    if (!inside) return fail("path is outside the opened folders");
  }
  // Folders and special files inside an opened folder are refused here. ec is not read, as an
  // error also makes the test false.
  if (!std::filesystem::is_regular_file(canonical, ec)) return fail("not a file");
  return canonical;
}

std::vector<std::filesystem::path> AssetScope::folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

}  // namespace brovask
