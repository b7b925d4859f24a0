// Commands across bus outages and crashes: no command an operator issued is
// lost or doubled while the bus comes and goes. A local nats-server (the
// core stream with the server's default two-minute duplicate window), the
// identity stand-in and the real program under Xvfb, driven through
// WebKitWebDriver as the page calls it. 1,000 tenant and account
// administration commands are issued while the server is stopped and started
// three times, and the program is killed with SIGKILL twice while it drains
// its outbox and started again (signing in again each time). Once the outbox
// is empty the stream is read back.
//
// Prints "<name> <value> <unit>":
//   outage_commands_issued <n> 1   calls answered with a receipt
//   outage_facts_on_stream <n> 1   the commands' messages on the stream
//   outage_lost <n> 1              issued, and not on the stream
//   outage_doubled <n> 1           a message id twice, or one command under two ids
// and exits non-zero unless lost and doubled are 0. The number of commands is
// the first argument, else 1,000.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "history.h"
#include "bus/session.h"
#include "bus/tenant_attach.h"
#include "config/topology.h"
#include "support/identity_standin.h"
#include "support/nats_server.h"
#include "support/page_harness.h"
#include "support/web_driver.h"
#include "support/xvfb.h"

namespace {

using namespace brovask;
using namespace brovask::bench;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kDefaultCommands = 1000;
const std::string kProgram = std::string(BROVASK_BINARY_DIR) + "/brovask-desk";
const std::string kCommandSubjectPrefix = "brovask.events.iam.";

// The program under its driver, started on a cache folder that outlives it.
class Console {
 public:
  Console(const fs::path& dir, std::map<std::string, std::string> env) : dir_(dir), env_(std::move(env)) {}

  void start() {
    driver_ = std::make_unique<test::WebDriver>(
        test::WebDriverOptions{.binary = kProgram, .env = env_, .log_file = dir_ / ("program-" + num(++starts_) + ".log")});
    reload();
    const auto admin = test::PageHarness::admin_user();
    json state = invoke("auth_sign_in", {{"username", admin.username}, {"pin", admin.pin}});
    if (state.contains("error")) die("cannot sign in: " + state.dump());
    reload();
  }

  // SIGKILL to the program itself (found by its executable and its HOME),
  // then the driver goes.
  void kill_program() {
    const std::string home = "HOME=" + env_.at("HOME");
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(kProgram)) continue;
      std::ifstream in(entry.path() / "environ", std::ios::binary);
      std::ostringstream environ_text;
      environ_text << in.rdbuf();
      const std::string all = environ_text.str();
      bool ours = false;
      for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        if (all.substr(at, end - at) == home) ours = true;
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (ours) kill(std::stoi(name), SIGKILL);
    }
    driver_.reset();
  }

  void stop() { driver_.reset(); }

  json invoke(const std::string& command, const json& args = json::object()) {
    return driver_->run("window.__BROVASK_BRIDGE__.invoke(" + json(command).dump() + ", " + args.dump() +
                        ").then(done, (e) => done({error: String(e && e.message || e)}));");
  }

 private:
  void reload() {
    driver_->navigate("app://localhost/index.html");
    if (!driver_->wait_until("document.readyState === 'complete'")) die("the start page did not load:\n" + driver_->log());
  }

  fs::path dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<test::WebDriver> driver_;
  std::size_t starts_ = 0;
};

// Command n of the mix: tenant and account administration, each with a
// text that names it.
std::pair<std::string, json> command(std::size_t n) {
  const std::string user = "u-outage-" + num(n);
  switch (n % 6) {
    case 0: return {"tenant_create", {{"input", {{"name", "Outage " + num(n)}, {"type", "magazine"}}}}};
    case 1: return {"tenant_assign", {{"tenantId", "tenant-alpha"}, {"userId", user}, {"role", "operator"}}};
    case 2: return {"account_set_role", {{"userId", user}, {"role", "viewer"}}};
    case 3: return {"account_ban", {{"userId", user}, {"reason", "outage " + num(n)}}};
    case 4: return {"account_unban", {{"userId", user}}};
    default: return {"tenant_unassign", {{"tenantId", "tenant-alpha"}, {"userId", user}}};
  }
}

std::uint64_t queued(Console& console) {
  json s = console.invoke("snapshot");
  return s.value("queued", std::uint64_t{0});
}

struct StoredMessage {
  std::string msg_id;
  std::string correlation_id;
  std::string data;
};

// Every message on the core stream under the command subjects.
std::vector<StoredMessage> read_commands(const test::NatsServer& server, const std::string& stream) {
  Connection conn(server);
  std::vector<StoredMessage> out;
  const std::uint64_t last = stream_messages(conn.js, stream);
  for (std::uint64_t seq = 1; seq <= last; ++seq) {
    natsMsg* msg = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    if (js_GetMsg(&msg, conn.js, stream.c_str(), seq, nullptr, &jerr) != NATS_OK) continue;
    const std::string subject = natsMsg_GetSubject(msg);
    if (subject.starts_with(kCommandSubjectPrefix)) {
      StoredMessage m;
      const char* id = nullptr;
      if (natsMsgHeader_Get(msg, "Nats-Msg-Id", &id) == NATS_OK && id) m.msg_id = id;
      const json envelope = json::parse(std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)), nullptr, false);
      if (envelope.is_object()) {
        m.correlation_id = envelope.value("correlationId", "");
        m.data = envelope.contains("data") ? envelope["data"].dump() : "";
      }
      out.push_back(std::move(m));
    }
    natsMsg_Destroy(msg);
  }
  return out;
}

