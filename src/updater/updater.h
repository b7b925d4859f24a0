#pragma once
// The self-updater on Linux.
//
// A check fetches the release manifest over HTTPS from the configured
// endpoints (in their order; the first that answers with a readable manifest
// decides) and compares its version with the running one. The manifest:
//
//   {
//     "version": "0.2.0",                       semantic version of the release
//     "notes": "Faster start-up",               optional text or null
//     "pub_date": "2026-12-21T12:00:00Z",       optional, not read
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://…/brovask-desk",      the package: the program itself
//         "signature": "…"                      Base64 of its minisign signature file
//       }
//     }
//   }
//
// The package's signature carries the release in its trusted comment, in
// exactly this form:
//
//   version:0.2.0 platform:linux-x86_64
//
// An install downloads the package for this platform into a new file beside
// the executable, checks its minisign signature against the configured
// public key while it streams in, and that the signed version is the one the
// manifest offered and newer than the running one and the signed platform is
// this build's; only then it makes it executable (with the old file's
// permissions), syncs it and renames it over the executable. Nothing that
// fails the check is ever made executable or moved in place.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/app_identity.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace brovask {

// The manifest's platform key of this build.
#if defined(__x86_64__)
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdatePlatform = "linux-aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kUpdatePlatform = "linux-i686";
#elif defined(__arm__)
inline constexpr std::string_view kUpdatePlatform = "linux-armv7";
#else
inline constexpr std::string_view kUpdatePlatform = "linux-unknown";
#endif

// The "updater" entry of the plugin settings.
struct UpdaterSettings {
  std::string pubkey;                  // Base64 of the public-key file's text
  std::vector<nlohmann::json> endpoints;  // manifest addresses, as configured
};

// Reads the entry; fails when it is missing or not an object.
Result<UpdaterSettings> updater_settings_from(const PluginSettings& plugins);

// What the updater needs to know of the program it updates.
struct UpdaterEnvironment {
  std::string current_version;
  std::filesystem::path executable;  // the file an install replaces and a restart starts
  // Trust anchors of the HTTPS connections; none: the system's store.
  std::optional<std::filesystem::path> ca_file;
  std::string platform = std::string(kUpdatePlatform);
};

// A newer release, as a check found it: everything an install needs.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // the package
  std::string signature;  // the text of its minisign signature file
};

// Called once per received piece of the package: the bytes received so far
// and the size the server announced, if it did.
using UpdateProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Fails when the public key does not read as a minisign key, an endpoint
  // is not an https address, there is no endpoint, the running version is
  // not a semantic version or the executable is unknown.
  static Result<Updater> build(const UpdaterSettings& settings, UpdaterEnvironment environment);

  // Nothing when no release newer than the running version is offered.
  Result<std::optional<AvailableUpdate>> check() const;

  // Downloads, checks and installs the update; on failure the executable is
  // unchanged and no partial file is left behind.
  Result<void> download_and_install(const AvailableUpdate& update, const UpdateProgress& progress) const;

  // Replaces this process with the installed program, started with this
  // process's arguments and environment. Returns only when that fails.
  Result<void> restart() const;

 private:
  Updater() = default;

  MinisignPublicKey key_;
  std::vector<std::string> endpoints_;
  ReleaseVersion current_;
  UpdaterEnvironment environment_;
};

}  // namespace brovask
