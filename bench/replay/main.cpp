// Cold start from an empty cache: 200,000 mixed facts of the firm (catalogue,
// stock, orders and deals, people, reports) are published to a local
// nats-server, orders and deals on the tenant's stream, the rest on the core
// stream. The bus supervisor then starts on empty cache files and is timed
// until the session declares the model hydrated (connect, stream checks,
// tenant attach, replay of both streams with projection and cache writes).
// Against it, a bare ordered consumer on its own connection receives the same
// messages from both streams and does nothing with them.
//
// The two take turns, twice each (bare, cold start, bare, cold start), and
// each side's faster run counts: a run is only ever slowed by what else the
// machine does. Each cold start runs in a process of its own on cache files
// of its own, as the console starts (this program again, with
// --cold-start: its figures come back on standard output).
//
// Prints "<name> <value> <unit>":
//   bare_consumer_facts_per_s <n> 1/s
//   replay_facts_per_s <n> 1/s
//   replay_ratio <replay rate / bare consumer rate> x
//   bare_consumer_cpu_us_per_fact <n> us    the CPU time of the run's process
//   replay_cpu_us_per_fact <n> us           (every thread, not nats-server's)
//                                           over the faster run, per fact
//                                           (a cold start's until hydration)
//
// The number of facts is the first argument, else BROVASK_REPLAY_FACTS, else
// 200,000. Every fact must be projected: the run fails when the session
// skipped or lost one, or the model and cache do not hold what was published.
#include <nats/nats.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "history.h"
#include "base/log.h"
#include "bus/event_queue.h"
#include "bus/ordered_consumer.h"
#include "bus/session.h"
#include "bus/tenant_attach.h"
#include "caches/cache_file.h"
#include "caches/cache_meta.h"
#include "config/topology.h"
#include "envelope/envelope_decode.h"
#include "envelope/schema_registry.h"
#include "envelope/upcast.h"
#include "model/projection_store.h"
#include "state/app_state.h"
#include "state/host.h"
#include "support/nats_server.h"
#include "views/snapshot_emit.h"

namespace {

using namespace brovask;
using namespace brovask::bench;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kReceiveIdle = std::chrono::seconds(30);

// ---- the bare consumer ----------------------------------------------------------

// Receives every message of the stream with the session's ordered consumer
// and only counts them. Returns how many came.
std::size_t receive_stream(const Connection& conn, const std::string& stream, const std::vector<std::string>& filters) {
  auto queue = std::make_shared<EventQueue>();
  auto consumer = OrderedConsumer::open(conn.nc, conn.js, stream, filters, 0, queue);
  if (!consumer) die(consumer.error().message);
  std::size_t received = 0;
  while (true) {
    auto event = queue->wait_until(Clock::now() + kReceiveIdle);
    if (!event) die("the bare consumer stalled on " + stream + " after " + num(received) + " messages");
    auto taken = (*consumer)->take(*event);
    if (!taken) die("the bare consumer failed: " + taken.error().message);
    if (!*taken) continue;
    ++received;
    if ((*taken)->pending == 0) return received;
  }
}

// Seconds from connecting until the last message of both streams came in,
// tenant stream first as the session reads them.
double time_bare_consumer(const test::NatsServer& server, const History& h, const StreamDecl& core_stream) {
  const auto start = Clock::now();
  Connection conn(server);
  const std::size_t tenant =
      h.tenant.empty() ? 0 : receive_stream(conn, tenant_stream_name(kTenant), {tenant_filter_subject(kTenant)});
  const std::size_t core = h.core.empty() ? 0 : receive_stream(conn, core_stream.name, core_stream.subjects);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (tenant != h.tenant.size() || core != h.core.size())
    die("the bare consumer received " + num(tenant) + " + " + num(core) + " messages of " + num(h.tenant.size()) +
        " + " + num(h.core.size()));
  return seconds;
}

// ---- the session ------------------------------------------------------------------

// A window that drops every event (the emitters have written them by then)
// and remembers when the model was declared hydrated.
class BenchHost final : public Host {
 public:
  Result<void> emit_text(std::string_view name, std::string) override {
    std::lock_guard g(mutex_);
    if (name == "bus://hydrated" && !hydrated_) {
      hydrated_ = Clock::now();
      changed_.notify_all();
    }
    return {};
  }
  void post_to_main(std::function<void()> task) override { task(); }
  Result<void> open_asset_folder(const std::filesystem::path&) override { return {}; }
  std::string asset_url(const std::filesystem::path& path) const override { return "asset://localhost" + path.string(); }
  Result<std::filesystem::path> app_data_dir() const override { return fail("no data folder in the benchmark"); }
  void focus_main_window() override {}
  Result<void> notify(std::string_view, std::string_view) override { return {}; }
  Result<void> open_url(std::string_view) override { return {}; }
  Result<void> open_path(const std::filesystem::path&) override { return {}; }

