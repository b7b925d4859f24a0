// Interrupted replays: the model after any interrupted start equals the
// model of a clean one. 200,000 mixed facts (the replay benchmark's history)
// are published to a local nats-server. The real program, under Xvfb, then
// replays them from an empty cache and is killed with SIGKILL at 20 points
// spread over the replay (by the watermarks its tenant cache holds), started
// again each time, and after the last start left to finish. Its `snapshot`
// answer (see comparable() for what is left out) is compared with
// the answer of a clean replay into another cache; when they differ, both are
// written to files for a diff. Then, in a private mount namespace, the program replays into a
// cache folder on a small tmpfs, is killed while that disk is full, and must
// start again and finish once the disk has room.
//
// Prints "<name> <value> <unit>":
//   replay_crash_points 20 1
//   replay_crash_equal <0|1> 1
//   replay_crash_disk_full_restart <0|1> 1    (absent when mount namespaces are not allowed)
// and exits non-zero on a difference or a failed restart. The number of facts
// is the first argument, else BROVASK_REPLAY_FACTS, else 200,000.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "history.h"
#include "base/log.h"
#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "caches/cache_meta.h"
#include "config/topology.h"
#include "support/child_process.h"
#include "support/identity_standin.h"
#include "support/nats_server.h"
#include "support/web_driver.h"
#include "support/xvfb.h"

