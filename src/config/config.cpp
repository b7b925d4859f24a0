#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/unicode.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHendrakCandidate = "full-data/final product companies/Hendrak-Real-Data";
constexpr std::string_view kHendrakMarker = "product-images";
constexpr std::string_view kZeltCandidate = "full-data/final product companies/Zelt-Real-Data";
constexpr std::string_view kZeltMarker = "zelt-images";
constexpr std::string_view kSeedMarkers[] = {"seed-data/vimest-scraper/data/images", "vimest-scraper/data/images"};

// A variable counts as set only when its value is valid UTF-8.
std::optional<std::string> read_var(const ConfigSources& s, const char* name) {
  auto value = s.getenv(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Exists and, after following links, is a directory; anything unexaminable is not.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A folder whose contents only the operator (or root) can change: theirs and
// closed to others' writing. A link counts when it is theirs too, and then
// for the folder it leads to.
bool operators_own(const fs::path& dir) {
  const uid_t me = ::geteuid();
  auto owned = [me](const struct stat& s) { return s.st_uid == me || s.st_uid == 0; };
  struct stat status {};
  if (::lstat(dir.c_str(), &status) != 0 || !owned(status)) return false;
  if (S_ISLNK(status.st_mode) && (::stat(dir.c_str(), &status) != 0 || !owned(status))) return false;
  return (status.st_mode & S_IWOTH) == 0;
}

// True when base/below is a folder and every folder from base down to it is
// the operator's own: another account must not be able to plant a searched
// folder, nor change one that was found.
bool owned_folder(const fs::path& base, const fs::path& below) {
  if (!is_folder(base / below) || !operators_own(base)) return false;
  fs::path at = base;
  for (const fs::path& part : below) {
    at /= part;
    if (!operators_own(at)) return false;
  }
  return true;
}

// Calls `qualifies` on start, then each ancestor up to and including the root.
template <class F>
std::optional<fs::path> walk_up(const fs::path& start, F&& qualifies) {
  fs::path dir = start;
  for (;;) {
    if (qualifies(dir)) return dir;
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

}  // namespace

std::string MissingEnvVar::text() const {
  return "missing env var " + name + ": run `set -a; source .env; set +a` before launching the desktop app";
}

ConfigSources ConfigSources::process() {
  return ConfigSources{
      .getenv = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      },
      .working_dir = []() -> std::optional<fs::path> {
        std::error_code ec;
        fs::path p = fs::current_path(ec);
        if (ec) return std::nullopt;
        return p;
      },
      .executable = []() -> std::optional<fs::path> {
        std::error_code ec;
        fs::path p = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        return p;
      },
  };
}

std::optional<fs::path> find_seed_images_dir(const fs::path& start) {
  return walk_up(start, [](const fs::path& d) {
    for (std::string_view marker : kSeedMarkers)
      if (owned_folder(d, fs::path(marker))) return true;
    return false;
  });
}

std::optional<fs::path> find_partner_images_dir(const fs::path& start, std::string_view candidate,
                                                std::string_view marker) {
  auto found = walk_up(start, [&](const fs::path& a) { return owned_folder(a, fs::path(candidate) / fs::path(marker)); });
  if (!found) return std::nullopt;
  return *found / fs::path(candidate);
}

std::optional<fs::path> usable_folder(const std::optional<fs::path>& dir) {
  if (!dir || dir->empty()) return std::nullopt;
  return dir;
}

std::expected<AppConfig, MissingEnvVar> read_app_config(const ConfigSources& s) {
  AppConfig c;
  struct Required {
    const char* name;
    std::string* text;
  };
  std::string ca_file;
  for (const Required& r : {Required{"NATS_URL", &c.nats_url}, Required{"NATS_USER", &c.nats_user},
                            Required{"NATS_PASSWORD", &c.nats_password}, Required{"NATS_CA_FILE", &ca_file}}) {
    auto v = read_var(s, r.name);
    if (!v) return std::unexpected(MissingEnvVar{r.name});
    *r.text = std::move(*v);
  }
  c.nats_ca_file = std::move(ca_file);

  c.bus_config_path = read_var(s, "BUS_CONFIG").value_or(std::string(kDefaultBusConfigPath));
  c.auth_base_url = read_var(s, "AUTH_BASE_URL").value_or(std::string(kDefaultAuthBaseUrl));
  if (auto v = read_var(s, "SQLITE_PATH")) c.sqlite_path = fs::path(*v);

  const std::optional<fs::path> cwd = s.working_dir();
  if (cwd) c.hendrak_images_dir = find_partner_images_dir(*cwd, kHendrakCandidate, kHendrakMarker);

  if (auto v = read_var(s, "BROVASK_ZELT_IMAGES_ROOT"))
    c.zelt_images_dir = fs::path(*v);
  else if (cwd)
    c.zelt_images_dir = find_partner_images_dir(*cwd, kZeltCandidate, kZeltMarker);

  if (auto v = read_var(s, "BROVASK_IMAGES_ROOT")) {
    c.dataset_images_dir = fs::path(*v);
  } else {
    if (cwd) c.dataset_images_dir = find_seed_images_dir(*cwd);
    if (!c.dataset_images_dir) {
      if (auto exe = s.executable(); exe && exe->has_parent_path())
        c.dataset_images_dir = find_seed_images_dir(exe->parent_path());
    }
  }
  return c;
}

std::expected<AppConfig, MissingEnvVar> read_app_config() { return read_app_config(ConfigSources::process()); }

}  // namespace brovask
