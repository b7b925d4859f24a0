/*
 * Finds, downloads and installs a signed release of the program, and starts it. build() validates
 * the settings once, so that the other methods can rely on a parsed key, at least one https
 * endpoint and a known executable path. check() asks the endpoints in turn for a JSON manifest and
 * returns this platform's package if the release is newer. download_and_install() streams the
 * package into a temporary file beside the executable while hashing it, and renames it into place
 * after the signature and the signed comment have been accepted. restart() then replaces the
 * running process.
 */
#include "updater/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/log.h"
#include "base/unicode.h"

extern char** environ;

namespace brovask {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kManifestMaxBytes = 1 << 20;
// Covers the manifest request as a whole. The package download has no such limit beside the stall
// rule below, so a slow one that keeps moving may finish.
constexpr long kManifestTimeLimitMs = 30'000;
constexpr long kConnectTimeLimitMs = 30'000;
// A download that moves less than one byte a second for this long is given up.
constexpr long kStalledSeconds = 60;
constexpr long kMaxRedirects = 10;

struct CurlGlobal {
  CURLcode code;
  CurlGlobal() : code(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
};

// The function-local static is initialised once even when several threads arrive together; a
// failure is kept and given to later callers too.
CURLcode curl_ready() {
  static CurlGlobal global;
  return global.code;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

std::string errno_text(int code) { return std::strerror(code); }

// Prefers the text libcurl wrote into the error buffer. Callers zero the buffer first, so an empty
// one falls back to the general text of the code.
std::string curl_text(CURLcode code, const char* detail) {
  if (detail != nullptr && detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

// The options every request of the updater shares: https only, redirects
// followed but only to https, the configured trust anchors.
void set_common_options(CURL* curl, const std::string& url, const UpdaterEnvironment& env, char* detail) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeLimitMs);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  const std::string agent = "brovask-desk/" + env.current_version;
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());  // copied by libcurl
  if (env.ca_file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, env.ca_file->c_str());
    // With a file given, the default certificate folder is switched off, so that the file alone
    // supplies the trust anchors.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// ---- The manifest --------------------------------------------------------

struct Fetched {
  long status = 0;
  std::string body;
  bool too_large = false;
};

// A libcurl write callback: returning fewer bytes than were delivered aborts the transfer with a
// write error, and too_large records the true reason for fetch_manifest.
size_t collect_manifest(char* data, size_t size, size_t count, void* user) {
  auto* f = static_cast<Fetched*>(user);
  const size_t n = size * count;
  if (f->body.size() + n > kManifestMaxBytes) {
    f->too_large = true;
    return 0;
  }
  f->body.append(data, n);
  return n;
}

Result<std::string> fetch_manifest(const std::string& url, const UpdaterEnvironment& env) {
  CurlHandle handle;
  if (handle.curl == nullptr) return fail("cannot initialise the HTTP client");
  char detail[CURL_ERROR_SIZE] = {0};
  Fetched fetched;
  set_common_options(handle.curl, url, env, detail);
  curl_easy_setopt(handle.curl, CURLOPT_TIMEOUT_MS, kManifestTimeLimitMs);
  curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, collect_manifest);
  curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &fetched);
  const CURLcode code = curl_easy_perform(handle.curl);
  // Tested before the result code, since the aborted transfer would otherwise be reported as a
  // plain write error.
  if (fetched.too_large) return fail("the release manifest at " + url + " is larger than 1 MiB");
  if (code != CURLE_OK) return fail("cannot fetch the release manifest from " + url + ": " + curl_text(code, detail));
  curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  if (fetched.status != 200)
    return fail("the release manifest at " + url + " answered with status " + std::to_string(fetched.status));
  return std::move(fetched.body);
}

struct Manifest {
  ReleaseVersion version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<AvailableUpdate> package;  // for this platform, when offered
};

// Turns the manifest body into a Manifest, or says what is wrong in words that check() puts after
// the address. A missing entry for the platform is no error and leaves package empty; an entry
// that is present but malformed fails, even if the version is not newer.
Result<Manifest> read_manifest(std::string_view body, const std::string& platform) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fail("it is not a JSON object");
  Manifest m;
  auto version = json.find("version");
  if (version == json.end() || !version->is_string()) return fail("\"version\" is missing or not a text");
  m.version_text = version->get<std::string>();
  auto parsed = parse_release_version(m.version_text);
  if (!parsed) return fail("\"version\" " + m.version_text + " is not a semantic version");
  m.version = *parsed;
  if (auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
    if (!notes->is_string()) return fail("\"notes\" is not a text");
    m.notes = notes->get<std::string>();
  }
  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) return fail("\"platforms\" is missing or not an object");
  auto entry = platforms->find(platform);
  if (entry == platforms->end()) return m;
  if (!entry->is_object()) return fail("the entry of " + platform + " is not an object");
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string() || !is_https_url(url->get_ref<const std::string&>()))
    return fail("the package address of " + platform + " is missing or not an https address");
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string())
    return fail("the signature of " + platform + " is missing or not a text");
  auto signature_text = base64_decode(trim_white_space(signature->get_ref<const std::string&>()));
  if (!signature_text) return fail("the signature of " + platform + " is not Base64");
  // Parsed for its errors alone, so a malformed signature shows up during the check and not after
  // a download.
  if (auto sig = parse_minisign_signature(*signature_text); !sig)
    return fail("the signature of " + platform + ": " + sig.error().message);
  // The signature is stored decoded, because download_and_install parses it directly, without
  // another Base64 step.
  m.package = AvailableUpdate{m.version_text, m.notes, url->get<std::string>(), std::move(*signature_text)};
  return m;
}

