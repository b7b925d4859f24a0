/*
 * Plays the update server for tests over HTTPS on a loopback port, and makes the certificates,
 * signing keys and manifests that go with it. Tests set the manifest and add packages, then hand
 * out url() and ca_file(); the request handlers run on server threads and share that state under
 * mutex_. A held package stops before its first byte: the test calls wait_for_held_request(), does
 * its checks and then calls release_packages(). requests() returns the requested paths in the
 * order the handlers recorded them.
 */
#include "update_standin.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/base64.h"
#include "support/child_process.h"
#include "updater/updater.h"

namespace brovask::testing {
namespace {

namespace fs = std::filesystem;

// The largest piece a provider writes per call; the server calls again with the new offset until
// the body is complete. A package of 40000 bytes goes out as 16384, 16384 and 7232.
constexpr std::size_t kPiece = 16 * 1024;

fs::path make_temp_dir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A non-zero exit status becomes an exception that carries the tool's output, so no later step
// works with missing files.
void run_tool(const std::vector<std::string>& argv, const fs::path& home) {
  auto r = test::run_child(argv, {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.out + r.err);
}

// The CA and the server certificate (127.0.0.1), made once per test process.
struct Certificates {
  fs::path dir, ca_cert, server_cert, server_key;
  Certificates() {
    dir = make_temp_dir("brovask-update-ca-");
    ca_cert = dir / "ca.pem";
    server_cert = dir / "server.pem";
    server_key = dir / "server.key";
    const fs::path ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
    write_file(ext,
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1\n");
    // The CA comes first because its key and certificate sign the server's request in the third
    // step.
    run_tool(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", ca_key.string(), "-out", ca_cert.string(), "-days", "7", "-subj", "/CN=brovask update test CA"},
        dir);
    run_tool({"/usr/bin/openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", server_key.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"},
             dir);
    run_tool({"/usr/bin/openssl", "x509", "-req", "-in", csr.string(), "-CA", ca_cert.string(), "-CAkey",
              ca_key.string(), "-CAcreateserial", "-out", server_cert.string(), "-days", "7", "-extfile", ext.string()},
             dir);
  }
  ~Certificates() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Certificates& certificates() {
  static Certificates certs;
  return certs;
}

}  // namespace

std::string release_comment(const std::string& version, std::string_view platform) {
  return "version:" + version + " platform:" + std::string(platform);
}

// -W leaves the secret key without a password, so that neither this call nor sign() stops to ask
// for one. -f replaces keys already in `dir`.
MinisignKeys MinisignKeys::generate(const fs::path& dir) {
  fs::create_directories(dir);
  MinisignKeys keys;
  keys.dir = dir;
  run_tool({"/usr/bin/minisign", "-G", "-f", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()},
           dir);
  keys.public_key_file = read_file(dir / "key.pub");
  return keys;
}

std::string MinisignKeys::pubkey_setting() const { return base64_encode(public_key_file); }

// Works through two fixed file names in `dir`, which each call overwrites, so calls on the same
// keys must not overlap. The result is the whole signature file, not only its signature line.
std::string MinisignKeys::sign(const std::string& bytes, const std::string& trusted_comment, bool legacy) const {
  const fs::path file = dir / "to-sign", sig = dir / "to-sign.minisig";
  write_file(file, bytes);
  std::vector<std::string> argv = {
      "/usr/bin/minisign", "-S", "-s",           (dir / "key.sec").string(), "-m", file.string(), "-x",
      sig.string(),        "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  run_tool(argv, dir);
  return read_file(sig);
}

// Lists a single platform, kUpdatePlatform. The signature file is encoded as a whole, the same
// treatment pubkey_setting() gives the public key file.
nlohmann::json manifest_json(const std::string& version, const nlohmann::json& notes, const std::string& package_url,
                             const std::string& signature_file) {
  return {{"version", version},
          {"notes", notes},
          {"pub_date", "2026-12-21T12:00:00Z"},
          {"platforms",
           {{std::string(kUpdatePlatform), {{"url", package_url}, {"signature", base64_encode(signature_file)}}}}}};
}

UpdateStandin::UpdateStandin() {
  const Certificates& certs = certificates();
  server_ = std::make_unique<httplib::SSLServer>(certs.server_cert.c_str(), certs.server_key.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the update stand-in cannot load its certificate");

  server_->Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(mutex_);
    // Recorded before the answer is built; the package handler does the same, so a request that
    // ends in 404 is listed too.
    requests_.push_back(req.path);
    res.status = manifest_status_;
    res.set_content(manifest_, "application/json");
  });
  server_->Get(R"(/pkg/([A-Za-z0-9._-]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock guard(mutex_);
    requests_.push_back(req.path);
    auto it = packages_.find(req.matches[1]);
    if (it == packages_.end()) {
      res.status = 404;
      res.set_content("no such package", "text/plain");
      return;
    }
    // The providers run after this handler has returned, so they share ownership of their own copy
    // of the bytes. A later add_package() under the same name does not change a transfer in
    // progress.
    auto bytes = std::make_shared<const std::string>(it->second.bytes);
    const PackageOptions options = it->second.options;
    guard.unlock();

    // Waits, once per response, until the test lets held packages go.
    auto hold = [this, held = options.held, waited = std::make_shared<bool>(false)] {
      // `waited` is a shared pointer because the flag must be kept between provider calls and
      // across copies of the lambda. Only the first call for a response can block.
      if (!held || *waited) return;
      *waited = true;
      std::unique_lock lock(mutex_);
      held_requested_ = true;
      changed_.notify_all();
      // The wait gives up mutex_, so other requests and the test's own calls go on meanwhile.
      // released_ is never set back to false, so packages requested after the release pass
      // straight through.
      changed_.wait(lock, [this] { return released_; });
    };
    res.status = 200;
    if (options.content_length) {
      res.set_content_provider(bytes->size(), "application/octet-stream",
                               [bytes, hold](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Called in the provider rather than in the handler, so that the
                                 // hold falls in the body of the response.
                                 hold();
                                 sink.write(bytes->data() + offset, std::min(length, kPiece));
                                 return true;
                               });
    } else {
      res.set_chunked_content_provider("application/octet-stream",
                                       [bytes, hold](size_t offset, httplib::DataSink& sink) {
                                         hold();
                                         // Without a content length, only done() tells the server
                                         // that the body is complete. An empty package gets here
                                         // on the first call, since offset 0 is not below size 0.
                                         if (offset >= bytes->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         sink.write(bytes->data() + offset, std::min(bytes->size() - offset, kPiece));
                                         return true;
                                       });
    }
  });

  // Binding here, before the thread starts, makes port_ known to url() and lets a failure throw
  // from the constructor while there is no thread to join.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the update stand-in cannot bind a port");
  // The constructor returns only once the server runs, so a test can connect at once and the
  // destructor's stop() meets a running server.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

UpdateStandin::~UpdateStandin() {
  // Must come before stop() and join(): a provider still waiting in hold() would otherwise keep
  // its server thread, and so the join, from finishing.
  release_packages();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string UpdateStandin::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

fs::path UpdateStandin::ca_file() { return certificates().ca_cert; }

void UpdateStandin::set_manifest(const nlohmann::json& manifest, int status) {
  set_manifest_text(manifest.dump(), status);
}

void UpdateStandin::set_manifest_text(std::string body, int status) {
  std::lock_guard guard(mutex_);
  manifest_ = std::move(body);
  manifest_status_ = status;
}

void UpdateStandin::add_package(const std::string& name, std::string bytes, PackageOptions options) {
  std::lock_guard guard(mutex_);
  // A package added under an existing name replaces the earlier bytes and options.
  packages_[name] = Package{std::move(bytes), options};
}

// Blocks without a time limit until a held package is requested. held_requested_ stays true
// afterwards, so later calls return at once and do not wait for a second request.
void UpdateStandin::wait_for_held_request() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return held_requested_; });
}

void UpdateStandin::release_packages() {
  std::lock_guard guard(mutex_);
  released_ = true;
  changed_.notify_all();
}

std::vector<std::string> UpdateStandin::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

// The socket is bound to learn a free port but never listens, and it is closed before the return.
// A connection to the URL is therefore refused as long as no other process takes that port.
std::string closed_https_url() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);
  return "https://127.0.0.1:" + std::to_string(port) + "/latest.json";
}

}  // namespace brovask::testing
