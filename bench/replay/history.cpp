/*
 * Builds a repeatable bus history and loads it into a NATS server, with a record beside it of what
 * a reader of those facts should end up with. make_history derives each id, price and time from
 * the fact's index, so the same count and topology give the same events, and it updates the
 * expected values in the branch that writes the fact. publish_history then creates the core and
 * tenant streams, publishes both lists and compares the stored counts with the list sizes.
 * check_valid can take a single fact through decoding, upcasting and payload validation without a
 * server. Failures in these steps are thrown by die.
 */
#include "history.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "bus/ordered_consumer.h"
#include "bus/session.h"
#include "bus/tenant_attach.h"
#include "config/topology.h"
#include "envelope/envelope_decode.h"
#include "envelope/schema_registry.h"
#include "envelope/upcast.h"

namespace brovask::bench {

using nlohmann::json;

// Limits how many asynchronous publishes may wait for their acknowledgement at once, so a long
// history does not pile up unanswered in the client.
constexpr int kMaxPublishPending = 8192;

void die(const std::string& what) { throw std::runtime_error(what); }

void check_nats(natsStatus s, const char* what) {
  if (s != NATS_OK) die(std::string(what) + ": " + nats_error_text(s));
}

std::string num(std::size_t n) { return std::to_string(n); }

namespace {

// Ids of one kind: the kind in the second group, the number in the last.
std::string uuid(unsigned kind, std::size_t n) {
  // The result is 36 characters and a terminator, so 40 is enough while n fits in twelve hex
  // digits. uuid(kOrder, 3) gives 00000000-0002-4000-8000-000000000003.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-%04x-4000-8000-%012zx", kind, n);
  return text;
}
// The values must stay distinct: kinds share the same running numbers, and only this group keeps
// product 5 apart from deal 5. Unassigned names count up from 1, so kPayment is 10 and the next
// free values are 11 to 13, before kEvent at 14.
enum IdKind : unsigned {
  kProduct = 1, kOrder, kDeal, kCategory, kFabric, kFirm, kModel, kTransfer, kCode, kPayment, kEvent = 0xe
};

// Works in whole cents to avoid floating-point rounding. The extra zero matters below ten cents:
// 49905 becomes "499.05", not "499.5".
std::string money(std::size_t cents) {
  return num(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + num(cents % 100);
}

std::string occurred_at(std::size_t i) {
  // One fact a second from 1 March 2026 on (200,000 facts span 2.3 days),
  // within the first four weeks of March.
  const std::size_t day = 1 + i / 86400 % 28, h = i / 3600 % 24, m = i / 60 % 60, s = i % 60;
  // For i = 90061, one day and 3661 seconds in, the text is 2026-03-02T01:01:01Z. After 28 days,
  // at i = 2,419,200, the times start again from 1 March.
  char text[40];
  std::snprintf(text, sizeof text, "2026-03-%02zuT%02zu:%02zu:%02zuZ", day, h, m, s);
  return text;
}




}  // namespace

// The facts in cycles of twenty: a product created, received, updated,
// counted and received again by transfer; two orders through their life
// with a deal on the second; a user joining and changing role; a category,
// fabric, firm and model; a sales report and a discount code. Each goes to
// its topic's subject for the tenant, so tenant-scoped topics land on the
// tenant's stream.
History make_history(std::size_t count, const BusTopology& topology) {
  History h;
  // Core can never need more than count. The tenant's half is only a first guess, and that vector
  // grows if more facts land there.
  h.core.reserve(count);
  h.tenant.reserve(count / 2);
  Expected& e = h.expected;

  for (std::size_t i = 0; i < count; ++i) {
    // The cycle number ties twenty facts together: they name the same product, orders and user
    // because all of those ids come from c. A count that is not a multiple of twenty simply stops
    // partway through the last cycle.
    const std::size_t c = i / 20;
    const std::string product = uuid(kProduct, c);
    // Two numbers per cycle keep orders unique over the whole history: cycle 3 owns orders 6 and
    // 7, cycle 4 owns 8 and 9.
    const std::string order_a = uuid(kOrder, 2 * c), order_b = uuid(kOrder, 2 * c + 1);
    // These ids wrap around, so a long history creates the same category, firm, model, fabric or
    // user again. Category 0 returns in cycle 300, which begins at fact 6000. A repeat need not
    // carry the same data: model 0 returns in cycle 2000 under category 200.
    const std::string category = uuid(kCategory, c % 300), firm = uuid(kFirm, c % 200);
    const std::string model = uuid(kModel, c % 2000), fabric = uuid(kFabric, c % 1000);
    const std::string user = "user-" + num(c % 5000);
    const std::string email = "buyer" + num(c % 977) + "@example.com";
    const std::string event_id = uuid(kEvent, i);
    // Runs from 499.00 to 1198.00 in steps of 1.00, then repeats every 700 cycles.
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
        // A movement is keyed by event and product together, because one event can move several
        // products, as the transfer receipt below does.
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
        // Slot 3 opens the shop order and slot 7 the desk order. The confirmations in slots 4 and
        // 8 make the same choice, so each one follows the creation of its own order.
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
        // A plain counter is enough here, since order_a is new in each cycle. order_b is never
        // completed and ends as a confirmed order with a deal.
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
        // The product's stock cannot go below zero here, as slot 1 of the same cycle has already
        // received at least one piece.
        e.stock -= 1;
        e.movements.insert(event_id + ":" + product);
        break;
      case 13: {
        type = "inventory.stock.receipt";
        // The second line goes to an earlier product, which already exists: cycle 7 also receives
        // product 3. In cycle 0 both lines name product 0, so the two movement keys inserted below
        // are equal, while the stock still rises by 3.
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
    // The source follows from the first part of the type, so "warehouse.product.created" comes
    // from "warehouse-service".
    source = type.substr(0, type.find('.')) + "-service";
    // A misspelt type in the switch stops the build of the history here, before anything is
    // published.
    const auto topic = topic_from_name(type);
    if (!topic) die("not a topic: " + type);
    json envelope = {{"id", event_id},       {"type", type},     {"version", topic_version(*topic)},
                     {"occurredAt", occurred_at(i)}, {"source", source}, {"tags", json::array()},
                     {"data", std::move(d)}};
    // The topology, not the switch, decides which list a fact joins. Each list keeps index order,
    // but the interleaving between the two is lost; the event id and, within its 28-day span, the
    // time still show it.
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
  // Looked up before the next statement, which moves the decoded envelope away along with its
  // type.
  const auto topic = topic_from_name(decoded->type);
  auto raised = upcast_payload(*topic, std::move(*decoded));
  if (!raised) die("cannot upcast " + f.subject + ": " + raised.error().text());
  // Uses the version and data that came out of the upcast, not those in the message, so the
  // payload is checked in the form the upcast left it.
  if (auto valid = validate_command_payload(*topic, raised->version, raised->data); !valid)
    die("payload refused: " + valid.error().text() + "\n  " + f.payload);
}




void add_stream(jsCtx* js, const std::string& name, const std::vector<std::string>& subjects) {
  jsStreamConfig cfg;
  jsStreamConfig_Init(&cfg);
  cfg.Name = name.c_str();
  // Holds borrowed pointers into the subjects' strings. Both the strings and this vector must stay
  // alive and unchanged until js_AddStream returns.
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
  // Copied out first, because the info is freed on the next line.
  const std::uint64_t n = si->State.Msgs;
  jsStreamInfo_Destroy(si);
  return n;
}

namespace {

// Shared between publish_all and the client library's error callback, which may run on another
// thread, hence the mutex.
struct PublishErrors {
  std::mutex mutex;
  std::size_t count = 0;
  std::string first;
};

void on_publish_error(jsCtx*, jsPubAckErr* pae, void* closure) {
  auto* errors = static_cast<PublishErrors*>(closure);
  std::lock_guard g(errors->mutex);
  // Only the first failure's text is kept, as one cause often repeats for many messages; the rest
  // are just counted. ErrText can be null, for instance when no server reply came, and then the
  // status text stands in.
  if (errors->count++ == 0) errors->first = pae->ErrText ? pae->ErrText : natsStatus_GetText(pae->Err);
}

}  // namespace

// Publishes every fact asynchronously and waits for all acknowledgements.
void publish_all(const test::NatsServer& server, const std::vector<Fact>& facts) {
  // Declared before the connection so that it is destroyed after it: the callback holds a pointer
  // to this object.
  PublishErrors errors;
  jsOptions jo;
  jsOptions_Init(&jo);
  jo.PublishAsync.MaxPending = kMaxPublishPending;
  jo.PublishAsync.ErrHandler = on_publish_error;
  jo.PublishAsync.ErrHandlerClosure = &errors;
  Connection pub(server, &jo);
  // Success here means only that the message was handed to the client. A refusal by the server
  // arrives later, through on_publish_error.
  for (const Fact& f : facts)
    check_nats(js_PublishAsync(pub.js, f.subject.c_str(), f.payload.data(), static_cast<int>(f.payload.size()), nullptr),
               "publish");
  jsPubOptions po;
  jsPubOptions_Init(&po);
  // In milliseconds, so two minutes for all outstanding acknowledgements together.
  po.MaxWait = 120'000;
  check_nats(js_PublishAsyncComplete(pub.js, &po), "waiting for publish acknowledgements");
  std::lock_guard g(errors.mutex);
  // Checked after the wait, because a finished wait says the publishes were answered, not that
  // they were accepted.
  if (errors.count != 0) die(num(errors.count) + " publishes failed, the first: " + errors.first);
}

std::size_t fact_count(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : std::getenv("BROVASK_REPLAY_FACTS");
  // The argument takes precedence over the environment variable even when it is empty: an empty
  // argument gives the default and the variable is not consulted.
  if (text == nullptr || *text == '\0') return kDefaultFacts;
  std::size_t n = 0;
  const std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars stops at the first character that is not a digit, so "200k" would pass as 200
  // without the end check. Overflow is reported through ec, and zero is refused.
  if (ec != std::errc() || end != s.data() + s.size() || n == 0) die("not a number of facts: " + std::string(s));
  return n;
}

void publish_history(const test::NatsServer& server, const BusTopology& topology, const History& history) {
  auto core_stream = find_stream(topology, kCoreStreamName);
  if (!core_stream || (*core_stream)->subjects.empty()) die("the topology declares no core stream subjects");
  const StreamDecl& core = **core_stream;
  Connection admin(server);
  // Both streams must exist before the first publish, since a JetStream publish is acknowledged
  // only when some stream captures its subject.
  add_stream(admin.js, core.name, core.subjects);
  add_stream(admin.js, tenant_stream_name(kTenant), {tenant_filter_subject(kTenant)});
  publish_all(server, history.tenant);
  publish_all(server, history.core);
  // The counts match only if the streams started empty, so this needs a fresh server. It also
  // catches facts captured by the wrong stream, which an acknowledgement alone would not show.
  if (stream_messages(admin.js, tenant_stream_name(kTenant)) != history.tenant.size() ||
      stream_messages(admin.js, core.name) != history.core.size())
    die("the streams do not hold what was published");
}

}  // namespace brovask::bench
