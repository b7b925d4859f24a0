// Projection speed into a tenant cache file: 200,000 mixed facts (orders,
// users, deals) projected in replay batches of 500, against a baseline that
// runs only the SQL the projection runs (same statements, same bindings, same
// batches) from statements prepared once. Baseline and projection run in
// turn, three rounds on fresh files, so that a load that comes and goes on
// the machine meets both alike. Each figure is the median over the rounds;
// a round's ratio compares the two runs of that round, the CPU ratio by the
// process's CPU time (the commits' waits for the disk left out).
//
// Two shapes of input. The main figures take the facts as a session does:
// in runs of 64 (the most the delivery thread hands over at once), each
// run's envelopes decoded from their JSON texts just before the run is
// projected, and the baseline's bound values of the same run computed just
// before its statements run, both by a second thread on another CPU (as the
// delivery thread decodes messages on the road); only the runs themselves
// are timed, so both sides start from input as warm as the session's. The
// whole-run figures build everything up front (200,000 envelopes, 200,000
// bound rows) and time the whole pass. Prints "<name> <value> <unit>":
//   baseline_facts_per_s <n> 1/s
//   project_facts_per_s <n> 1/s
//   project_ratio <projection rate / baseline rate> x
//   project_cpu_ratio <baseline CPU time / projection CPU time> x
//   baseline_whole_run_facts_per_s, project_whole_run_facts_per_s,
//   baseline_lean_facts_per_s <n> 1/s
//   project_lean_ratio <projection rate / lean baseline rate> x
//   project_lean_cpu_ratio <lean baseline CPU time / projection CPU time> x
// the last three against a lean baseline, the SQL in the shape the projection
// now writes a replay batch: each fact's row statement alone, the three
// counters once, before each COMMIT (what every COMMIT then holds); and
//   baseline_whole_run_facts_per_s, project_whole_run_facts_per_s,
//   project_whole_run_ratio, project_whole_run_cpu_ratio,
//   baseline_lean_whole_run_facts_per_s, project_lean_whole_run_ratio,
//   project_lean_whole_run_cpu_ratio: the same, input built up front
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "caches/cache_file.h"
#include "projection/project_event.h"
#include "views/view_json.h"

using namespace brovask;
using nlohmann::json;

