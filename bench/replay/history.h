#pragma once
// The firm's history for the replay benchmarks: mixed facts of the
// catalogue, stock, orders and deals, people and reports, made in cycles of
// twenty, what the model must hold once all were projected, and publishing
// them to a local nats-server (orders and deals on the tenant's stream, the
// rest on the core stream).
#include <nats/nats.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/topology.h"
#include "support/nats_server.h"

namespace brovask::bench {

inline constexpr std::string_view kTenant = "tenant-alpha";

// Ends the run with an exception; the server and the temporary folder go
// with the stack.
[[noreturn]] void die(const std::string& what);
// Dies with `what` and the status text unless the status is NATS_OK.
void check_nats(natsStatus s, const char* what);
std::string num(std::size_t n);
inline constexpr std::size_t kDefaultFacts = 200'000;
// The number of facts: the first argument, else BROVASK_REPLAY_FACTS, else
// kDefaultFacts; dies on anything but a positive whole number.
std::size_t fact_count(int argc, char** argv);

// One message to publish.
struct Fact {
  std::string subject;
  std::string payload;
};

// What the model must hold once every fact was projected.
struct Expected {
  std::unordered_set<std::string> products, orders, deals, users, categories, fabrics, firms, models, movements,
      report_sales, discount_codes;
  std::int64_t stock = 0;  // the sum of every product's quantity
  std::size_t completed_orders = 0;
};

struct History {
  std::vector<Fact> core, tenant;
  Expected expected;
};

// `count` facts, each on its topic's subject for the tenant.
History make_history(std::size_t count, const BusTopology& topology);

// Dies unless the fact passes the checks a received message goes through.
void check_valid(const Fact& f);

// A temporary folder, removed with what it holds.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bd-bench-replay-XXXXXX").string();
    if (!mkdtemp(pattern.data())) die("cannot make a temporary folder");
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// A client connection with its JetStream context.
struct Connection {
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;
  explicit Connection(const test::NatsServer& server, jsOptions* js_options = nullptr) {
    natsOptions* opts = server.client_options();
    natsStatus s = natsConnection_Connect(&nc, opts);
    natsOptions_Destroy(opts);
    check_nats(s, "connect");
    check_nats(natsConnection_JetStream(&js, nc, js_options), "JetStream context");
  }
  ~Connection() {
    jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

void add_stream(jsCtx* js, const std::string& name, const std::vector<std::string>& subjects);
std::uint64_t stream_messages(jsCtx* js, const std::string& name);
// Publishes every fact asynchronously and waits for all acknowledgements.
void publish_all(const test::NatsServer& server, const std::vector<Fact>& facts);
// Makes the core and the tenant stream and publishes the history to them.
void publish_history(const test::NatsServer& server, const BusTopology& topology, const History& history);

}  // namespace brovask::bench