// ---- The signed release --------------------------------------------------

// A package's trusted comment names the release it is, in one form:
// "version:<semantic version> platform:<platform>". Being signed, it is what
// an install trusts; the manifest's version and platform are not signed.
struct SignedRelease {
  std::string version_text;
  ReleaseVersion version;
  std::string platform;
};

// Example: "version:1.5.0 platform:linux-x86_64" yields "1.5.0" and "linux-x86_64". The text up to
// the first " platform:" must parse as a version, and the rest may hold no space, so an extra word
// after the platform is refused.
std::optional<SignedRelease> read_signed_release(std::string_view comment) {
  constexpr std::string_view kVersion = "version:", kPlatform = " platform:";
  if (!comment.starts_with(kVersion)) return std::nullopt;
  comment.remove_prefix(kVersion.size());
  const std::size_t at = comment.find(kPlatform);
  if (at == std::string_view::npos) return std::nullopt;
  SignedRelease release;
  release.version_text = std::string(comment.substr(0, at));
  auto version = parse_release_version(release.version_text);
  if (!version) return std::nullopt;
  release.version = std::move(*version);
  release.platform = std::string(comment.substr(at + kPlatform.size()));
  if (release.platform.empty()) return std::nullopt;
  for (unsigned char c : release.platform)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  return release;
}

// Only the release that was offered, built for this platform and newer than
// the running one, is installed: an authentic signature alone would let
// whoever answers for the manifest hand out an older release with a known
// hole, or another platform's program, under any version.
Result<void> accept_signed_release(std::string_view comment, const std::string& offered, const std::string& platform,
                                   const ReleaseVersion& current, const std::string& current_text) {
  // The comment must already have passed MinisignVerifier::verify; nothing here checks who wrote
  // it.
  auto release = read_signed_release(comment);
  if (!release)
    return fail("the package's signed comment \"" + std::string(comment) +
                "\" does not read \"version:<semantic version> platform:<platform>\"");
  if (release->platform != platform)
    return fail("the package is signed for " + release->platform + ", not for " + platform);
  auto offered_version = parse_release_version(offered);
  if (!offered_version) return fail("the offered version " + offered + " is not a semantic version");
  // Compares precedence, not text: an offered "v1.5.0+7" matches a signed "1.5.0".
  if (release->version != *offered_version)
    return fail("the package is signed as version " + release->version_text + ", not as the offered " + offered);
  if (release->version <= current)
    return fail("the package's version " + release->version_text + " is not newer than the running " + current_text);
  return {};
}

// ---- The download --------------------------------------------------------

