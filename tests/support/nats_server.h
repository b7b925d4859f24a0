#pragma once
// A real nats-server for one test, on 127.0.0.1, with JetStream, TLS and a
// user with a password.
//
//   #include "support/nats_server.h"
//
//   TEST(Bus, Publishes) {
//     brovask::test::NatsServer server;               // started, ready for clients
//     natsOptions* opts = server.client_options();    // url, user, password, CA: caller frees
//     ...
//     server.stop();                                  // clients see the bus go away
//     server.start();                                 // same port, same JetStream store
//   }
//
// Link the test with bd_test_support (see tests/support/CMakeLists.txt) and give
// it LABEL nats.
//
// - Each fixture has its own temporary folder with the JetStream store, the
//   configuration and the server's log; it is removed when the fixture goes.
// - The TLS certificate (for 127.0.0.1 and localhost) is signed by a CA made
//   once per test process; `ca_file()` is that CA, for the client's trust.
// - The first start lets the server pick a free port; later starts reuse it,
//   so that a client's reconnect finds the server again.
// - `max_payload` defaults to 16 MiB; NatsServerOptions::kServerDefaultPayload
//   (0) leaves it out of the configuration, so the server's own 1 MiB holds.
// - Failing to start throws std::runtime_error with the tail of the server's log.
#include <nats/nats.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace brovask::test {

struct NatsServerOptions {
  static constexpr std::int64_t kServerDefaultPayload = 0;
  std::int64_t max_payload = 16 * 1024 * 1024;
  // Empty: a random name / password is made for the fixture.
  std::string user;
  std::string password;
  // Further lines for the server's tls block, e.g. "curve_preferences: [CurveP521]".
  std::string tls_extra;
  bool start = true;  // false: the test calls start() itself
};

class NatsServer {
 public:
  explicit NatsServer(NatsServerOptions options = {});
  ~NatsServer();
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;

  // Starts the server and waits until it takes clients. No-op when running.
  void start();
  // Shuts the server down cleanly (its store is flushed and kept). No-op when stopped.
  void stop();
  void restart() { stop(); start(); }
  bool running() const { return pid_ > 0; }

  // "tls://127.0.0.1:<port>"; valid after the first start.
  std::string url() const;
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // PEM file of the CA that signed the server's certificate.
  std::string ca_file() const;
  const std::filesystem::path& store_dir() const { return store_dir_; }
  const std::filesystem::path& log_file() const { return log_file_; }
  std::int64_t max_payload() const { return max_payload_; }

  // Fresh libnats options for this server: url, user and password, TLS with
  // ca_file() as the trust, no reconnect wait beyond libnats defaults.
  // The caller owns the result (natsOptions_Destroy). Throws on a libnats error.
  natsOptions* client_options() const;

 private:
  void write_config() const;
  void wait_ready(std::uintmax_t log_offset);

  std::int64_t max_payload_;
  std::string tls_extra_;
  std::string user_;
  std::string password_;
  std::filesystem::path dir_;
  std::filesystem::path store_dir_;
  std::filesystem::path config_file_;
  std::filesystem::path log_file_;
  int port_ = -1;
  pid_t pid_ = -1;
};

// Adds a stream kept in files with the one subject filter `subject` and a
// largest message of max_msg_size bytes (-1: no limit of its own); throws
// std::runtime_error when JetStream refuses it.
void add_file_stream(jsCtx* js, const std::string& name, const std::string& subject, std::int32_t max_msg_size = -1);

}  // namespace brovask::test
