#pragma once
// A loopback HTTPS stand-in for the release host, and per-run signing keys
// made with the real minisign tool.
//
//   UpdateStandin host;                       // https://127.0.0.1:<port>, own CA
//   MinisignKeys keys = MinisignKeys::generate(dir);
//   host.add_package("app", bytes);           // served at /pkg/app
//   host.set_manifest(manifest_json("0.2.0", "notes", host.url("/pkg/app"),
//                                   keys.sign(bytes, release_comment("0.2.0"))));
//
// Packages are sent in 16 KiB pieces, with a Content-Length or (chunked)
// without one; a held package waits, after its request arrived, until
// release_packages().
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/updater.h"

namespace httplib {
class SSLServer;
}

namespace brovask::testing {

// The trusted comment a release package is signed with.
std::string release_comment(const std::string& version, std::string_view platform = kUpdatePlatform);

// A key pair made by `minisign -G` in its own folder.
struct MinisignKeys {
  std::filesystem::path dir;
  std::string public_key_file;  // the two-line text

  static MinisignKeys generate(const std::filesystem::path& dir);
  // Base64 of the public-key file, as the updater settings hold it.
  std::string pubkey_setting() const;
  // The signature file `minisign -S` writes for `bytes` (legacy form: -l);
  // unless told otherwise, signed as release 0.2.0 of this platform.
  std::string sign(const std::string& bytes, const std::string& trusted_comment = release_comment("0.2.0"),
                   bool legacy = false) const;
};

// The manifest of one release with a package for this platform.
nlohmann::json manifest_json(const std::string& version, const nlohmann::json& notes, const std::string& package_url,
                             const std::string& signature_file);

struct PackageOptions {
  bool content_length = true;
  bool held = false;  // wait for release_packages() before the first byte
};

class UpdateStandin {
 public:
  UpdateStandin();
  ~UpdateStandin();
  UpdateStandin(const UpdateStandin&) = delete;
  UpdateStandin& operator=(const UpdateStandin&) = delete;

  // "https://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // The CA file that the stand-in's certificate chains to.
  static std::filesystem::path ca_file();

  // Answered at /latest.json; status other than 200 sends `body` with it.
  void set_manifest(const nlohmann::json& manifest, int status = 200);
  void set_manifest_text(std::string body, int status = 200);
  void add_package(const std::string& name, std::string bytes, PackageOptions options = {});

  // Blocks until a held package was requested.
  void wait_for_held_request();
  void release_packages();

  // The paths requested so far, in order.
  std::vector<std::string> requests() const;

 private:
  struct Package {
    std::string bytes;
    PackageOptions options;
  };

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  std::map<std::string, Package> packages_;
  std::vector<std::string> requests_;
  bool held_requested_ = false;
  bool released_ = false;
};

// A loopback https address at which nothing listens.
std::string closed_https_url();

}  // namespace brovask::testing
