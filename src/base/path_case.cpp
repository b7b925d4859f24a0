/*
 * Resolves a path component by component on a file system where letter case counts, though the
 * path was written for one where it does not. Each component is looked up in the folder resolved
 * so far: the exact name wins, and only when it is missing is the folder listed and compared by
 * ASCII case. One component without a match ends the whole search with none.
 */
#include "base/path_case.h"

#include <string>
#include <system_error>

namespace brovask {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Asks about the entry itself and not a link's target, so a link that leads nowhere still counts
// as existing.
bool exists_as_written(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::optional<std::filesystem::path> entry_ignoring_case(const std::filesystem::path& folder,
                                                         std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (exists_as_written(folder / std::filesystem::path(std::string(name)))) return std::filesystem::path(std::string(name));
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string entry = it->path().filename().native();
    // Listing order is unspecified, so the smallest name is kept: for "DATA", "Data" beats "data",
    // since 'D' sorts before 'd'.
    if (equal_ignoring_ascii_case(entry, name) && (!best || entry < *best)) best = std::move(entry);
  }
  if (!best) return std::nullopt;
  return std::filesystem::path(*best);
}

std::optional<std::filesystem::path> path_ignoring_case(const std::filesystem::path& path) {
  std::filesystem::path out;
  bool first = true;
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (first && path.has_root_directory()) {
      out = part;  // the root
      first = false;
      continue;
    }
    first = false;
    if (name == "." || name == ".." || name.empty()) {
      out /= part;
      continue;
    }
    // A relative path starts with `out` empty, so "." is listed without becoming part of the
    // answer.
    auto found = entry_ignoring_case(out.empty() ? std::filesystem::path(".") : out, name);
    if (!found) return std::nullopt;
    out /= *found;
  }
  return out;
}

}  // namespace brovask
