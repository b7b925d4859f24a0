/*
 * Builds the surroundings of a page test suite, starts the program in them and moves facts in and
 * messages out. Facts pass fact_refusal(), become envelopes and are stored on the bus by
 * publish(), which serves the constructor as well as the tests; read_stream() goes the other way
 * and unpacks stored messages. The constructor's order matters: streams first, then the starting
 * facts, then the program. NATS errors are turned into std::runtime_error by check().
 */
#include "support/page_harness.h"

#include <nats/nats.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "config/topology.h"
#include "envelope/envelope.h"
#include "envelope/schema_registry.h"
#include "fact_file.h"
#include "standin_envelope.h"

namespace brovask::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kSource = BROVASK_SOURCE_DIR;
const std::string kProgram = std::string(BROVASK_BINARY_DIR) + "/brovask-desk";

// Who the published facts say wrote them.
constexpr std::string_view kFactSource = "firm-service";

// Loaded on first use and shared from then on. If loading throws, the static stays uninitialised
// and the next call tries again.
const BusTopology& topology() {
  static const BusTopology loaded = [] {
    auto t = load_topology(kSource / "config/events.json");
    if (!t) throw std::runtime_error(t.error().text());
    return std::move(*t);
  }();
  return loaded;
}

fs::path make_dir() {
  std::string pattern = (fs::temp_directory_path() / "brovask-pages-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so pattern holds the name of the new
  // directory on return.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void check(natsStatus status, const std::string& what) {
  if (status != NATS_OK) throw std::runtime_error(what + ": " + natsStatus_GetText(status));
}

}  // namespace

std::vector<Fact> load_facts(const fs::path& file) {
  auto lines = standin::read_fact_file(file);
  if (!lines) throw std::runtime_error(file.string() + ": " + lines.error().message);
  std::vector<Fact> facts;
  // source is left unset here, so publish() fills in kFactSource for facts that come from a file.
  for (auto& line : *lines) facts.push_back(Fact{line.topic, line.version, std::move(line.data), line.tenant});
  return facts;
}

// The first failing check decides the answer. publish() relies on an empty answer when it
// dereferences topic_from_name() and the topology lookup without testing them again.
std::string fact_refusal(const Fact& fact) {
  auto topic = topic_from_name(fact.topic);
  if (!topic) return "unknown topic " + fact.topic;
  if (auto ok = schema_registry().validate(fact.topic, fact.version, fact.data); !ok) return ok.error().text();
  if (!topology().topics.contains(fact.topic)) return "topic \"" + fact.topic + "\" is not declared in config/events.json";
  return {};
}

std::vector<Fact> page_facts() {
  std::vector<Fact> facts = load_facts(kSource / "tools/firm-standin/seed.jsonl");
  auto own = load_facts(kSource / "tests/support/page_facts.jsonl");
  // The order counts, because publish_all() sends the facts as listed: the seed first, then the
  // page tests' own.
  facts.insert(facts.end(), own.begin(), own.end());
  return facts;
}

std::string StreamMessage::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

// The harness's own client of the bus: publishes facts, reads streams back.
struct PageHarness::Bus {
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;

  explicit Bus(const NatsServer& server) {
    natsOptions* opts = server.client_options();
    // A limit of -1 means unlimited reconnect attempts, here 50 ms apart, so this client can
    // outlive a restart of the bus server.
    natsOptions_SetMaxReconnect(opts, -1);
    natsOptions_SetReconnectWait(opts, 50);
    const natsStatus s = natsConnection_Connect(&nc, opts);
    // The connection keeps its own copy of the options. They are freed before check() so that a
    // throw does not leak them.
    natsOptions_Destroy(opts);
    check(s, "the harness cannot reach the bus");
    check(natsConnection_JetStream(&js, nc, nullptr), "no JetStream context");
  }
  ~Bus() {
    jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
  }

};

// Serves twice in the constructor: as the default user, and as the source of the permissions
// handed to set_admin_permissions().
testing::StandinUser PageHarness::admin_user() {
  return {.username = "ana",
          .pin = "1234",
          .userId = "00000000-0000-4000-8000-00000000a001",
          .email = "ana@brovask.bg",
          .name = "Ана Петрова",
          .role = "admin",
          .permissions = {{"orders", {"create", "cancel"}}, {"warehouse", {"manage"}}, {"accounts", {"manage"}},
                          {"tenants", {"manage"}}, {"console", {"view"}}, {"feed", {"view"}}, {"settings", {"view"}}}};
}

