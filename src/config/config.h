#pragma once
// AppConfig: the configuration read once from the environment at start-up,
// with the three image folders found by the image-folder discovery.
//
// Values are kept exactly as set (no trimming, no check of form); an empty
// value is a value. A variable whose value is not valid UTF-8 counts as unset.
// `nats_password` is a secret: never log it or put it in a message.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brovask {

struct AppConfig {
  std::string nats_url;                              // NATS_URL (required)
  std::string nats_user;                             // NATS_USER (required)
  std::string nats_password;                         // NATS_PASSWORD (required)
  std::filesystem::path nats_ca_file;                // NATS_CA_FILE (required)
  std::filesystem::path bus_config_path;             // BUS_CONFIG, else "config/events.json"
  std::string auth_base_url;                         // AUTH_BASE_URL, else kDefaultAuthBaseUrl
  std::optional<std::filesystem::path> sqlite_path;  // SQLITE_PATH; may be present and empty
  // An override set to the empty text is kept as an empty path here; every
  // user of a folder goes through usable_folder(), which treats it as absent.
  std::optional<std::filesystem::path> dataset_images_dir;  // BROVASK_IMAGES_ROOT, else searched
  std::optional<std::filesystem::path> hendrak_images_dir;  // searched only
  std::optional<std::filesystem::path> zelt_images_dir;     // BROVASK_ZELT_IMAGES_ROOT, else searched
};

inline constexpr std::string_view kDefaultBusConfigPath = "config/events.json";
inline constexpr std::string_view kDefaultAuthBaseUrl = "http://127.0.0.1:8081/api/auth";

// A required variable that is unset (or not valid UTF-8).
struct MissingEnvVar {
  std::string name;  // NATS_URL, NATS_USER, NATS_PASSWORD or NATS_CA_FILE
  // "missing env var NATS_USER: run `set -a; source .env; set +a` before launching the desktop app"
  std::string text() const;
};

// Where the configuration comes from; the defaults read the real process.
struct ConfigSources {
  // The value of a variable, or nothing when unset. Default: getenv.
  std::function<std::optional<std::string>(const char* name)> getenv;
  // The working folder, when it can be determined. Default: current_path.
  std::function<std::optional<std::filesystem::path>()> working_dir;
  // The running executable's path, when it can be determined. Default: /proc/self/exe.
  std::function<std::optional<std::filesystem::path>()> executable;

  static ConfigSources process();
};

// Reads NATS_URL, NATS_USER, NATS_PASSWORD, NATS_CA_FILE (stopping at the first
// one missing), then the optional variables, then the image folders.
std::expected<AppConfig, MissingEnvVar> read_app_config(const ConfigSources& sources);
std::expected<AppConfig, MissingEnvVar> read_app_config();

// The nearest folder D, from `start` up to the root, holding
// "seed-data/vimest-scraper/data/images" or "vimest-scraper/data/images" as a folder.
// A folder qualifies only when every folder from it down to its marker
// belongs to the operator or root and others may not write to it.
std::optional<std::filesystem::path> find_seed_images_dir(const std::filesystem::path& start);
// The nearest folder A, from `start` up to the root, for which A/candidate/marker
// is a folder, owned as above; gives A/candidate.
std::optional<std::filesystem::path> find_partner_images_dir(const std::filesystem::path& start,
                                                             std::string_view candidate,
                                                             std::string_view marker);

// A configured folder as its users see it: an empty path is no folder.
std::optional<std::filesystem::path> usable_folder(const std::optional<std::filesystem::path>& dir);

}  // namespace brovask