// A new file beside the executable, removed again unless it was moved in place.
struct StagedFile {
  fs::path path;
  int fd = -1;
  // An fd of -1 means closed or never opened, and an empty path means moved or never created.
  // download_and_install updates both as it goes, so a return at any point cleans up what remains.
  ~StagedFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Result<void> write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// What download_and_install shares with its write callback during one transfer. The pointers are
// borrowed, so their targets must live until curl_easy_perform returns. bad_status and write_error
// keep the cause of an abort that libcurl itself reports just as a write error.
struct Download {
  CURL* curl = nullptr;
  int fd = -1;
  MinisignVerifier* verifier = nullptr;
  const UpdateProgress* progress = nullptr;
  bool started = false;
  long bad_status = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::optional<std::string> write_error;
};

size_t on_package_bytes(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t n = size * count;
  // The status is known once the first body bytes arrive, so it is read here, before an error page
  // could be written as if it were the package.
  if (!d->started) {
    d->started = true;
    long status = 0;
    curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      d->bad_status = status;
      return 0;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      d->total = static_cast<std::uint64_t>(length);
  }
  if (auto w = write_all(d->fd, data, n); !w) {
    d->write_error = w.error().message;
    return 0;
  }
  // Hashed after the write has succeeded, so the digest covers the same bytes in the same order as
  // the file.
  d->verifier->update(std::string_view(data, n));
  d->received += n;
  if (*d->progress) (*d->progress)(d->received, d->total);
  return n;
}

// Makes a rename inside the folder durable: syncing the file alone does not guarantee that its new
// name survives a crash.
Result<void> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return fail(errno_text(err));
  return {};
}

// This process's arguments, as the kernel keeps them.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> args;
  std::string all = text.str();
  std::size_t at = 0;
  // Arguments end with a zero byte, so "a\0\0b\0" gives "a", "" and "b"; the last terminator adds
  // no empty argument. An unreadable file gives an empty list, which restart() handles.
  while (at < all.size()) {
    auto end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

}  // namespace

// A pubkey or endpoints member of the wrong type is passed over, and Updater::build then reports
// it as not configured. The endpoints stay JSON values, so build can quote a bad one in its
// message.
Result<UpdaterSettings> updater_settings_from(const PluginSettings& plugins) {
  auto it = plugins.find("updater");
  if (it == plugins.end() || !it->second.is_object()) return fail("no updater settings in this build");
  UpdaterSettings settings;
  if (auto pubkey = it->second.find("pubkey"); pubkey != it->second.end() && pubkey->is_string())
    settings.pubkey = pubkey->get<std::string>();
  if (auto endpoints = it->second.find("endpoints"); endpoints != it->second.end() && endpoints->is_array())
    settings.endpoints.assign(endpoints->begin(), endpoints->end());
  return settings;
}

