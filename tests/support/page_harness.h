#pragma once
// The web interface's pages in the real program: brovask-desk --automation
// in its own window under Xvfb, driven through WebKitWebDriver, against a real
// nats-server (the core stream and the tenant-alpha stream) and the identity
// stand-in. One harness serves one test suite (support/page_suite.h):
//
//   class StartPage : public test::PageSuite<StartPage> {};
//
//   TEST_F(StartPage, ...) {
//     page().sign_in("ana", "1234");
//     page().publish(test::Fact{"warehouse.category.created", 1, {...}});
//     EXPECT_TRUE(page().window().wait_until("document.getElementById('stat-events')..."));
//   }
//
// Register such a suite with bd_test(... WHOLE) so that its tests run in one
// process and share the harness.
//
// Facts travel as the firm's stand-in writes them (source and first tag
// "firm-service", the tenant's tag), with the caller's correlation id, the
// headers made from the envelope, on the topic's subject of
// config/events.json (its tenant subject for a tenant-scoped topic). Every
// fact is checked against the schema registry before it is sent; a refused
// fact throws.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/identity_standin.h"
#include "support/nats_server.h"
#include "support/web_driver.h"
#include "support/xvfb.h"

namespace brovask::test {

// One fact to publish; a line of a fact file (tools/firm-standin/fact_file.h).
struct Fact {
  std::string topic;
  std::uint32_t version = 0;
  nlohmann::json data;
  std::optional<std::string> tenant;  // the tenant of a tenant-scoped topic; none: "tenant-alpha"
  std::optional<std::string> source;  // the envelope's source; none: "firm-service"
};

// The facts of a fact file; throws std::runtime_error with the reader's text.
std::vector<Fact> load_facts(const std::filesystem::path& file);

// The first refusal of `fact`: an unknown topic, a version without a
// schema, data that its schema refuses, or a topic that the bus topology
// does not declare. Empty when the fact may be sent.
std::string fact_refusal(const Fact& fact);

// The facts that every page test starts with: the firm stand-in's seed
// followed by tests/support/page_facts.jsonl.
std::vector<Fact> page_facts();

// One message read back from a stream.
struct StreamMessage {
  std::uint64_t sequence = 0;
  std::string subject;
  std::vector<std::pair<std::string, std::string>> headers;  // each value of each name
  nlohmann::json envelope;                                    // the whole body; null when it is no JSON
  nlohmann::json data;                                        // the envelope's `data`
  // The first value of header `name` (exact case); empty when absent.
  std::string header(const std::string& name) const;
};

struct PageHarnessOptions {
  // Identity service users; empty: kAdmin alone.
  std::vector<testing::StandinUser> users;
  // Published before the program starts; default: page_facts().
  std::optional<std::vector<Fact>> facts;
  // The first administrator is still to be set up.
  bool needs_setup = false;
  // The page opened once the program runs; empty: none.
  std::string start_url = "app://localhost/index.html";
  // Variables set for the program over the harness's own (BROVASK_LOG, ...).
  std::map<std::string, std::string> env;
  // The bus server's settings (its payload limit, ...).
  NatsServerOptions bus;
};

class PageHarness {
 public:
  // An administrator of every resource with PIN "1234".
  static testing::StandinUser admin_user();

  explicit PageHarness(PageHarnessOptions options = {});
  ~PageHarness();
  PageHarness(const PageHarness&) = delete;
  PageHarness& operator=(const PageHarness&) = delete;

  WebDriver& window() { return *driver_; }
  NatsServer& bus() { return bus_; }
  testing::IdentityStandin& identity() { return identity_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Opens the start page afresh and waits until its document has loaded.
  void reload();

  // Signs in through the bridge (`auth_sign_in`) and reopens the start page
  // so that it starts signed in. Answers the backend's answer: the AuthState,
  // or {"error": text}.
  nlohmann::json sign_in(const std::string& username, const std::string& pin);
  // Signs out through the bridge and reopens the start page.
  void sign_out();
  // A bridge call from the page: the answer, or {"error": text}.
  nlohmann::json invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

  // Publishes a fact and answers its stream sequence. An empty correlation
  // id gets a fresh one; the one used is written to `*correlation_out`.
  std::uint64_t publish(const Fact& fact, const std::string& correlation_id = {},
                        std::string* correlation_out = nullptr);
  void publish_all(std::span<const Fact> facts);

  // The messages of `stream` after sequence `after`, oldest first.
  std::vector<StreamMessage> read_stream(const std::string& stream, std::uint64_t after = 0);
  // The last sequence of `stream` (0 for an empty one).
  std::uint64_t last_sequence(const std::string& stream);

  static constexpr const char* kCoreStream = "BROVASK_EVENTS";
  static constexpr const char* kTenantStream = "BROVASK_T_TENANT_ALPHA";
  static constexpr const char* kTenant = "tenant-alpha";

 private:
  struct Bus;

  std::filesystem::path dir_;
  Xvfb xvfb_;
  NatsServer bus_;
  testing::IdentityStandin identity_;
  std::unique_ptr<Bus> client_;
  std::unique_ptr<WebDriver> driver_;
  std::string start_url_;
};

}  // namespace brovask::test
