// Cold start from an empty cache: 200,000 mixed facts of the firm (catalogue,
// stock, orders and deals, people, reports) are published to a local
// nats-server, orders and deals on the tenant's stream, the rest on the core
// stream. The bus supervisor then starts on empty cache files and is timed
// until the session declares the model hydrated (connect, stream checks,
// tenant attach, replay of both streams with projection and cache writes).
// Against it, a bare ordered consumer on its own connection receives the same
// messages from both streams and does nothing with them.
//
// Prints "<name> <value> <unit>":
//   bare_consumer_facts_per_s <n> 1/s
//   replay_facts_per_s <n> 1/s
//   replay_ratio <replay rate / bare consumer rate> x
//
// The number of facts is the first argument, else BROVASK_REPLAY_FACTS, else
// 200,000. Every fact must be projected: the run fails when the session
// skipped or lost one, or the model and cache do not hold what was published.
#include <nats/nats.h>
#include <unistd.h>

#include <algorithm>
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
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultFacts = 200'000;
constexpr std::string_view kTenant = "tenant-alpha";
constexpr int kMaxPublishPending = 8192;
constexpr auto kReceiveIdle = std::chrono::seconds(30);

// Ends the run; the server and the temporary folder go with the stack.
[[noreturn]] void die(const std::string& what) { throw std::runtime_error(what); }

void check_nats(natsStatus s, const char* what) {
  if (s != NATS_OK) die(std::string(what) + ": " + nats_error_text(s));
}

std::string num(std::size_t n) { return std::to_string(n); }

// Ids of one kind: the kind in the second group, the number in the last.
std::string uuid(unsigned kind, std::size_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-%04x-4000-8000-%012zx", kind, n);
  return text;
}
enum IdKind : unsigned {
  kProduct = 1, kOrder, kDeal, kCategory, kFabric, kFirm, kModel, kTransfer, kCode, kPayment, kEvent = 0xe
};