namespace {

using namespace brovask;
using namespace brovask::bench;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kKillPoints = 20;
constexpr auto kStartLimit = std::chrono::minutes(15);
const std::string kProgram = std::string(BROVASK_BINARY_DIR) + "/brovask-desk";

struct Setup {
  const test::NatsServer& bus;
  const test::Xvfb& xvfb;
  std::size_t total = 0;  // facts on both streams
};

std::map<std::string, std::string> program_env(const Setup& s, const fs::path& dir, std::string_view log) {
  return {{"NATS_URL", s.bus.url()},
          {"NATS_USER", s.bus.user()},
          {"NATS_PASSWORD", s.bus.password()},
          {"NATS_CA_FILE", s.bus.ca_file()},
          {"BUS_CONFIG", std::string(BROVASK_SOURCE_DIR) + "/config/events.json"},
          {"AUTH_BASE_URL", testing::IdentityStandin::closed_base_url()},
          {"SQLITE_PATH", (dir / "cache" / "desk-cache.sqlite3").string()},
          {"BROVASK_IMAGES_ROOT", ""},
          {"BROVASK_ZELT_IMAGES_ROOT", ""},
          {"BROVASK_LOG", std::string(log)},
          {"NO_COLOR", "1"},
          {"NO_AT_BRIDGE", "1"},
          {"DISPLAY", s.xvfb.display()},
          {"HOME", (dir / "home").string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CACHE_HOME", (dir / "xdg-cache").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"XDG_RUNTIME_DIR", dir.string()}};
}

// The facts the tenant cache records as projected (both watermarks); 0
// while it cannot be read.
std::size_t stored_progress(const fs::path& dir) {
  const fs::path file = tenant_cache_path(dir / "cache" / "desk-cache.sqlite3", kTenant);
  std::error_code ec;
  if (!fs::exists(file, ec)) return 0;
  auto db = Database::open(file.string(), SQLITE_OPEN_READONLY);
  if (!db) return 0;
  return parse_watermark(cache_meta_get(**db, meta_key::kCoreHighestSeq)) +
         parse_watermark(cache_meta_get(**db, meta_key::kTenantHighestSeq));
}

// One start of the program without a driver; returns once the stored
// progress reached `until` (or the program ended), leaving it running.
void replay_until(test::RunningChild& app, const fs::path& dir, std::size_t until) {
  const auto deadline = Clock::now() + kStartLimit;
  while (stored_progress(dir) < until) {
    int status = 0;
    if (!app.running(&status)) die("the program ended with status " + num(static_cast<std::size_t>(status)) + ":\n" + app.output());
    if (Clock::now() > deadline) die("the replay stalled below " + num(until) + " facts");
    app.read_output(std::chrono::milliseconds(20));
  }
}

// A start of the program under WebKitWebDriver, left to finish the replay;
// answers its `snapshot` once the model is hydrated with every fact.
json finish_and_snapshot(const Setup& s, const fs::path& dir) {
  test::WebDriver driver({.binary = kProgram, .env = program_env(s, dir, "warn"), .log_file = dir / "program.log"});
  driver.navigate("app://localhost/index.html");
  if (!driver.wait_until("document.readyState === 'complete'")) die("the start page did not load:\n" + driver.log());
  const auto deadline = Clock::now() + kStartLimit;
  while (true) {
    json answer = driver.run("window.__BROVASK_BRIDGE__.invoke('snapshot').then(done, (e) => done({error: String(e)}));");
    if (answer.contains("error")) die("snapshot: " + answer.dump());
    if (answer.value("hydrated", false) && answer.value("projection", json::object()).value("appliedEvents", std::uint64_t{0}) >= s.total)
      return answer;
    if (Clock::now() > deadline) die("the program did not finish its replay:\n" + driver.log());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// A list of the answer as a set: its rows sorted by their text.
void as_set(json& list) {
  std::vector<std::string> rows;
  for (const auto& item : list) rows.push_back(item.dump());
  std::sort(rows.begin(), rows.end());
  list = json::array();
  for (const auto& text : rows) list.push_back(json::parse(text));
}

// The answer as it is compared. Left out: emitId and the collections'
// revision counters, which count this process's emissions and changes.
// Taken as sets: the recent feed, and the sales report, whose rows of equal
// amount keep the order in which they reached the model (a restart reads them
// from the cache in another order).
json comparable(json answer) {
  answer.erase("emitId");
  as_set(answer["recent"]);
  json& projection = answer["projection"];
  projection.erase("revisions");
  as_set(projection["reportSales"]);
  return answer;
}

std::string sha256_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// The crashed run: 20 kills spread over the replay, then a finished start.
json crashed_replay(const Setup& s, const fs::path& dir) {
  for (int point = 1; point <= kKillPoints; ++point) {
    const std::size_t at = s.total * static_cast<std::size_t>(point) / (kKillPoints + 1);
    test::RunningChild app({kProgram}, program_env(s, dir, "warn"), dir);
    replay_until(app, dir, at);
    app.kill_now();
    std::fprintf(stderr, "replay_crash: killed at %zu of %zu facts (stored %zu)\n", at, s.total, stored_progress(dir));
  }
  return finish_and_snapshot(s, dir);
}

// The disk-full start, in a child process with a mount namespace of its own:
// 0 when the program started again and finished, 1 when it did not, 2 when
// a private tmpfs cannot be mounted here.
int disk_full_restart(const Setup& s, const fs::path& dir) {
  fs::create_directories(dir / "cache");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    try {
      const std::string cache = (dir / "cache").string();
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", cache.c_str(), "tmpfs", 0, "size=4m") != 0)
        std::_Exit(2);
      {
        test::RunningChild app({kProgram}, program_env(s, dir, "warn"), dir);
        const auto deadline = Clock::now() + kStartLimit;
        bool full = false;
        int status = 0;
        while (app.running(&status) && Clock::now() < deadline) {
          struct statvfs fsinfo{};
          if (statvfs(cache.c_str(), &fsinfo) == 0 && fsinfo.f_bavail == 0) {
            full = true;
            break;
          }
          app.read_output(std::chrono::milliseconds(20));
        }
        if (full) app.read_output(std::chrono::milliseconds(1000));  // let it meet the full disk
        if (app.running(&status)) {
          app.kill_now();
          std::fprintf(stderr, "replay_crash: killed on a full disk (stored %zu of %zu)\n", stored_progress(dir), s.total);
        } else {
          std::fprintf(stderr, "replay_crash: on a full disk the program ended by itself with status %d:\n%s\n",
                       status, app.output().c_str());
        }
        if (!full) std::fprintf(stderr, "replay_crash: the disk never filled\n");
      }
      if (mount("tmpfs", cache.c_str(), "tmpfs", MS_REMOUNT, "size=2g") != 0) std::_Exit(2);
      test::RunningChild again({kProgram}, program_env(s, dir, "warn"), dir);
      replay_until(again, dir, s.total);
      again.kill_now();
      std::_Exit(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "replay_crash: after the full disk: %s\n", e.what());
      std::_Exit(1);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}


}  // namespace

int main(int argc, char** argv) {
  try {
    log::configure(log::Filter::from_setting("warn"), false);
    const std::size_t count = fact_count(argc, argv);
    auto topology = load_topology(fs::path(BROVASK_SOURCE_DIR) / "config/events.json");
    if (!topology) die(topology.error().text());
    const History history = make_history(count, *topology);

    test::NatsServer server;
    publish_history(server, *topology, history);
    test::Xvfb xvfb;
    if (!xvfb.running()) die("cannot start Xvfb");
    const Setup setup{server, xvfb, history.core.size() + history.tenant.size()};

    // One cache folder at a time: a replay of 200,000 facts takes room.
    json clean, crashed;
    {
      const TempDir dir;
      clean = comparable(finish_and_snapshot(setup, dir.path));
    }
    {
      const TempDir dir;
      crashed = comparable(crashed_replay(setup, dir.path));
    }
    const bool equal = sha256_hex(clean.dump()) == sha256_hex(crashed.dump());
    if (!equal) {
      // Kept for a diff: the temporary folders go, these stay.
      const fs::path out = fs::temp_directory_path() / ("replay_crash-" + std::to_string(getpid()));
      fs::create_directories(out);
      std::ofstream(out / "clean.json") << clean.dump(1) << "\n";
      std::ofstream(out / "crashed.json") << crashed.dump(1) << "\n";
      std::fprintf(stderr, "replay_crash: the answers differ; both are in %s\n", out.c_str());
    }

    std::printf("replay_crash_points %d 1\n", kKillPoints);
    std::printf("replay_crash_equal %d 1\n", equal ? 1 : 0);
    std::fflush(stdout);

    const TempDir full_dir;
    const int full = disk_full_restart(setup, full_dir.path);
    if (full == 2) {
      std::fprintf(stderr, "replay_crash: no private tmpfs here (unshare -m needs CAP_SYS_ADMIN); disk-full start skipped\n");
    } else {
      std::printf("replay_crash_disk_full_restart %d 1\n", full == 0 ? 1 : 0);
    }
    return equal && full != 1 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replay_crash: %s\n", e.what());
    return 1;
  }
}
