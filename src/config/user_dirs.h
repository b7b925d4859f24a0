#pragma once
// The user's folders that the program writes documents and exports into.
// Both are looked up anew on every call, so a changed environment or a
// changed desktop setting is followed without a restart.
#include <filesystem>
#include <optional>

namespace brovask {

// The user's download folder as the desktop names it (XDG_DOWNLOAD_DIR in
// user-dirs.dirs of the user's configuration folder, $XDG_CONFIG_HOME or
// $HOME/.config), else $HOME/Downloads; none when the desktop names none and
// HOME is not set. An empty HOME gives the relative "Downloads".
std::optional<std::filesystem::path> user_download_dir();

// The user's runtime folder (XDG_RUNTIME_DIR when it is an absolute path),
// else the user's cache folder (XDG_CACHE_HOME when absolute, $HOME/.cache,
// or .cache in the home folder of the user's account).
std::filesystem::path user_runtime_dir();

}  // namespace brovask