  // The moment of the first bus://hydrated; none when `limit` passed first.
  std::optional<Clock::time_point> wait_hydrated(std::chrono::seconds limit) {
    std::unique_lock g(mutex_);
    changed_.wait_for(g, limit, [&] { return hydrated_.has_value(); });
    return hydrated_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> hydrated_;
};

template <class Set>
void expect_size(const char* what, std::size_t have, const Set& want) {
  if (have != want.size()) die(std::string(what) + ": the model holds " + num(have) + ", expected " + num(want.size()));
}

// The model after the replay against what was published.
void check_model(const ProjectionStore& s, const History& h) {
  const Expected& e = h.expected;
  const std::size_t published = h.core.size() + h.tenant.size();
  if (s.applied_events != published)
    die("applied events " + num(s.applied_events) + " of " + num(published) + " published");
  if (s.core_seq != h.core.size() || s.tenant_seq != h.tenant.size())
    die("watermarks " + num(s.core_seq) + "/" + num(s.tenant_seq) + " after " + num(h.core.size()) + "/" +
        num(h.tenant.size()) + " messages");
  expect_size("products", s.products.size(), e.products);
  expect_size("orders", s.orders.size(), e.orders);
  expect_size("deals", s.deals.size(), e.deals);
  expect_size("users", s.users.size(), e.users);
  expect_size("categories", s.categories.size(), e.categories);
  expect_size("fabrics", s.fabrics.size(), e.fabrics);
  expect_size("firms", s.firms.size(), e.firms);
  expect_size("models", s.models.size(), e.models);
  expect_size("stock movements", s.movements.size(), e.movements);
  expect_size("sales reports", s.report_sales.size(), e.report_sales);
  expect_size("discount codes", s.discount_codes.size(), e.discount_codes);
  std::int64_t stock = 0;
  for (const auto& [id, p] : s.products) stock += p.qty;
  if (stock != e.stock) die("stock on hand " + std::to_string(stock) + ", expected " + std::to_string(e.stock));
  std::size_t completed = 0;
  for (const auto& [id, o] : s.orders) completed += o.status == OrderStatus::Completed;
  if (completed != e.completed_orders)
    die("completed orders " + num(completed) + ", expected " + num(e.completed_orders));
}

// The number after "replay drained: " summed over the session's log lines;
// every warning or error line ends the run.
std::size_t projected_in_log(const std::vector<std::string>& lines) {
  constexpr std::string_view kDrained = "replay drained: ";
  std::size_t projected = 0;
  for (const std::string& line : lines) {
    if (line.find(" WARN ") != std::string::npos || line.find(" ERROR ") != std::string::npos)
      die("the session logged: " + line);
    const auto at = line.find(kDrained);
    if (at == std::string::npos) continue;
    std::size_t n = 0;
    const char* from = line.data() + at + kDrained.size();
    std::from_chars(from, line.data() + line.size(), n);
    projected += n;
  }
  return projected;
}

// Where the session finds the server: the benchmark's, named to a cold
// start's process in its environment.
struct BusAddress {
  std::string url;
  std::string user;
  std::string password;
  std::string ca_file;
};
constexpr const char* kAddressVariables[] = {"BROVASK_BENCH_NATS_URL", "BROVASK_BENCH_NATS_USER",
                                             "BROVASK_BENCH_NATS_PASSWORD", "BROVASK_BENCH_NATS_CA_FILE"};

// User and system time of every thread of this process so far.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// A run's seconds and its process's CPU seconds.
struct Timed {
  double seconds = 0;
  double cpu_seconds = 0;
};

// From starting the supervisor on empty cache files in `dir` (made here)
// until the session declared the model hydrated: the seconds and the CPU
// seconds of every thread. The facts of `count` to check the model and the
// cache against are built only afterwards, so that the start meets a heap
// as fresh as the console's.
Timed time_cold_start(const BusAddress& server, std::size_t count, const BusTopology& topology,
                      const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path shared_path = dir / "desk-cache.sqlite3";
  auto shared = cache_open_migrate(shared_path);
  if (!shared) die(shared.error().text());
  auto tenant_db = cache_open_migrate(tenant_cache_path(shared_path, kTenant));
  if (!tenant_db) die(tenant_db.error().text());
  auto host = std::make_shared<BenchHost>();
  auto state = std::make_shared<AppState>();
  state->app_handle = host;
  *state->shared_db.lock() = *shared;
  *state->tenant_db.lock() = *tenant_db;
  *state->projection.lock() = std::make_shared<ProjectionStore>(projection_new());
  *state->active_tenant_id.lock() = std::string(kTenant);
  state->shared_cache_path = shared_path;
  state->topology = topology;
  state->config.nats_url = server.url;
  state->config.nats_user = server.user;
  state->config.nats_password = server.password;
  state->config.nats_ca_file = server.ca_file;
  install_snapshot_emitters(*state);

  Timed timed;
  std::size_t projected = 0;
  {
    log::Capture logs("info");
    const double cpu_before = process_cpu_seconds();
    const auto start = Clock::now();
    {
      BusSupervisor supervisor(state);
      std::optional<Clock::time_point> hydrated;
      while (!(hydrated = host->wait_hydrated(std::chrono::seconds(1)))) {
        // A session that ended is tried again for ever; report its end instead.
        for (const std::string& line : logs.lines())
          if (line.find(" ERROR ") != std::string::npos) die("the session failed: " + line);
        if (Clock::now() - start > std::chrono::minutes(10)) die("the session did not hydrate within ten minutes");
      }
      timed.cpu_seconds = process_cpu_seconds() - cpu_before;
      timed.seconds = std::chrono::duration<double>(*hydrated - start).count();
    }
    projected = projected_in_log(logs.lines());
  }
  const History h = make_history(count, topology);
  const std::size_t published = h.core.size() + h.tenant.size();
  if (projected != published) die("the replay projected " + num(projected) + " of " + num(published) + " facts");
  {
    auto proj = state->projection.lock();
    check_model(**proj, h);
  }
  Database& cache = **tenant_db;
  const std::uint64_t core = parse_watermark(cache_meta_get(cache, meta_key::kCoreHighestSeq));
  const std::uint64_t tenant = parse_watermark(cache_meta_get(cache, meta_key::kTenantHighestSeq));
  if (core != h.core.size() || tenant != h.tenant.size())
    die("the cache stored watermarks " + num(core) + "/" + num(tenant));
  return timed;
}


// A run in this process.
template <class Run>
Timed timed_here(Run&& timed_run) {
  const double cpu_before = process_cpu_seconds();
  const double seconds = timed_run();
  return {seconds, process_cpu_seconds() - cpu_before};
}

// The faster of a side's runs.
struct Best {
  Timed best;
  void add(const Timed& t) {
    if (best.seconds == 0 || t.seconds < best.seconds) best = t;
  }
};

// The cold start in a process of its own: this program with --cold-start
// `dir` `count`, the server's address in its environment.
Timed cold_start_process(const BusAddress& server, const std::filesystem::path& dir, std::size_t count) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string dir_text = dir.string();
  const std::string count_text = num(count);
  const std::string* values[] = {&server.url, &server.user, &server.password, &server.ca_file};
  for (std::size_t i = 0; i < std::size(values); ++i) setenv(kAddressVariables[i], values[i]->c_str(), 1);
  int out[2];
  if (pipe(out) != 0) die("cannot make a pipe");
  const pid_t child = fork();
  if (child < 0) die("cannot start the cold start's process");
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const char* args[] = {self.c_str(), "--cold-start", dir_text.c_str(), count_text.c_str(), nullptr};
    execv(self.c_str(), const_cast<char* const*>(args));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the cold start's process failed");
  Timed t;
  if (std::sscanf(text.c_str(), "cold_start %lf %lf", &t.seconds, &t.cpu_seconds) != 2 || t.seconds <= 0)
    die("the cold start's process printed no figures: " + text);
  return t;
}

// --cold-start `dir` `count`: one timed cold start over the history of
// `count` facts, printed as "cold_start <seconds> <cpu seconds>".
int cold_start_main(const std::filesystem::path& dir, std::size_t count, const BusTopology& topology) {
  BusAddress server;
  std::string* fields[] = {&server.url, &server.user, &server.password, &server.ca_file};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const char* value = std::getenv(kAddressVariables[i]);
    if (value == nullptr) die(std::string(kAddressVariables[i]) + " is not set");
    *fields[i] = value;
  }
  const Timed t = time_cold_start(server, count, topology, dir);
  std::printf("cold_start %.6f %.6f\n", t.seconds, t.cpu_seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Only the figures go to standard output.
    log::configure(log::Filter::from_setting("warn"), false);
    const bool cold_start = argc == 4 && std::string_view(argv[1]) == "--cold-start";
    // (--cold-start's count stands where a plain run's would, one further on.)
    const std::size_t count = cold_start ? fact_count(argc - 2, argv + 2) : fact_count(argc, argv);
    auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
    if (!topology) die(topology.error().text());
    if (cold_start) return cold_start_main(argv[2], count, *topology);
    const TempDir dir;
    auto core_stream = find_stream(*topology, kCoreStreamName);
    if (!core_stream || (*core_stream)->subjects.empty()) die("the topology declares no core stream subjects");
    const StreamDecl& core = **core_stream;

    const History history = make_history(count, *topology);
    for (const auto* facts : {&history.core, &history.tenant})
      for (const Fact& f : *facts) check_valid(f);

    test::NatsServer server;
    publish_history(server, *topology, history);

    const BusAddress address{server.url(), server.user(), server.password(), server.ca_file()};
    Best bare;
    Best replay;
    for (int turn = 1; turn <= 2; ++turn) {
      bare.add(timed_here([&] { return time_bare_consumer(server, history, core); }));
      replay.add(cold_start_process(address, dir.path / ("cold-" + num(turn)), count));
    }

    const double n = static_cast<double>(count);
    const double bare_rate = n / bare.best.seconds;
    const double replay_rate = n / replay.best.seconds;
    std::printf("bare_consumer_facts_per_s %.0f 1/s\n", bare_rate);
    std::printf("replay_facts_per_s %.0f 1/s\n", replay_rate);
    std::printf("replay_ratio %.3f x\n", replay_rate / bare_rate);
    std::printf("bare_consumer_cpu_us_per_fact %.1f us\n", 1e6 * bare.best.cpu_seconds / n);
    std::printf("replay_cpu_us_per_fact %.1f us\n", 1e6 * replay.best.cpu_seconds / n);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replay: %s\n", e.what());
    return 1;
  }
}