Result<Updater> Updater::build(const UpdaterSettings& settings, UpdaterEnvironment environment) {
  if (CURLcode code = curl_ready(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  Updater updater;
  const std::string_view pubkey = trim_white_space(settings.pubkey);
  if (pubkey.empty()) return fail("no public key is configured");
  auto key_text = base64_decode(pubkey);
  if (!key_text) return fail("the public key is not Base64");
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  updater.key_ = *key;
  if (settings.endpoints.empty()) return fail("no update endpoint is configured");
  for (const auto& endpoint : settings.endpoints) {
    if (!endpoint.is_string() || !is_https_url(endpoint.get_ref<const std::string&>()))
      return fail("the update endpoint " + endpoint.dump() + " is not an https address");
    updater.endpoints_.push_back(endpoint.get<std::string>());
  }
  auto current = parse_release_version(environment.current_version);
  if (!current) return fail("the running version " + environment.current_version + " is not a semantic version");
  updater.current_ = *current;
  if (environment.executable.empty()) return fail("the running program's file is unknown");
  updater.environment_ = std::move(environment);
  return updater;
}

// The first endpoint with a valid manifest decides, even when it offers nothing newer or has no
// package for this platform; later ones are asked only after a failed fetch or an invalid
// manifest. An empty optional means that nothing newer is offered.
Result<std::optional<AvailableUpdate>> Updater::check() const {
  std::string last_error;
  for (const std::string& url : endpoints_) {
    auto body = fetch_manifest(url, environment_);
    if (!body) {
      last_error = body.error().message;
      log::warn(log::kLib, "update endpoint failed", {{"url", url}, {"error", last_error}});
      continue;
    }
    auto manifest = read_manifest(*body, environment_.platform);
    if (!manifest) {
      last_error = "the release manifest at " + url + " is not valid: " + manifest.error().message;
      log::warn(log::kLib, "update endpoint failed", {{"url", url}, {"error", last_error}});
      continue;
    }
    if (manifest->version <= current_) return std::optional<AvailableUpdate>();
    if (!manifest->package)
      return fail("release " + manifest->version_text + " has no package for " + environment_.platform);
    return std::optional<AvailableUpdate>(std::move(*manifest->package));
  }
  // Reached only when every endpoint failed; build() guarantees at least one, so last_error is
  // set.
  return fail(last_error);
}

Result<void> Updater::download_and_install(const AvailableUpdate& update, const UpdateProgress& progress) const {
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  if (!is_https_url(update.url)) return fail("the package address is not an https address");

  const fs::path& target = environment_.executable;
  struct stat target_stat {};
  if (::stat(target.c_str(), &target_stat) != 0)
    return fail("cannot read " + target.string() + ": " + errno_text(errno));

  // The new file lives in the executable's own folder so that the final
  // rename is atomic; it stays private and not executable until it checks.
  StagedFile staged;
  // For /opt/a/desk the pattern is /opt/a/.desk.update-XXXXXX; mkostemp replaces the X's in place
  // and creates the file with mode 0600.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  staged.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (staged.fd < 0) return fail("cannot write beside " + target.string() + ": " + errno_text(errno));
  staged.path = pattern;

  CurlHandle handle;
  if (handle.curl == nullptr) return fail("cannot initialise the HTTP client");
  char detail[CURL_ERROR_SIZE] = {0};
  MinisignVerifier verifier;
  Download d;
  d.curl = handle.curl;
  d.fd = staged.fd;
  d.verifier = &verifier;
  d.progress = &progress;
  set_common_options(handle.curl, update.url, environment_, detail);
  curl_easy_setopt(handle.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle.curl, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, on_package_bytes);
  curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &d);
  const CURLcode code = curl_easy_perform(handle.curl);
  // The causes noted by the callback come before the result code, which would say no more than
  // that writing failed.
  if (d.bad_status != 0) return fail("Download request failed with status: " + std::to_string(d.bad_status));
  if (d.write_error) return fail("cannot write the package: " + *d.write_error);
  if (code != CURLE_OK) return fail("the package download failed: " + curl_text(code, detail));
  if (!d.started) {
    // An empty body never reaches the write callback.
    long status = 0;
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return fail("Download request failed with status: " + std::to_string(status));
  }

  // The order matters: the trusted comment means nothing until verify has tied it to the release
  // key, so accept_signed_release must follow. Until both pass, the file is neither executable nor
  // in place.
  if (auto checked = verifier.verify(*signature, key_); !checked) return std::unexpected(checked.error());
  if (auto accepted = accept_signed_release(signature->trusted_comment, update.version, environment_.platform, current_,
                                            environment_.current_version);
      !accepted)
    return std::unexpected(accepted.error());

  // The mask keeps the permission bits and drops the file type, set-user-ID, set-group-ID and
  // sticky bits: 0104755 becomes 0755.
  if (::fchmod(staged.fd, target_stat.st_mode & 0777) != 0)
    return fail("cannot set the permissions of the new program: " + errno_text(errno));
  // Flushed before the rename; otherwise a crash could leave the program's name on a file whose
  // data never reached the disk.
  if (::fsync(staged.fd) != 0) return fail("cannot write the package: " + errno_text(errno));
  const int fd = staged.fd;
  // Cleared before close, whatever close returns, so the destructor cannot close a number that
  // another thread may have been given since.
  staged.fd = -1;
  if (::close(fd) != 0) return fail("cannot write the package: " + errno_text(errno));
  if (::rename(staged.path.c_str(), target.c_str()) != 0)
    return fail("cannot replace " + target.string() + ": " + errno_text(errno));
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  staged.path.clear();
  if (auto synced = sync_folder(target.parent_path()); !synced)
    log::warn(log::kLib, "the program's folder could not be synced", {{"error", synced.error().message}});
  log::info(log::kLib, "update installed", {{"version", update.version}, {"bytes", d.received}});
  return {};
}

Result<void> Updater::restart() const {
  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.push_back(environment_.executable.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The new program must not inherit this one's connections and files, nor
  // the signal mask of the thread that happens to start it.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t all, old;
  sigemptyset(&all);
  // Despite its name, `all` is an empty set here, so the new program starts with no signal
  // blocked; execve passes the calling thread's mask on.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  // execve discards unwritten stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  ::execve(environment_.executable.c_str(), argv.data(), environ);
  // execve returns only on failure. errno is saved before another call can change it, and the
  // thread gets its old mask back because this program keeps running.
  const int err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return fail("cannot start " + environment_.executable.string() + ": " + errno_text(err));
}

}  // namespace brovask
