/*
 * Supports tests that run a bus session against a NATS server and watch it from outside. A test
 * adds streams through Publisher, builds a BusWorld, points its state at the server and starts a
 * BusSupervisor on that state. Facts go in as envelope text from the JSON builders, and the
 * sequence returned for each can be compared with the watermarks in the tenant cache. The session
 * advances independently of the test, so progress is found by polling the database, the host's
 * events or captured log lines.
 */
#pragma once
// An application state for the bus session: real cache files in a temporary
// folder, a headless host recording what is emitted, the default topology,
// and, with a server, the configuration that reaches it and a publishing
// client with the core and tenant streams.
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "caches/cache_meta.h"
#include "config/topology.h"
#include "model/projection_store.h"
#include "shell/headless_host.h"
#include "state/app_state.h"
#include "support/nats_server.h"
#include "views/snapshot_emit.h"

namespace brovask::test {

inline std::filesystem::path make_bus_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bd-bus-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so the string returned below is the name of
  // the folder it created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Waits (without a time limit of its own: ctest's timeout ends a hung test)
// until `done` holds.
inline void wait_for(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class BusWorld {
 public:
  // Setup failures throw, since a constructor cannot use gtest's ASSERT macros. The folder is made
  // first because every later path is built on it.
  BusWorld() : dir_(make_bus_temp_dir()), host(std::make_shared<HeadlessHost>()) {
    auto shared = cache_open_migrate(dir_ / "desk-cache.sqlite3");
    if (!shared) throw std::runtime_error(shared.error().text());
    // The tenant's file path is derived from the shared file's path, so both calls must be given
    // the same one.
    auto tenant = cache_open_migrate(tenant_cache_path(dir_ / "desk-cache.sqlite3", "tenant-alpha"));
    if (!tenant) throw std::runtime_error(tenant.error().text());
    tenant_db = *tenant;
    state = std::make_shared<AppState>();
    state->app_handle = host;
    *state->shared_db.lock() = *shared;
    *state->tenant_db.lock() = tenant_db;
    *state->projection.lock() = std::make_shared<ProjectionStore>(projection_new());
    state->shared_cache_path = dir_ / "desk-cache.sqlite3";
    auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
    if (!topology) throw std::runtime_error(topology.error().text());
    state->topology = std::move(*topology);
    install_snapshot_emitters(*state);
  }
  // The state and the extra handle are released before their files are deleted. A supervisor
  // shares the state, so a test declares it after the world, which ends it first. The error code
  // keeps a failed removal from throwing out of a destructor.
  ~BusWorld() {
    state.reset();
    tenant_db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Reads under "projection lock".
  template <class F>
  auto model(F&& f) {
    // The lock is held for the whole of `f`, and the plain auto return type yields a copy, so no
    // reference to the model leaves with the result.
    auto proj = state->projection.lock();
    return f(**proj);
  }
  // Goes through the state's handle and not the member below, so it follows the database that the
  // session is using even after a test swaps it.
  std::uint64_t stored_core_seq() { return parse_watermark(cache_meta_get(*state->tenant_db.lock()->get(), "core_highest_seq")); }
  std::uint64_t stored_tenant_seq() {
    return parse_watermark(cache_meta_get(*state->tenant_db.lock()->get(), "tenant_highest_seq"));
  }
  // The details of every bus://status event so far ("" for none).
  std::vector<std::string> status_details() {
    std::vector<std::string> out;
    for (const auto& e : host->events_named("bus://status")) out.push_back(e.payload.value("detail", ""));
    return out;
  }
  bool saw_status_detail(const std::string& detail) {
    for (const auto& d : status_details())
      if (d == detail) return true;
    return false;
  }

  // Public so that tests can put files of their own beside the caches.
  std::filesystem::path dir_;
  std::shared_ptr<HeadlessHost> host;
  // The same database that the state holds, kept for running SQL directly. A test that replaces
  // one must replace the other.
  std::shared_ptr<Database> tenant_db;
  AppStateHandle state;
};

// A publishing client of the server with the core stream (and, when asked,
// the tenant-alpha stream).
class Publisher {
 public:
  explicit Publisher(const NatsServer& server) {
    natsOptions* opts = server.client_options();
    // -1 removes the limit on reconnect attempts, so with a 50 ms pause the client survives a
    // server restart of any length.
    natsOptions_SetMaxReconnect(opts, -1);
    natsOptions_SetReconnectWait(opts, 50);
    natsStatus s = natsConnection_Connect(&nc_, opts);
    // Freed before the status is looked at, so a failed connection does not leak the options.
    natsOptions_Destroy(opts);
    if (s != NATS_OK) throw std::runtime_error("publisher cannot connect");
    if (natsConnection_JetStream(&js_, nc_, nullptr) != NATS_OK) throw std::runtime_error("no JetStream context");
  }
  ~Publisher() {
    // The context was made from the connection, so it goes first.
    jsCtx_Destroy(js_);
    natsConnection_Destroy(nc_);
  }
  void add_stream(const std::string& name, const std::string& subject) { add_file_stream(js_, name, subject); }
  void delete_stream(const std::string& name) { js_DeleteStream(js_, name.c_str(), nullptr, nullptr); }
  void purge(const std::string& name) {
    if (js_PurgeStream(js_, name.c_str(), nullptr, nullptr) != NATS_OK) throw std::runtime_error("purge failed");
  }
  // Waits for the server's acknowledgement, so on return the message is stored and has its
  // sequence. No message id is passed in the options, so publishing the same payload twice stores
  // two messages with different sequences.
  std::uint64_t publish(const std::string& subject, const std::string& payload) {
    jsPubAck* ack = nullptr;
    jsErrCode jerr;
    natsStatus s = js_Publish(&ack, js_, subject.c_str(), payload.data(), static_cast<int>(payload.size()), nullptr, &jerr);
    if (s != NATS_OK) throw std::runtime_error("publish failed");
    // Copied out because the acknowledgement is freed on the next line.
    std::uint64_t seq = ack->Sequence;
    jsPubAck_Destroy(ack);
    return seq;
  }
  // The highest stream sequence that a consumer of the stream has sent out.
  std::uint64_t delivered_by_consumers(const std::string& stream) {
    jsConsumerInfoList* list = nullptr;
    std::uint64_t highest = 0;
    // A failed lookup reads as 0, the same as nothing delivered, so a caller that polls simply
    // tries again.
    if (js_Consumers(&list, js_, stream.c_str(), nullptr, nullptr) != NATS_OK) return 0;
    for (int i = 0; i < list->Count; ++i) highest = std::max(highest, list->List[i]->Delivered.Stream);
    jsConsumerInfoList_Destroy(list);
    return highest;
  }
  // Deletes the consumers of the stream (the session's ordered consumers).
  int delete_consumers(const std::string& stream) {
    jsConsumerNamesList* names = nullptr;
    // A failed lookup counts as none deleted, and below only confirmed deletions are counted; the
    // result tells a caller whether there was a consumer to remove.
    if (js_ConsumerNames(&names, js_, stream.c_str(), nullptr, nullptr) != NATS_OK) return 0;
    int deleted = 0;
    for (int i = 0; i < names->Count; ++i)
      if (js_DeleteConsumer(js_, stream.c_str(), names->List[i], nullptr, nullptr) == NATS_OK) ++deleted;
    jsConsumerNamesList_Destroy(names);
    return deleted;
  }
  natsConnection* connection() const { return nc_; }
  jsCtx* jetstream() const { return js_; }
  void wait_connected() {
    wait_for([&] { return natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED; });
  }

 private:
  natsConnection* nc_ = nullptr;
  jsCtx* js_ = nullptr;
};

// Only fills in the configuration and connects nothing; the tests call it before they create the
// supervisor.
inline void configure_bus(AppState& state, const NatsServer& server) {
  state.config.nats_url = server.url();
  state.config.nats_user = server.user();
  state.config.nats_password = server.password();
  state.config.nats_ca_file = server.ca_file();
}

// A fact's envelope text.
inline std::string fact(const std::string& type, std::uint32_t version, const std::string& data,
                        const std::string& id, const std::string& extra = "") {
  // The arguments are joined in without escaping. `data` must be a complete JSON value, and
  // `extra` must be empty or begin with a comma, such as ,"correlationId":"x".
  return R"({"id":")" + id + R"(","type":")" + type + R"(","version":)" + std::to_string(version) +
         R"(,"occurredAt":"2026-01-02T03:04:05Z","source":"warehouse-service")" + extra +
         R"(,"tags":[],"data":)" + data + "}";
}

inline std::string uuid_n(int n) {
  char buf[40];
  // Zero-padding to twelve digits gives 36 characters, which fit the buffer with their terminator:
  // 11 ends in 000000000011. The same number yields the same id everywhere, so tests can name an
  // entity by its number.
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
  return buf;
}

inline std::string category_created(int n) {
  // The offset keeps fact ids apart from entity ids: category 5 is uuid_n(5) and its fact
  // uuid_n(1000005). The builders below use 2000000 and 3000000, so their ids do not meet while
  // the numbers stay under a million.
  return fact("warehouse.category.created", 1,
              R"({"categoryId":")" + uuid_n(n) + R"(","name":"Category )" + std::to_string(n) + R"("})", uuid_n(1000000 + n));
}

inline constexpr const char* kTenantStream = "BROVASK_T_TENANT_ALPHA";
inline constexpr const char* kTenantSubjects = "brovask.t.tenant-alpha.events.>";

inline std::string order_created(int n) {
  return fact("orders.order.created", 7,
              R"({"orderId":")" + uuid_n(n) + R"(","customerEmail":"c)" + std::to_string(n) +
                  R"(@example.com","amount":"12.50","currency":"EUR"})",
              uuid_n(2000000 + n));
}