namespace {

constexpr int kFacts = 200000;
constexpr int kBatch = 500;
// The most messages the delivery thread hands the session at once.
constexpr int kRun = 64;
constexpr int kRounds = 3;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "project: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

std::shared_ptr<Database> fresh_cache(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  auto db = cache_open_migrate(path);
  if (!db) die(db.error().text());
  return *db;
}

std::string num(int n) { return std::to_string(n); }

// The facts: per ten, five order facts, two user facts and three deals.
std::vector<EventEnvelope> make_facts() {
  std::vector<EventEnvelope> facts;
  facts.reserve(kFacts);
  const char* order_topics[] = {"orders.order.created", "orders.order.confirmed", "orders.payment.recorded",
                                "orders.order.completed", "inventory.stock.reserve"};
  const char* user_topics[] = {"iam.user.created", "iam.user.role.changed", "iam.user.banned", "iam.user.unbanned"};
  for (int i = 0; i < kFacts; ++i) {
    EventEnvelope e;
    e.id = "evt-" + num(i);
    e.version = 1;
    e.occurred_at = "2026-03-01T10:" + num(10 + i % 50) + ":00Z";
    e.source = "orders-service";
    const int slot = i % 10;
    if (slot < 5) {
      e.type = order_topics[(i / 10) % 5];
      e.data = {{"orderId", "order-" + num(i % 20000)}, {"customerEmail", "c" + num(i % 977) + "@example.com"},
                {"amount", "1" + num(i % 1000) + ".50"}, {"currency", "EUR"}, {"source", "shop"},
                {"customerName", "Customer " + num(i % 977)}, {"method", "card"}};
    } else if (slot < 7) {
      e.type = user_topics[(i / 10) % 4];
      e.data = {{"userId", "user-" + num(i % 2000)}, {"email", "u" + num(i % 2000) + "@example.com"},
                {"username", "u" + num(i % 2000)}, {"name", "User " + num(i)}, {"role", "seller"}};
    } else {
      e.type = "orders.deal.created";
      json lines = json::array();
      for (int l = 0; l < 3; ++l)
        lines.push_back({{"description", "Sofa module " + num(l)}, {"qty", 1 + l}, {"unitPrice", "300.00"},
                         {"discount", "0.00"}, {"lineTotal", num(300 * (1 + l)) + ".00"}, {"productId", "p" + num(l)}});
      e.data = {{"dealId", "deal-" + num(i)}, {"orderId", "order-" + num(i % 20000)},
                {"customerEmail", "c@example.com"},
                {"client", {{"name", "Client"}, {"address", "Sofia, Vitosha 1"}, {"gsm", "0888123456"}}},
                {"deposit", "100.00"}, {"subtotal", "1800.00"}, {"discountTotal", "0.00"}, {"total", "1800.00"},
                {"currency", "EUR"}, {"lines", std::move(lines)}};
    }
    facts.push_back(std::move(e));
  }
  return facts;
}

// A fact as it arrives: the envelope's texts and its data as JSON text.
struct FactText {
  std::string id, type, occurred_at, source, data;
};

std::vector<FactText> texts_of(const std::vector<EventEnvelope>& facts) {
  std::vector<FactText> texts;
  texts.reserve(facts.size());
  for (const EventEnvelope& e : facts) texts.push_back({e.id, e.type, e.occurred_at, e.source, e.data.dump()});
  return texts;
}

// The envelope decoded from its texts, its data parsed as the delivery
// thread parses a message's.
EventEnvelope envelope_of(const FactText& text) {
  EventEnvelope e;
  e.id = text.id;
  e.type = text.type;
  e.version = 1;
  e.occurred_at = text.occurred_at;
  e.source = text.source;
  e.data = must(parse_json(text.data), "parse_json");
  return e;
}

// What the projection wrote for one fact: the row after it and the counters.
struct WrittenFact {
  std::variant<OrderView, UserView, DealView> row;
  std::uint64_t core = 0, tenant = 0, applied = 0;
};

// Wall and CPU seconds of one run.
struct Took {
  double wall = 0, cpu = 0;
  Took& operator+=(const Took& other) {
    wall += other.wall;
    cpu += other.cpu;
    return *this;
  }
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class Stopwatch {
 public:
  Took took() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(), cpu_seconds() - cpu_};
  }

 private:
  std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
  double cpu_ = cpu_seconds();
};

// Projects fact `i` (BEGIN before the first of a batch of kBatch, COMMIT
// after its last); fills `written` when given.
void project_one(Database& db, ProjectionStore& store, const EventEnvelope& fact, int i,
                 std::vector<WrittenFact>* written) {
  if (i % kBatch == 0) must(db.exec("BEGIN"), "BEGIN");
  CacheSink sink(db);
  auto outcome = project_event(store, fact, 0, static_cast<std::uint64_t>(i) + 1, sink);
  if (!outcome) die("project_event: " + outcome.error().message);
  if (*outcome != ProjectionOutcome::Applied) die("a fact was not applied: " + fact.type);
  if (i % kBatch == kBatch - 1 || i == kFacts - 1) must(db.exec("COMMIT"), "COMMIT");
  if (written) {
    const json& d = fact.data;
    WrittenFact w{OrderView{}, store.core_seq, store.tenant_seq, store.applied_events};
    if (d.contains("dealId")) w.row = store.deals.at(d["dealId"].get<std::string>());
    else if (d.contains("userId")) w.row = store.users.at(d["userId"].get<std::string>());
    else w.row = store.orders.at(d["orderId"].get<std::string>());
    written->push_back(std::move(w));
  }
}

