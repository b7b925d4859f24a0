/*
 * Runs a real nats-server as a child process and prepares what clients need to reach it over TLS.
 * The openssl certificates are shared across the test process, while each fixture has its own
 * folder for configuration, log and store. A start writes the configuration, forks and execs the
 * server, then polls the log for readiness; the first start also learns the port from that log and
 * keeps it in `port_` for later configurations. `pid_` carries the state between calls: above zero
 * it is a child still to be reaped, -1 means there is none.
 */
#include "support/nats_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brovask::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and holds
// the real folder name afterwards.
fs::path make_temp_dir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

// A file that does not exist yet reads as empty text, which lets wait_ready poll for a log the
// server has still to create.
std::string read_file(const fs::path& path, std::uintmax_t from = 0) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(from));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string tail(const std::string& text, std::size_t n = 2000) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// Runs a program (looked up in PATH) with its output appended to `output`;
// throws when it cannot start or ends with a non-zero status.
void run_tool(const std::vector<std::string>& argv, const fs::path& output) {
  // The pointers borrow from `argv` and are collected before the fork, so the child has only
  // system calls left to make; execvp needs the closing null.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    // _exit skips the exit handlers and static destructors copied from the parent; the 127 reaches
    // the parent as a failed run.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // WEXITSTATUS means something only after a normal exit, so a tool ended by a signal is caught by
  // the first test.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed: " + tail(read_file(output)));
}

// The CA and the server certificate, made once per test process.
struct Certificates {
  fs::path dir;
  fs::path ca_cert, server_cert, server_key;

  Certificates() {
    dir = make_temp_dir("brovask-ca-");
    ca_cert = dir / "ca.pem";
    server_cert = dir / "server.pem";
    server_key = dir / "server.key";
    const fs::path ca_key = dir / "ca.key";
    const fs::path csr = dir / "server.csr";
    const fs::path ext = dir / "server.ext";
    const fs::path out = dir / "openssl.log";
    std::ofstream(ext) << "basicConstraints=critical,CA:FALSE\n"
                          "keyUsage=critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    run_tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
              "-nodes", "-keyout", ca_key.string(), "-out", ca_cert.string(), "-days", "7", "-subj",
              "/CN=brovask test CA"},
             out);
    run_tool({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
              "-nodes", "-keyout", server_key.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"},
             out);
    run_tool({"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca_cert.string(), "-CAkey",
              ca_key.string(), "-CAcreateserial", "-out", server_cert.string(), "-days", "7", "-extfile",
              ext.string()},
             out);
  }
  ~Certificates() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// If making the certificates throws, the static stays uninitialised and the next call tries again.
const Certificates& certificates() {
  static Certificates certs;  // thread-safe initialisation, removed at exit
  return certs;
}

std::string random_text(std::size_t n) {
  static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  // sizeof counts the terminating NUL: 57 characters give a size of 58, so the last valid index is
  // 56.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kAlphabet[pick(rd)];
  return s;
}

void check(natsStatus s, const char* what) {
  if (s != NATS_OK) throw std::runtime_error(std::string(what) + ": " + natsStatus_GetText(s));
}

}  // namespace

NatsServer::NatsServer(NatsServerOptions options)
    : max_payload_(options.max_payload),
      tls_extra_(options.tls_extra),
      user_(options.user.empty() ? "u" + random_text(8) : options.user),
      password_(options.password.empty() ? random_text(24) : options.password) {
  // Called for its side effect: the certificates are complete before this constructor ends, so
  // even a fixture with static lifetime is destroyed before their folder goes.
  certificates();
  dir_ = make_temp_dir("brovask-nats-");
  store_dir_ = dir_ / "jetstream";
  config_file_ = dir_ / "server.conf";
  log_file_ = dir_ / "server.log";
  if (options.start) start();
}

