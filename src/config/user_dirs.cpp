/*
 * Finds the user's download and runtime folders from environment variables, the desktop's
 * user-dirs.dirs and the account database. The download lookup reads the settings file line by
 * line and falls back to a folder under HOME. The runtime lookup tries its sources in a fixed
 * order and ends at a per-user name in the temporary folder, so it has no empty answer. Nothing is
 * cached or created here.
 */
#include "config/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brovask {
namespace {

// An environment variable that holds an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values all count as absent; an empty string fails on its terminating
  // NUL.
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The folder one line of user-dirs.dirs names for `key`, read as the desktop
// reads it: KEY="$HOME/sub" or KEY="/absolute", trailing "/" dropped.
std::optional<std::filesystem::path> named_folder(std::string_view line, std::string_view key, const char* home) {
  line = skip_blanks(line);
  if (!line.starts_with(key)) return std::nullopt;
  line = skip_blanks(line.substr(key.size()));
  // Requiring "=" right after the key and blanks rejects longer keys that merely start with `key`.
  if (!line.starts_with('=')) return std::nullopt;
  line = skip_blanks(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  // The last quote on the line closes the value, so text after it is ignored.
  const auto close = line.rfind('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(0, close);
  bool in_home = false;
  if (value.starts_with("$HOME")) {
    value.remove_prefix(5);
    in_home = true;
  } else if (!value.starts_with('/')) {
    return std::nullopt;
  }
  if (value.ends_with('/')) value.remove_suffix(1);
  // The value "/" was emptied by the suffix removal and is restored here, while "$HOME/" becomes
  // empty and yields the home folder itself.
  if (!in_home) return value.empty() ? std::filesystem::path("/") : std::filesystem::path(value);
  if (!home) return std::nullopt;
  std::string path(home);
  if (!value.empty() && !value.starts_with('/')) path += '/';
  path += value;
  return std::filesystem::path(path);
}

// The folder the desktop names for `key` (such as "XDG_DOWNLOAD_DIR") in the
// user's user-dirs.dirs; the last line naming it counts.
std::optional<std::filesystem::path> desktop_folder(std::string_view key) {
  const char* home = std::getenv("HOME");
  std::filesystem::path config;
  if (auto named = absolute_env("XDG_CONFIG_HOME")) config = *named;
  else if (home && home[0] != '\0') config = std::filesystem::path(home) / ".config";
  else return std::nullopt;
  // A file that cannot be opened fails the first getline, so the result is none and the caller
  // falls back.
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(in, line);)
    if (auto folder = named_folder(line, key, home)) found = std::move(folder);
  return found;
}

// The home folder of the user's account, for when HOME is not set.
std::optional<std::filesystem::path> account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing account entry is reported as 0 with `found` null, so both are checked.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  // pw_dir points into `buffer`; the path copies it before the buffer is freed.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> user_download_dir() {
  if (auto named = desktop_folder("XDG_DOWNLOAD_DIR")) return named;
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(home) / "Downloads";
}

std::filesystem::path user_runtime_dir() {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime;
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache;
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return std::filesystem::path(home) / ".cache";
  if (auto home = account_home()) return *home / ".cache";
  // The user id keeps users apart in a shared temporary folder: id 1000 gives "brovask-desk-1000".
  return std::filesystem::temp_directory_path() / ("brovask-desk-" + std::to_string(geteuid()));
}

}  // namespace brovask