// Projects every fact, all built beforehand; fills `written` when given.
Took run_projection(Database& db, const std::vector<EventEnvelope>& facts, std::vector<WrittenFact>* written) {
  ProjectionStore store = projection_new();
  const Stopwatch watch;
  for (int i = 0; i < kFacts; ++i) project_one(db, store, facts[i], i, written);
  return watch.took();
}

// The CPUs the bench may use: the timed work runs on the first, and, as the
// client's delivery thread does on the road, another thread on the second
// builds each run's input and frees the run before (so the timed side reads
// input another core has just written, and its own caches keep what it
// works on). With one CPU only, that work runs in line.
struct Cpus {
  int timed = -1, delivery = -1;
};

Cpus pick_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  Cpus cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    if (cpus.timed < 0) cpus.timed = c;
    else if (cpus.delivery < 0) cpus.delivery = c;
  }
  return cpus;
}

const Cpus kCpus = pick_cpus();

void pin_to(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Runs `work` (untimed) on the delivery CPU and waits for it.
template <class F>
void on_delivery_core(F&& work) {
  if (kCpus.delivery < 0) {
    work();
    return;
  }
  std::thread t([&] {
    pin_to(kCpus.delivery);
    work();
  });
  t.join();
}

// Projects every fact as the session gets them: the envelopes of each run of
// kRun facts are decoded from their texts, untimed and on the delivery CPU,
// just before the run is projected, and freed there before the next run.
Took run_projection_warm(Database& db, const std::vector<FactText>& texts) {
  ProjectionStore store = projection_new();
  Took total;
  std::vector<EventEnvelope> run;
  for (int start = 0; start < kFacts; start += kRun) {
    const int end = std::min(start + kRun, kFacts);
    on_delivery_core([&] {
      run.clear();
      for (int i = start; i < end; ++i) run.push_back(envelope_of(texts[i]));
    });
    const Stopwatch watch;
    for (int i = start; i < end; ++i) project_one(db, store, run[i - start], i, nullptr);
    total += watch.took();
  }
  return total;
}

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// One fact's bound values, computed before its statements run.
struct Bound {
  std::variant<OrderView, UserView, DealView> row;
  std::string lines;
  std::string core, tenant, applied;
};

Bound bound_of(const WrittenFact& w) {
  Bound b{w.row, "", decimal(w.core), decimal(w.tenant), decimal(w.applied)};
  if (auto* deal = std::get_if<DealView>(&w.row)) {
    JsonWriter jw;
    deal_line_json(jw, deal->lines);
    b.lines = jw.take();
  }
  return b;
}

// The shape of a baseline's batch.
enum class Shape {
  PerFact,  // each fact in its savepoint with the three counters
  Lean,     // each fact's row statement alone, the counters before each COMMIT
};

// The same statements and bindings, from statements prepared once.
class Baseline {
 public:
  Baseline(Database& db, Shape shape) : db_(db), per_fact_(shape == Shape::PerFact) {}

  // Runs fact `i`'s statements (BEGIN before the first of a batch of
  // kBatch, COMMIT after its last; `count` facts in all).
  void run(const Bound& b, std::size_t i, std::size_t count) {
    const bool last = i % kBatch == kBatch - 1 || i + 1 == count;
    if (i % kBatch == 0) must(db_.exec("BEGIN"), "BEGIN");
    if (per_fact_) step(begin, "SAVEPOINT");
    if (auto* o = std::get_if<OrderView>(&b.row)) {
      must(orders.bind_all_in_place(o->order_id, o->customer_email, o->amount, o->currency, order_status_text(o->status),
                           o->created_at, o->updated_at, o->cancel_reason, o->source, o->discount_code, o->discount,
                           o->customer_name, o->customer_phone, o->payment_method, o->paid_amount, o->paid_at),
           "bind");
      step(orders, "orders");
    } else if (auto* u = std::get_if<UserView>(&b.row)) {
      must(users.bind_all_in_place(u->user_id, u->email, u->username, u->name, u->role, u->banned), "bind");
      step(users, "users");
    } else {
      const DealView& d = std::get<DealView>(b.row);
      must(deals.bind_all_in_place(d.deal_id, d.order_id, d.customer_email, d.client_name, d.client_address, d.client_gsm,
                          d.deposit, d.subtotal, d.discount_total, d.total, d.currency, b.lines),
           "bind");
      step(deals, "deals");
    }
    if (per_fact_) {
      counters(b);
      step(release, "RELEASE");
    } else if (last) {
      counters(b);
    }
    if (last) must(db_.exec("COMMIT"), "COMMIT");
  }

 private:
  void counters(const Bound& b) {
    must(meta[0].bind_all_in_place(b.core), "bind");
    step(meta[0], "meta");
    must(meta[1].bind_all_in_place(b.tenant), "bind");
    step(meta[1], "meta");
    must(meta[2].bind_all_in_place(b.applied), "bind");
    step(meta[2], "meta");
  }
  Statement prepare(const char* sql) { return must(db_.prepare(sql), sql); }
  static void step(Statement& st, const char* what) {
    must(st.run(), what);
    st.reset();
  }

  Database& db_;
  const bool per_fact_;
  Statement begin = prepare("SAVEPOINT apply");
  Statement release = prepare("RELEASE apply");
  Statement orders = prepare(
      "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at, "
      "cancel_reason, source, discount_code, discount, customer_name, customer_phone, payment_method, paid_amount, "
      "paid_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
      "ON CONFLICT(order_id) DO UPDATE SET customer_email = excluded.customer_email, amount = excluded.amount, "
      "currency = excluded.currency, status = excluded.status, created_at = excluded.created_at, "
      "updated_at = excluded.updated_at, cancel_reason = excluded.cancel_reason, source = excluded.source, "
      "discount_code = excluded.discount_code, discount = excluded.discount, customer_name = excluded.customer_name, "
      "customer_phone = excluded.customer_phone, payment_method = excluded.payment_method, "
      "paid_amount = excluded.paid_amount, paid_at = excluded.paid_at");
  Statement users = prepare(
      "INSERT INTO users (user_id, email, username, name, role, banned) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(user_id) DO UPDATE SET email = excluded.email, username = excluded.username, "
      "name = excluded.name, role = excluded.role, banned = excluded.banned");
  Statement deals = prepare(
      "INSERT INTO deals (deal_id, order_id, customer_email, client_name, client_address, client_gsm, deposit, "
      "subtotal, discount_total, total, currency, lines) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
      "ON CONFLICT(deal_id) DO UPDATE SET order_id = excluded.order_id, customer_email = excluded.customer_email, "
      "client_name = excluded.client_name, client_address = excluded.client_address, "
      "client_gsm = excluded.client_gsm, deposit = excluded.deposit, subtotal = excluded.subtotal, "
      "discount_total = excluded.discount_total, total = excluded.total, currency = excluded.currency, "
      "lines = excluded.lines");
  Statement meta[3] = {
      prepare("INSERT INTO meta (key, value) VALUES ('core_highest_seq', ?1) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
      prepare("INSERT INTO meta (key, value) VALUES ('tenant_highest_seq', ?1) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
      prepare("INSERT INTO meta (key, value) VALUES ('applied_events', ?1) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value")};
};

// Every fact's statements, with every bound value computed beforehand.
Took run_baseline(Database& db, const std::vector<WrittenFact>& written, Shape shape) {
  std::vector<Bound> bound;
  bound.reserve(written.size());
  for (const WrittenFact& w : written) bound.push_back(bound_of(w));
  Baseline baseline(db, shape);
  const Stopwatch watch;
  for (std::size_t i = 0; i < bound.size(); ++i) baseline.run(bound[i], i, bound.size());
  return watch.took();
}

// The same in runs of kRun facts, as run_projection_warm: each run's bound
// values are computed, untimed and on the delivery CPU, just before its
// statements run, and freed there before the next run.
Took run_baseline_warm(Database& db, const std::vector<WrittenFact>& written, Shape shape) {
  Baseline baseline(db, shape);
  Took total;
  std::vector<Bound> run;
  for (std::size_t start = 0; start < written.size(); start += kRun) {
    const std::size_t end = std::min(start + std::size_t{kRun}, written.size());
    on_delivery_core([&] {
      run.clear();
      for (std::size_t i = start; i < end; ++i) run.push_back(bound_of(written[i]));
    });
    const Stopwatch watch;
    for (std::size_t i = start; i < end; ++i) baseline.run(run[i - start], i, written.size());
    total += watch.took();
  }
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  pin_to(kCpus.timed);
  char pattern[] = "/tmp/bd-bench-project-XXXXXX";
  if (!mkdtemp(pattern)) die("cannot make a temporary folder");
  const std::filesystem::path dir = pattern;

  const std::vector<EventEnvelope> facts = make_facts();
  std::vector<WrittenFact> written;
  written.reserve(kFacts);
  {
    auto scratch = fresh_cache(dir / "scratch.sqlite3");
    run_projection(*scratch, facts, &written);
  }
  const std::vector<FactText> texts = texts_of(facts);

  // Per input shape: the rates and the ratios of each round, against both
  // baselines.
  struct Figures {
    std::vector<double> baseline_rates, projection_rates, ratios, cpu_ratios;
    std::vector<double> lean_rates, lean_ratios, lean_cpu_ratios;
    void add(const Took& baseline, const Took& lean, const Took& projection) {
      baseline_rates.push_back(kFacts / baseline.wall);
      projection_rates.push_back(kFacts / projection.wall);
      ratios.push_back(baseline.wall / projection.wall);
      cpu_ratios.push_back(baseline.cpu / projection.cpu);
      lean_rates.push_back(kFacts / lean.wall);
      lean_ratios.push_back(lean.wall / projection.wall);
      lean_cpu_ratios.push_back(lean.cpu / projection.cpu);
    }
    void print(const char* whole) const {
      std::printf("baseline%s_facts_per_s %.0f 1/s\n", whole, median(baseline_rates));
      std::printf("project%s_facts_per_s %.0f 1/s\n", whole, median(projection_rates));
      std::printf("project%s_ratio %.3f x\n", whole, median(ratios));
      std::printf("project%s_cpu_ratio %.3f x\n", whole, median(cpu_ratios));
      std::printf("baseline_lean%s_facts_per_s %.0f 1/s\n", whole, median(lean_rates));
      std::printf("project_lean%s_ratio %.3f x\n", whole, median(lean_ratios));
      std::printf("project_lean%s_cpu_ratio %.3f x\n", whole, median(lean_cpu_ratios));
    }
  } warm, whole;
  auto fresh_run = [&](const char* name, auto&& run) {
    auto db = fresh_cache(dir / name);
    return run(*db);
  };
  for (int round = 0; round < kRounds; ++round) {
    const Took baseline =
        fresh_run("baseline.sqlite3", [&](Database& db) { return run_baseline_warm(db, written, Shape::PerFact); });
    const Took lean = fresh_run("lean.sqlite3", [&](Database& db) { return run_baseline_warm(db, written, Shape::Lean); });
    const Took projection = fresh_run("project.sqlite3", [&](Database& db) { return run_projection_warm(db, texts); });
    warm.add(baseline, lean, projection);
    const Took whole_baseline =
        fresh_run("baseline.sqlite3", [&](Database& db) { return run_baseline(db, written, Shape::PerFact); });
    const Took whole_lean =
        fresh_run("lean.sqlite3", [&](Database& db) { return run_baseline(db, written, Shape::Lean); });
    const Took whole_projection =
        fresh_run("project.sqlite3", [&](Database& db) { return run_projection(db, facts, nullptr); });
    whole.add(whole_baseline, whole_lean, whole_projection);
  }
  std::filesystem::remove_all(dir);

  warm.print("");
  whole.print("_whole_run");
  return 0;
}