PageHarness::PageHarness(PageHarnessOptions options)
    : dir_(make_dir()), bus_(options.bus), start_url_(options.start_url) {
  if (!xvfb_.running()) throw std::runtime_error("cannot start Xvfb");
  client_ = std::make_unique<Bus>(bus_);
  // JetStream stores a message only if a stream covers its subject, so both streams must exist
  // before publish_all(). The second one covers brovask.t.tenant-alpha.events.> and so takes the
  // tenant's facts.
  add_file_stream(client_->js, kCoreStream, "brovask.events.>");
  add_file_stream(client_->js, kTenantStream, std::string("brovask.t.") + kTenant + ".events.>");

  if (options.users.empty()) options.users.push_back(admin_user());
  for (auto& user : options.users) identity_.add_user(std::move(user));
  identity_.set_needs_setup(options.needs_setup);
  identity_.set_admin_permissions(admin_user().permissions);
  identity_.set_tenants(json::array({{{"id", kTenant}, {"name", "Магазин София"}, {"type", "magazine"},
                                      {"status", "provisioned"}, {"role", "manager"}, {"switchable", true}}}));
  identity_.set_active_tenant(std::string(kTenant));

  // An unset options.facts means page_facts(), while a set but empty vector publishes nothing. The
  // facts are already stored when the program starts.
  publish_all(options.facts ? *options.facts : page_facts());

  fs::create_directories(dir_ / "home");
  // HOME, the XDG directories and the cache database all point into dir_, so the program's state
  // stays apart from the user's and goes away with the directory.
  std::map<std::string, std::string> env = {
      {"NATS_URL", bus_.url()},
      {"NATS_USER", bus_.user()},
      {"NATS_PASSWORD", bus_.password()},
      {"NATS_CA_FILE", bus_.ca_file()},
      {"BUS_CONFIG", (kSource / "config/events.json").string()},
      {"AUTH_BASE_URL", identity_.base_url()},
      {"SQLITE_PATH", (dir_ / "cache" / "desk-cache.sqlite3").string()},
      {"BROVASK_IMAGES_ROOT", ""},
      {"BROVASK_ZELT_IMAGES_ROOT", ""},
      {"BROVASK_LOG", "info"},
      {"NO_COLOR", "1"},
      {"NO_AT_BRIDGE", "1"},
      {"DISPLAY", xvfb_.display()},
      {"HOME", (dir_ / "home").string()},
      {"XDG_DATA_HOME", (dir_ / "data").string()},
      {"XDG_CACHE_HOME", (dir_ / "xdg-cache").string()},
      {"XDG_CONFIG_HOME", (dir_ / "config").string()}};
  // Assignment lets a caller replace a default: BROVASK_LOG set to "debug" takes the place of
  // "info".
  for (auto& [name, value] : options.env) env[name] = value;
  driver_ = std::make_unique<WebDriver>(WebDriverOptions{
      .binary = kProgram,
      .env = std::move(env),
      .log_file = dir_ / "program.log"});
  if (!start_url_.empty()) reload();
}