std::string money(std::size_t cents) {
  return num(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + num(cents % 100);
}

std::string occurred_at(std::size_t i) {
  // One fact a second from 1 March 2026 on (200,000 facts span 2.3 days),
  // within the first four weeks of March.
  const std::size_t day = 1 + i / 86400 % 28, h = i / 3600 % 24, m = i / 60 % 60, s = i % 60;
  char text[40];
  std::snprintf(text, sizeof text, "2026-03-%02zuT%02zu:%02zu:%02zuZ", day, h, m, s);
  return text;
}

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

// The facts in cycles of twenty: a product created, received, updated,
// counted and received again by transfer; two orders through their life
// with a deal on the second; a user joining and changing role; a category,
// fabric, firm and model; a sales report and a discount code. Each goes to
// its topic's subject for the tenant, so tenant-scoped topics land on the
// tenant's stream.
History make_history(std::size_t count, const BusTopology& topology) {
  History h;
  h.core.reserve(count);
  h.tenant.reserve(count / 2);
  Expected& e = h.expected;

  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t c = i / 20;
    const std::string product = uuid(kProduct, c);
    const std::string order_a = uuid(kOrder, 2 * c), order_b = uuid(kOrder, 2 * c + 1);
    const std::string category = uuid(kCategory, c % 300), firm = uuid(kFirm, c % 200);
    const std::string model = uuid(kModel, c % 2000), fabric = uuid(kFabric, c % 1000);
    const std::string user = "user-" + num(c % 5000);
    const std::string email = "buyer" + num(c % 977) + "@example.com";
    const std::string event_id = uuid(kEvent, i);
    const std::size_t price = 49900 + c % 700 * 100;  // cents
    const std::string amount = money(price);
    json lines = json::array({{{"productId", product}, {"qty", 1}, {"unitPrice", amount}}});
    std::string type, source;
    json d;
    switch (i % 20) {
      case 0:
        type = "warehouse.product.created";
        d = {{"productId", product}, {"code", "SOFA-" + num(c)}, {"name", "Sofa Roma " + num(c)},
             {"categoryId", category}, {"description", "Three-seater with removable covers"},
             {"modelId", model}, {"leadTimeDays", 21}, {"firmId", firm}, {"modelName", "Roma " + num(c % 2000)},
             {"categoryName", "Sofas " + num(c % 300)}, {"exactColor", "Sand beige"},
             {"images", {"products/" + num(c) + "/front.jpg", "products/" + num(c) + "/side.jpg"}}};
        e.products.insert(product);
        break;
      case 1: {
        type = "warehouse.stock.received";
        const std::int64_t qty = 1 + static_cast<std::int64_t>(c % 5);
        d = {{"productId", product}, {"qty", qty}, {"reference", "GRN-" + num(c)}};
        e.stock += qty;
        e.movements.insert(event_id + ":" + product);
        break;
      }
      case 2:
        type = "warehouse.product.updated";
        d = {{"productId", product}, {"name", "Sofa Roma " + num(c) + " (2026)"}, {"leadTimeDays", 28},
             {"transportMode", "percent"}, {"transportValue", "3.50"}, {"markupPct", 35}};
        break;
      case 3:
      case 7: {
        type = "orders.order.created";
        const bool shop = i % 20 == 3;
        d = {{"orderId", shop ? order_a : order_b}, {"customerEmail", email}, {"amount", amount},
             {"currency", "EUR"}, {"channel", shop ? "shop" : "pos"}, {"source", shop ? "webshop" : "desk"},
             {"customerName", "Buyer " + num(c % 977)}, {"customerPhone", "+359888" + num(100000 + c % 900000)},
             {"lines", lines}, {"deliveryAddress", {{"line1", "ul. Vitosha " + num(1 + c % 120)}, {"city", "Sofia"}}}};
        e.orders.insert(shop ? order_a : order_b);
        break;
      }
      case 4:
      case 8:
        type = "orders.order.confirmed";
        d = {{"orderId", i % 20 == 4 ? order_a : order_b}, {"amount", amount}, {"currency", "EUR"},
             {"channel", i % 20 == 4 ? "shop" : "pos"}, {"lines", lines}};
        break;
      case 5:
        type = "orders.payment.recorded";
        d = {{"paymentId", uuid(kPayment, c)}, {"orderId", order_a}, {"method", "online"}, {"amount", amount},
             {"currency", "EUR"}, {"provider", "card"}, {"providerRef", "ch_" + num(c)}};
        break;
      case 6:
        type = "orders.order.completed";
        d = {{"orderId", order_a}, {"amount", amount}, {"currency", "EUR"}, {"lines", lines},
             {"paymentId", uuid(kPayment, c)}, {"contractId", "CTR-" + num(c)}};
        ++e.completed_orders;
        break;
      case 9: {
        type = "orders.deal.created";
        const std::string deal = uuid(kDeal, c);
        d = {{"dealId", deal}, {"orderId", order_b}, {"customerEmail", email}, {"currency", "EUR"},
             {"client", {{"name", "Buyer " + num(c % 977)}, {"address", "Sofia, ul. Vitosha " + num(1 + c % 120)},
                         {"gsm", "0888" + num(100000 + c % 900000)}}},
             {"lines", {{{"productId", product}, {"qty", 1}, {"unitPrice", amount}, {"discount", "0.00"},
                         {"lineTotal", amount}, {"description", "Sofa Roma " + num(c)}, {"fabric", "Velvet III"}}}},
             {"deposit", "100.00"}, {"subtotal", amount}, {"discountTotal", "0.00"}, {"total", amount}};
        e.deals.insert(deal);
        break;
      }
      case 10:
        type = "iam.user.created";
        d = {{"userId", user}, {"email", user + "@example.com"}, {"name", "Seller " + num(c % 5000)},
             {"role", "seller"}, {"tenantId", std::string(kTenant)}, {"username", user}};
        e.users.insert(user);
        break;
      case 11:
        type = "iam.user.role.changed";
        d = {{"userId", user}, {"email", user + "@example.com"}, {"role", "manager"}};
        break;
      case 12:
        type = "warehouse.stock.adjusted";
        d = {{"productId", product}, {"delta", -1}, {"reason", "count correction"}};
        e.stock -= 1;
        e.movements.insert(event_id + ":" + product);
        break;
      case 13: {
        type = "inventory.stock.receipt";
        const std::string transfer = uuid(kTransfer, c), older = uuid(kProduct, c / 2);
        d = {{"transferId", transfer},
             {"lines", {{{"productId", product}, {"qty", 2}}, {{"productId", older}, {"qty", 1}}}}};
        e.stock += 3;
        e.movements.insert(event_id + ":" + product);
        e.movements.insert(event_id + ":" + older);
        break;
      }
      case 14:
        type = "warehouse.category.created";
        d = {{"categoryId", category}, {"name", "Sofas " + num(c % 300)}, {"code", num(100 + c % 300)}};
        e.categories.insert(category);
        break;
      case 15:
        type = "warehouse.fabric.created";
        d = {{"fabricId", fabric}, {"name", "Velvet " + num(c % 1000)}, {"code", num(5000 + c % 1000)},
             {"description", "Soft velvet, 320 g/m2"}, {"priceGroup", "III"}, {"priceEur", "12.50"}};
        e.fabrics.insert(fabric);
        break;
      case 16:
        type = "warehouse.firm.created";
        d = {{"firmId", firm}, {"name", "Firm " + num(c % 200)}, {"slug", "firm-" + num(c % 200)},
             {"role", "final-product-company"}};
        e.firms.insert(firm);
        break;
      case 17:
        type = "warehouse.model.created";
        d = {{"modelId", model}, {"name", "Roma " + num(c % 2000)}, {"categoryId", category},
             {"dimensions", "280x95x85"}, {"description", "Corner sofa with sleeping function"},
             {"images", {"models/" + num(c % 2000) + "/front.jpg"}},
             {"specs", {{{"label", "Width"}, {"value", "280 cm"}}, {{"label", "Depth"}, {"value", "95 cm"}}}},
             {"firmId", firm}};
        e.models.insert(model);
        break;
      case 18:
        type = "reporting.sales.recorded";
        d = {{"tenant", std::string(kTenant)}, {"orderId", order_a}, {"amount", amount}, {"currency", "EUR"}};
        e.report_sales.insert(order_a);
        break;
      default: {
        type = "warehouse.discount.code.created";
        const std::string code = uuid(kCode, c);
        d = {{"codeId", code}, {"code", "SPRING" + num(c)}, {"type", "percent"}, {"value", 10},
             {"validTo", "2026-12-31"}, {"createdBy", "marketing"}};
        e.discount_codes.insert(code);
        break;
      }
    }
    source = type.substr(0, type.find('.')) + "-service";
    const auto topic = topic_from_name(type);
    if (!topic) die("not a topic: " + type);
    json envelope = {{"id", event_id},       {"type", type},     {"version", topic_version(*topic)},
                     {"occurredAt", occurred_at(i)}, {"source", source}, {"tags", json::array()},
                     {"data", std::move(d)}};
    auto subject = resolve_subject(topology, type, kTenant);
    if (!subject) die(subject.error().text());
    Fact f{std::move(subject->subject), envelope.dump()};
    (subject->tenant_scoped ? h.tenant : h.core).push_back(std::move(f));
  }
  return h;
}