std::size_t command_count(int argc, char** argv) {
  if (argc < 2) return kDefaultCommands;
  std::size_t n = 0;
  const std::string_view v(argv[1]);
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 10) die("not a number of commands (10 or more): " + std::string(v));
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::size_t count = command_count(argc, argv);
    auto topology = load_topology(fs::path(BROVASK_SOURCE_DIR) / "config/events.json");
    if (!topology) die(topology.error().text());
    auto core = find_stream(*topology, kCoreStreamName);
    if (!core) die("the topology declares no core stream");
    const std::string core_name = (*core)->name;

    test::NatsServer server;
    {
      Connection admin(server);
      add_stream(admin.js, core_name, (*core)->subjects);
      add_stream(admin.js, tenant_stream_name(kTenant), {tenant_filter_subject(kTenant)});
    }
    testing::IdentityStandin identity;
    identity.add_user(test::PageHarness::admin_user());
    identity.set_tenants(json::array({{{"id", kTenant}, {"name", "Магазин София"}, {"type", "magazine"},
                                       {"status", "provisioned"}, {"role", "manager"}, {"switchable", true}}}));
    identity.set_active_tenant(std::string(kTenant));
    test::Xvfb xvfb;
    if (!xvfb.running()) die("cannot start Xvfb");
    const TempDir dir;
    fs::create_directories(dir.path / "home");
    Console console(dir.path, {{"NATS_URL", server.url()},
                               {"NATS_USER", server.user()},
                               {"NATS_PASSWORD", server.password()},
                               {"NATS_CA_FILE", server.ca_file()},
                               {"BUS_CONFIG", std::string(BROVASK_SOURCE_DIR) + "/config/events.json"},
                               {"AUTH_BASE_URL", identity.base_url()},
                               {"SQLITE_PATH", (dir.path / "cache" / "desk-cache.sqlite3").string()},
                               {"BROVASK_IMAGES_ROOT", ""},
                               {"BROVASK_ZELT_IMAGES_ROOT", ""},
                               {"BROVASK_LOG", "warn"},
                               {"NO_COLOR", "1"},
                               {"NO_AT_BRIDGE", "1"},
                               {"DISPLAY", xvfb.display()},
                               {"HOME", (dir.path / "home").string()},
                               {"XDG_DATA_HOME", (dir.path / "data").string()},
                               {"XDG_CACHE_HOME", (dir.path / "xdg-cache").string()},
                               {"XDG_CONFIG_HOME", (dir.path / "config").string()}});
    console.start();

    // The outages, by the number of commands issued: the server stops at
    // each first number and starts at the second; after the second and the
    // third start the program is killed while its outbox drains.
    struct Outage {
      std::size_t stop_at, start_at;
      bool kill_while_draining;
    };
    const Outage outages[] = {{count / 10, count * 2 / 10, false},
                              {count * 35 / 100, count * 45 / 100, true},
                              {count * 6 / 10, count * 7 / 10, true}};
    std::set<std::string> issued;  // message ids of the receipts
    std::size_t refused = 0;
    std::size_t kills = 0;
    for (std::size_t n = 0; n < count; ++n) {
      for (const Outage& o : outages) {
        if (n == o.stop_at) {
          server.stop();
          std::fprintf(stderr, "outage: server stopped after %zu commands\n", n);
        }
        if (n == o.start_at) {
          server.start();
          std::fprintf(stderr, "outage: server started after %zu commands\n", n);
          if (o.kill_while_draining) {
            // Killed once the drain has begun and before it has ended.
            const std::uint64_t waiting = queued(console);
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            std::uint64_t left = waiting;
            while ((left = queued(console)) == waiting && left > 0 && Clock::now() < deadline)
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            console.kill_program();
            ++kills;
            std::fprintf(stderr, "outage: killed with %llu of %llu commands left in the outbox\n",
                         static_cast<unsigned long long>(left), static_cast<unsigned long long>(waiting));
            console.start();
          }
        }
      }
      const auto [name, args] = command(n);
      json receipt = console.invoke(name, args);
      if (receipt.is_object() && receipt.contains("id") && receipt["id"].is_string()) {
        issued.insert(receipt["id"].get<std::string>());
      } else if (refused++ < 5) {
        std::fprintf(stderr, "outage: %s refused: %s\n", name.c_str(), receipt.dump().c_str());
      }
    }

    // Drained, then read back.
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (queued(console) > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    console.stop();
    const std::vector<StoredMessage> stored = read_commands(server, core_name);

    std::map<std::string, std::size_t> by_id, by_correlation, by_data;
    for (const auto& m : stored) {
      ++by_id[m.msg_id];
      if (!m.correlation_id.empty()) ++by_correlation[m.correlation_id];
      ++by_data[m.data];
    }
    std::size_t lost = 0, doubled = 0;
    for (const auto& id : issued)
      if (!by_id.contains(id)) ++lost;
    for (const auto* counts : {&by_id, &by_correlation, &by_data})
      for (const auto& [key, n] : *counts) doubled += n > 1 ? n - 1 : 0;

    std::printf("outage_commands_issued %zu 1\n", issued.size());
    std::printf("outage_facts_on_stream %zu 1\n", stored.size());
    std::printf("outage_lost %zu 1\n", lost);
    std::printf("outage_doubled %zu 1\n", doubled);
    std::fprintf(stderr, "outage: %zu refused calls, %zu kills\n", refused, kills);
    return lost == 0 && doubled == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "outage: %s\n", e.what());
    return 1;
  }
}