PageHarness::~PageHarness() {
  driver_.reset();
  client_.reset();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

void PageHarness::reload() {
  driver_->navigate(start_url_);
  if (!driver_->wait_until("document.readyState === 'complete'"))
    throw std::runtime_error("the start page did not load:\n" + driver_->log());
}

json PageHarness::invoke(const std::string& command, const json& args) {
  // dump() quotes and escapes the command into a JavaScript string literal, and JSON arguments are
  // valid JavaScript as they stand. A rejected promise also ends in done(), so run() gets a result
  // either way.
  return driver_->run("window.__BROVASK_BRIDGE__.invoke(" + json(command).dump() + ", " + args.dump() +
                      ").then(done, (e) => done({error: String(e && e.message || e)}));");
}

json PageHarness::sign_in(const std::string& username, const std::string& pin) {
  json answer = invoke("auth_sign_in", {{"username", username}, {"pin", pin}});
  // The page is reloaded after a refused sign-in too; the answer was taken before that and is
  // unaffected.
  reload();
  return answer;
}

void PageHarness::sign_out() {
  invoke("auth_sign_out");
  reload();
}

std::uint64_t PageHarness::publish(const Fact& fact, const std::string& correlation_id, std::string* correlation_out) {
  if (auto refused = fact_refusal(fact); !refused.empty()) throw std::runtime_error("fact refused: " + refused);
  const auto& decl = topology().topics.find(fact.topic)->second;
  std::optional<std::string> tenant;
  std::string subject = decl.subject;
  // Only a tenant-scoped topic uses fact.tenant, with kTenant as its fallback; for other topics
  // the field is ignored and the envelope gets no tenant.
  if (decl.tenant_subject) {
    tenant = fact.tenant.value_or(kTenant);
    subject = resolve_subject(topology(), fact.topic, *tenant)->subject;
  }
  auto made = standin::standin_envelope(fact.source.value_or(std::string(kFactSource)), *topic_from_name(fact.topic), fact.version, fact.data, nullptr, tenant);
  if (!made) throw std::runtime_error(made.error().message);
  EventEnvelope& envelope = *made;
  if (!correlation_id.empty()) envelope.correlation_id = correlation_id;
  if (correlation_out) *correlation_out = envelope.correlation_id.value_or("");

  std::string body;
  if (auto written = envelope_to_json(envelope, body); !written) throw std::runtime_error(written.error().message);
  natsMsg* msg = nullptr;
  check(natsMsg_Create(&msg, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size())), "no message");
  for (const auto& [name, value] : envelope_headers(envelope)) natsMsgHeader_Add(msg, name.c_str(), value.c_str());
  // Set replaces a value that envelope_headers() may have put under this name, where Add would
  // append a second one.
  natsMsgHeader_Set(msg, std::string(kHeaderMsgId).c_str(), envelope.id.c_str());
  jsPubAck* ack = nullptr;
  jsErrCode code;
  const natsStatus s = js_PublishMsg(&ack, client_->js, msg, nullptr, &code);
  // The message is released before check() can throw, and ack is read only after check() has
  // passed.
  natsMsg_Destroy(msg);
  check(s, "cannot publish " + fact.topic + " on " + subject);
  const std::uint64_t sequence = ack->Sequence;
  jsPubAck_Destroy(ack);
  return sequence;
}

void PageHarness::publish_all(std::span<const Fact> facts) {
  for (const auto& fact : facts) publish(fact);
}

std::uint64_t PageHarness::last_sequence(const std::string& stream) {
  jsStreamInfo* info = nullptr;
  check(js_GetStreamInfo(&info, client_->js, stream.c_str(), nullptr, nullptr), "no stream " + stream);
  const std::uint64_t last = info->State.LastSeq;
  jsStreamInfo_Destroy(info);
  return last;
}

std::vector<StreamMessage> PageHarness::read_stream(const std::string& stream, std::uint64_t after) {
  std::vector<StreamMessage> out;
  // The end is fixed once, so messages that arrive during the read are left for a later call. With
  // after = 5 and last = 8 the loop reads 6, 7 and 8; with after at or above last it reads
  // nothing.
  const std::uint64_t last = last_sequence(stream);
  for (std::uint64_t seq = after + 1; seq <= last; ++seq) {
    natsMsg* msg = nullptr;
    if (js_GetMsg(&msg, client_->js, stream.c_str(), seq, nullptr, nullptr) != NATS_OK) continue;  // deleted
    StreamMessage m;
    m.sequence = seq;
    m.subject = natsMsg_GetSubject(msg);
    // The client library allocates only the arrays of keys and values, which are freed here; the
    // strings belong to the message and are copied before it is destroyed.
    const char** keys = nullptr;
    int count = 0;
    if (natsMsgHeader_Keys(msg, &keys, &count) == NATS_OK) {
      for (int i = 0; i < count; ++i) {
        const char** values = nullptr;
        int n = 0;
        if (natsMsgHeader_Values(msg, keys[i], &values, &n) != NATS_OK) continue;
        for (int j = 0; j < n; ++j) m.headers.emplace_back(keys[i], values[j]);
        free(values);
      }
      free(keys);
    }
    const std::string body(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
    // Parsing without exceptions yields a discarded value for a body that is no JSON. Such a
    // message is still returned, with a null envelope and null data.
    m.envelope = json::parse(body, nullptr, false);
    if (m.envelope.is_discarded()) m.envelope = nullptr;
    if (m.envelope.is_object() && m.envelope.contains("data")) m.data = m.envelope["data"];
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace brovask::test