// The checks a received message goes through before its projection.
void check_valid(const Fact& f) {
  auto decoded = decode_envelope(f.payload);
  if (!decoded) die("invalid envelope on " + f.subject + ": " + decoded.error().text());
  const auto topic = topic_from_name(decoded->type);
  auto raised = upcast_payload(*topic, std::move(*decoded));
  if (!raised) die("cannot upcast " + f.subject + ": " + raised.error().text());
  if (auto valid = validate_command_payload(*topic, raised->version, raised->data); !valid)
    die("payload refused: " + valid.error().text() + "\n  " + f.payload);
}

// ---- the bus --------------------------------------------------------------------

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

void add_stream(jsCtx* js, const std::string& name, const std::vector<std::string>& subjects) {
  jsStreamConfig cfg;
  jsStreamConfig_Init(&cfg);
  cfg.Name = name.c_str();
  std::vector<const char*> names;
  for (const std::string& s : subjects) names.push_back(s.c_str());
  cfg.Subjects = names.data();
  cfg.SubjectsLen = static_cast<int>(names.size());
  cfg.Storage = js_FileStorage;
  jsStreamInfo* si = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  check_nats(js_AddStream(&si, js, &cfg, nullptr, &jerr), ("add stream " + name).c_str());
  jsStreamInfo_Destroy(si);
}

std::uint64_t stream_messages(jsCtx* js, const std::string& name) {
  jsStreamInfo* si = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  check_nats(js_GetStreamInfo(&si, js, name.c_str(), nullptr, &jerr), "stream info");
  const std::uint64_t n = si->State.Msgs;
  jsStreamInfo_Destroy(si);
  return n;
}