NatsServer::~NatsServer() {
  // The server must be gone before its folder is removed, and no exception may leave a destructor.
  try {
    stop();
  } catch (...) {
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string NatsServer::url() const { return "tls://127.0.0.1:" + std::to_string(port_); }

std::string NatsServer::ca_file() const { return certificates().ca_cert.string(); }

// Written anew at each start, because `port_` changes from -1 to the real port after the first
// one.
void NatsServer::write_config() const {
  const Certificates& c = certificates();
  std::ofstream conf(config_file_);
  conf << "server_name: brovask_test\n"
       << "host: \"127.0.0.1\"\n"
       << "port: " << port_ << "\n"  // -1 on the first start: a free port
       << "log_file: \"" << log_file_.string() << "\"\n";
  if (max_payload_ != NatsServerOptions::kServerDefaultPayload) conf << "max_payload: " << max_payload_ << "\n";
  conf << "authorization {\n  user: \"" << user_ << "\"\n  password: \"" << password_ << "\"\n}\n"
       << "tls {\n  cert_file: \"" << c.server_cert.string() << "\"\n  key_file: \"" << c.server_key.string()
       << "\"\n  timeout: 5\n"
       << tls_extra_ << "\n}\n"
       << "jetstream {\n  store_dir: \"" << store_dir_.string() << "\"\n"
       << "  max_memory_store: 268435456\n  max_file_store: 1073741824\n}\n";
  if (!conf) throw std::runtime_error("cannot write " + config_file_.string());
}

void NatsServer::start() {
  if (running()) return;
  write_config();
  std::error_code ec;
  // The log grows across restarts. If the earlier run left 4000 bytes, wait_ready reads from byte
  // 4000 and cannot take the old ready line for the new one.
  const std::uintmax_t offset = fs::exists(log_file_) ? fs::file_size(log_file_, ec) : 0;
  const std::string config = config_file_.string();
  const std::string log = log_file_.string();
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The kernel ties the parent-death signal to the thread that forked, so call start() from a
  // thread that outlives the need for the server.
  if (pid == 0) {
    // The server goes with the test process, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no signal; the changed parent id
    // reveals that case.
    if (getppid() != parent) _exit(1);
    // Output printed before the server opens its own log lands in the same file, and so in the
    // error text of wait_ready.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    execlp("nats-server", "nats-server", "-c", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Set before waiting, since wait_ready and stop() both work on `pid_`.
  pid_ = pid;
  try {
    wait_ready(offset);
  } catch (...) {
    stop();
    throw;
  }
}

void NatsServer::wait_ready(std::uintmax_t log_offset) {
  static constexpr std::string_view kListening = "Listening for client connections on ";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const std::string log = read_file(log_file_, log_offset);
    if (log.find("Server is ready") != std::string::npos) {
      if (port_ < 0) {
        auto at = log.find(kListening);
        if (at == std::string::npos) throw std::runtime_error("nats-server: no listen line\n" + tail(log));
        auto colon = log.find(':', at + kListening.size());
        port_ = std::stoi(log.substr(colon + 1));
      }
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped here, so its id must be forgotten: the stop() in start()'s handler
      // then does nothing instead of signalling a stale id.
      pid_ = -1;
      throw std::runtime_error("nats-server exited during start:\n" + tail(log));
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("nats-server did not become ready:\n" + tail(log));
    std::this_thread::sleep_for(10ms);
  }
}

void NatsServer::stop() {
  // This guard also keeps kill() from being called with -1, which would signal every process the
  // user may signal.
  if (!running()) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // Zero means still running; an error other than EINTR means there is no child left to wait
    // for.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // A blocking wait is fine after SIGKILL, and it reaps the child so that no zombie stays.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

void add_file_stream(jsCtx* js, const std::string& name, const std::string& subject, std::int32_t max_msg_size) {
  // The configuration only borrows the strings and the local array, which live until the
  // synchronous js_AddStream returns.
  jsStreamConfig cfg;
  jsStreamConfig_Init(&cfg);
  cfg.Name = name.c_str();
  cfg.MaxMsgSize = max_msg_size;
  const char* subjects[] = {subject.c_str()};
  cfg.Subjects = subjects;
  cfg.SubjectsLen = 1;
  cfg.Storage = js_FileStorage;
  jsStreamInfo* info = nullptr;
  if (js_AddStream(&info, js, &cfg, nullptr, nullptr) != NATS_OK) throw std::runtime_error("cannot add stream " + name);
  jsStreamInfo_Destroy(info);
}

natsOptions* NatsServer::client_options() const {
  natsOptions* opts = nullptr;
  check(natsOptions_Create(&opts), "natsOptions_Create");
  // Each failed check throws, so the half-built options are freed here; on success they pass to
  // the caller.
  try {
    check(natsOptions_SetURL(opts, url().c_str()), "natsOptions_SetURL");
    check(natsOptions_SetUserInfo(opts, user_.c_str(), password_.c_str()), "natsOptions_SetUserInfo");
    check(natsOptions_SetSecure(opts, true), "natsOptions_SetSecure");
    check(natsOptions_LoadCATrustedCertificates(opts, ca_file().c_str()), "natsOptions_LoadCATrustedCertificates");
  } catch (...) {
    natsOptions_Destroy(opts);
    throw;
  }
  return opts;
}

}  // namespace brovask::test