inline std::string tenant_provisioned(const std::string& tenant, int id) {
  return fact("iam.tenant.provisioned", 1,
              R"({"tenantId":")" + tenant + R"(","stream":"BROVASK_T_X","database":"db"})", uuid_n(3000000 + id));
}

// True when some captured line holds `text`.
inline bool has_line(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

inline std::size_t count_lines(const std::vector<std::string>& lines, std::string_view text) {
  std::size_t n = 0;
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// Waits until `sessions` sessions have gone live (the capture must take INFO).
inline void wait_live(const log::Capture& logs, std::size_t sessions) {
  // Counts over everything captured so far, so after a reconnect a test asks for 2, not 1. It
  // depends on the session's exact log wording; if that changes, this wait never ends.
  wait_for([&] { return count_lines(logs.lines(), "live: tenant delivery established") >= sessions; });
}

// Counts BEGIN and COMMIT statements run on a connection.
struct TransactionCounter {
  // Atomic because the callback runs on whichever thread executes the statement, while a test
  // reads the counts from its own.
  std::atomic<int> begins{0};
  std::atomic<int> commits{0};
  void attach(Database& db) {
    // SQLite keeps the bare pointer to this counter, so the counter must outlive the connection's
    // use. A connection has one trace callback, and attaching another replaces this one.
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &TransactionCounter::trace, this);
  }
  static int trace(unsigned, void* self, void* stmt, void*) {
    auto* c = static_cast<TransactionCounter*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql == nullptr) return 0;
    std::string_view s(sql);
    // The whole text has to match, so a form such as BEGIN IMMEDIATE is not counted.
    if (s == "BEGIN") ++c->begins;
    if (s == "COMMIT") ++c->commits;
    return 0;
  }
};

}  // namespace brovask::test