struct PublishErrors {
  std::mutex mutex;
  std::size_t count = 0;
  std::string first;
};

void on_publish_error(jsCtx*, jsPubAckErr* pae, void* closure) {
  auto* errors = static_cast<PublishErrors*>(closure);
  std::lock_guard g(errors->mutex);
  if (errors->count++ == 0) errors->first = pae->ErrText ? pae->ErrText : natsStatus_GetText(pae->Err);
}

// Publishes every fact asynchronously and waits for all acknowledgements.
void publish_all(const test::NatsServer& server, const std::vector<Fact>& facts) {
  PublishErrors errors;
  jsOptions jo;
  jsOptions_Init(&jo);
  jo.PublishAsync.MaxPending = kMaxPublishPending;
  jo.PublishAsync.ErrHandler = on_publish_error;
  jo.PublishAsync.ErrHandlerClosure = &errors;
  Connection pub(server, &jo);
  for (const Fact& f : facts)
    check_nats(js_PublishAsync(pub.js, f.subject.c_str(), f.payload.data(), static_cast<int>(f.payload.size()), nullptr),
               "publish");
  jsPubOptions po;
  jsPubOptions_Init(&po);
  po.MaxWait = 120'000;
  check_nats(js_PublishAsyncComplete(pub.js, &po), "waiting for publish acknowledgements");
  std::lock_guard g(errors.mutex);
  if (errors.count != 0) die(num(errors.count) + " publishes failed, the first: " + errors.first);
}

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

// Seconds from starting the supervisor on empty cache files until the
// session declared the model hydrated.
double time_cold_start(const test::NatsServer& server, const History& h, const BusTopology& topology,
                       const std::filesystem::path& dir) {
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
  state->config.nats_url = server.url();
  state->config.nats_user = server.user();
  state->config.nats_password = server.password();
  state->config.nats_ca_file = server.ca_file();
  install_snapshot_emitters(*state);

  double seconds = 0;
  std::size_t projected = 0;
  {
    log::Capture logs("info");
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
      seconds = std::chrono::duration<double>(*hydrated - start).count();
    }
    projected = projected_in_log(logs.lines());
  }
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
  return seconds;
}

std::size_t fact_count(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : std::getenv("BROVASK_REPLAY_FACTS");
  if (text == nullptr || *text == '\0') return kDefaultFacts;
  std::size_t n = 0;
  const std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n == 0) die("not a number of facts: " + std::string(s));
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Only the figures go to standard output.
    log::configure(log::Filter::from_setting("warn"), false);
    const std::size_t count = fact_count(argc, argv);
    const TempDir dir;
    auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
    if (!topology) die(topology.error().text());
    auto core_stream = find_stream(*topology, kCoreStreamName);
    if (!core_stream || (*core_stream)->subjects.empty()) die("the topology declares no core stream subjects");
    const StreamDecl& core = **core_stream;

    const History history = make_history(count, *topology);
    for (const auto* facts : {&history.core, &history.tenant})
      for (const Fact& f : *facts) check_valid(f);

    test::NatsServer server;
    {
      Connection admin(server);
      add_stream(admin.js, core.name, core.subjects);
      add_stream(admin.js, tenant_stream_name(kTenant), {tenant_filter_subject(kTenant)});
      publish_all(server, history.tenant);
      publish_all(server, history.core);
      if (stream_messages(admin.js, tenant_stream_name(kTenant)) != history.tenant.size() ||
          stream_messages(admin.js, core.name) != history.core.size())
        die("the streams do not hold what was published");
    }

    // The bare consumer runs before and after the session; the faster run counts.
    double bare_s = time_bare_consumer(server, history, core);
    const double replay_s = time_cold_start(server, history, *topology, dir.path);
    bare_s = std::min(bare_s, time_bare_consumer(server, history, core));

    const double bare_rate = static_cast<double>(count) / bare_s;
    const double replay_rate = static_cast<double>(count) / replay_s;
    std::printf("bare_consumer_facts_per_s %.0f 1/s\n", bare_rate);
    std::printf("replay_facts_per_s %.0f 1/s\n", replay_rate);
    std::printf("replay_ratio %.3f x\n", replay_rate / bare_rate);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replay: %s\n", e.what());
    return 1;
  }
}
