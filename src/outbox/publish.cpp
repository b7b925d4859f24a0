#include "outbox/publish.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "base/json_writer.h"
#include "base/log.h"
#include "base/uuid.h"
#include "config/topology.h"
#include <stdexcept>
#include "envelope/envelope.h"
#include "envelope/schema_registry.h"
#include "outbox/command_ledger.h"
#include "outbox/live_client.h"
#include "outbox/outbox_store.h"
#include "outbox/payload_limit.h"

namespace brovask {
namespace {

// One command ready for the bus.
struct Outgoing {
  Topic topic;
  std::string msg_id;
  std::string subject;
  std::string correlation_id;
  HeaderList headers;
  std::string payload;
};

// A fresh message or correlation id. A random source that fails ends the
// command's task.
std::string new_uuid() {
  auto id = new_uuid_text();
  if (!id) throw std::runtime_error(id.error().message);
  return std::move(*id);
}

std::string json_quoted(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// One subject token: no ".", "*", ">", white space or control characters.
bool is_subject_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || c == '.' || c == '*' || c == '>') return false;
  }
  return true;
}

// A suffix of one or more tokens: no "*", ">", white space or control characters.
bool is_subject_suffix(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || c == '*' || c == '>') return false;
  }
  return true;
}

// Step 1: the data must match the schema of the topic's published version.
Result<void> check_payload(Topic topic, const nlohmann::json& data) {
  if (auto ok = validate_command_payload(topic, topic_version(topic), data); !ok) return fail(ok.error().text());
  return {};
}

struct Route {
  std::string subject;
  std::vector<std::string> tags;
};

// Step 3: subject and tags from the topology, the active tenant and the suffix.
Result<Route> command_route(const AppState& state, Topic topic, const std::string& tenant,
                            std::optional<std::string_view> suffix) {
  auto resolved = resolve_subject(state.topology, topic_name(topic), tenant);
  if (!resolved) return fail(resolved.error().text());
  if (resolved->tenant_scoped && !is_subject_token(tenant)) {
    return fail("active tenant " + json_quoted(tenant) + " cannot be used in a subject");
  }
  Route route{std::move(resolved->subject),
              envelope_tags(resolved->tenant_scoped ? std::optional<std::string_view>(tenant) : std::nullopt)};
  if (suffix) {
    if (!is_subject_suffix(*suffix)) return fail("subject suffix " + json_quoted(*suffix) + " cannot be used in a subject");
    route.subject += '.';
    route.subject += *suffix;
  }
  if (!is_publish_subject(route.subject)) return fail("subject " + json_quoted(route.subject) + " is not a valid publish subject");
  return route;
}

// Step 4: a message id that the outbox already holds is answered from its row.
Result<std::optional<CommandReceipt>> known_message(AppState& state, std::string_view msg_id,
                                                    const std::string& subject) {
  auto db = state.shared_db.lock();
  auto entry = outbox_entry_by_msg_id(**db, msg_id);
  if (!entry) return fail(entry.error().text());
  if (!*entry) return std::optional<CommandReceipt>{};
  const OutboxEntry& row = **entry;
  const bool pending = row.state == kOutboxQueued || row.state == kOutboxFailed;
  if (row.state == kOutboxFailed) (void)outbox_requeue_failed(**db, msg_id);
  return std::optional<CommandReceipt>(
      CommandReceipt{std::string(msg_id), subject, 0, pending, row.correlation_id.value_or(""), std::nullopt});
}

// About the length of the value's JSON text: its strings and keys and a few
// bytes for each value, so that a large payload is written without regrowing.
std::size_t text_size_hint(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return value.get_ref<const std::string&>().size() + 2;
    case nlohmann::json::value_t::array: {
      std::size_t n = 2;
      for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) n += text_size_hint(element) + 1;
      return n;
    }
    case nlohmann::json::value_t::object: {
      std::size_t n = 2;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        n += key.size() + 4 + text_size_hint(member);
      }
      return n;
    }
    default: return 24;
  }
}

// Steps 5 to 8: envelope, header list and payload.
Result<Outgoing> build_message(Topic topic, nlohmann::json data, std::string msg_id, Route route) {
  const std::size_t size_hint = text_size_hint(data);
  auto built = new_envelope(topic, std::move(data), std::move(route.tags), std::move(msg_id));
  // Only the random source can fail here, and that ends the command's task.
  if (!built) throw std::runtime_error(built.error().message);
  EventEnvelope& envelope = *built;
  Outgoing m{topic, envelope.id, std::move(route.subject), *envelope.correlation_id, envelope_headers(envelope), {}};
  m.payload.reserve(size_hint + 512);
  if (auto written = envelope_to_json(envelope, m.payload); !written) return fail(written.error().message);
  return m;
}

// A message larger than the bus takes is refused before anything is stored:
// queued, it would fail on every attempt.
Result<void> check_size(const AppState& state, const Outgoing& m) {
  return check_message_size(message_size(m.payload, m.headers, m.msg_id), known_max_payload(state));
}

// Step 9: the live client, when the bus is connected and one exists.
std::shared_ptr<LiveClient> connected_client(AppState& state) {
  if (bus_status_get(state).state != BusState::Connected) return nullptr;
  return live_client_clone(state);
}

CommandReceipt receipt(const Outgoing& m, std::uint64_t sequence, bool queued) {
  return CommandReceipt{m.msg_id, m.subject, sequence, queued, m.correlation_id, std::nullopt};
}

void warn_ledger_write(const Outgoing& m, const CacheError& e) {
  log::warn(log::kBus, "command ledger write failed for " + m.msg_id + ": " + e.text());
}

// Writes the row before the hand-over, so that an answer arriving before the
// acknowledgement finds its command. False when the write failed (logged).
// `written_at` receives the row's time.
bool record_before_handover(AppState& state, const Outgoing& m, std::string_view row_state, std::string& written_at) {
  CacheResult<void> inserted;
  {
    auto db = state.shared_db.lock();
    written_at = outbox_now();
    inserted = outbox_insert_at(**db, m.msg_id, m.subject, m.payload, m.headers, row_state, topic_name(m.topic),
                                m.correlation_id, written_at);
  }
  if (!inserted) {
    warn_ledger_write(m, inserted.error());
    return false;
  }
  command_ledger_record(state, m.msg_id, m.correlation_id);
  return true;
}

// Takes back the row and ledger entries of a message the client refused.
void withdraw(AppState& state, const Outgoing& m, bool credentials) {
  {
    auto db = state.shared_db.lock();
    if (credentials) (void)outbox_remove_unacknowledged(**db, m.msg_id);
    else (void)outbox_discard(**db, m.msg_id);
  }
  command_ledger_forget(state, m.msg_id);
}

void log_published(const Outgoing& m, const PublishAck& ack) {
  log::info(log::kBus, "published " + std::string(topic_name(m.topic)),
            {{"stream", ack.stream}, {"seq", std::to_string(ack.sequence)}});
}

// Step 11: the "sent" mark after the acknowledgement, then its event. The row
// as it was recorded is marked and emitted without reading it back; a row
// that changed meanwhile is marked as it stands and read.
void mark_sent(AppState& state, const Outgoing& m, const std::string& written_at) {
  const OutboxEntry recorded{m.msg_id, m.correlation_id, std::string(topic_name(m.topic)), std::string(kOutboxQueued),
                             std::nullopt, written_at, written_at, 0};
  CacheResult<std::optional<OutboxEntry>> marked;
  CacheResult<void> marked_as_it_stands;
  {
    auto db = state.shared_db.lock();
    marked = outbox_mark_sent_if_unchanged(**db, recorded);
    if (marked && !*marked) marked_as_it_stands = outbox_mark_sent(**db, m.msg_id);
  }
  if (marked && *marked) {
    emit_command_entry(state, **marked);
    return;
  }
  if (!marked) warn_ledger_write(m, marked.error());
  else if (!marked_as_it_stands) warn_ledger_write(m, marked_as_it_stands.error());
  emit_command_event(state, m.msg_id);
}

// Step 12.3-4: the interface learns of a queued command.
void announce_queued(AppState& state, const Outgoing& m) {
  emit_command_event(state, m.msg_id);
  emit_queue_count(state);
  log::info(log::kBus, "bus offline — command " + m.msg_id + " queued for the next reconnect");
}

// Step 12: the bus is away; the drain sends the command later.
Result<CommandReceipt> queue_command(AppState& state, const Outgoing& m) {
  CacheResult<void> inserted;
  {
    auto db = state.shared_db.lock();
    inserted = outbox_insert(**db, m.msg_id, m.subject, m.payload, m.headers, kOutboxQueued, topic_name(m.topic),
                             m.correlation_id);
  }
  if (!inserted) return fail(inserted.error().text());
  command_ledger_record(state, m.msg_id, m.correlation_id);
  announce_queued(state, m);
  return receipt(m, 0, true);
}

// Steps 10-11: publish now; a missing acknowledgement leaves the row queued.
Result<CommandReceipt> publish_live(AppState& state, const LiveClient& client, const Outgoing& m) {
  std::string written_at;
  const bool recorded = record_before_handover(state, m, kOutboxQueued, written_at);
  auto outcome = client.publish(m.subject, m.payload, m.headers, m.msg_id);
  if (!outcome && outcome.error().refused) {
    if (recorded) withdraw(state, m, false);
    return fail(outcome.error().text);
  }
  if (outcome) {
    log_published(m, *outcome);
    if (recorded) mark_sent(state, m, written_at);
    return receipt(m, outcome->sequence, false);
  }
  log::warn(log::kBus, "live publish failed, queueing command " + m.msg_id + ": " + outcome.error().text);
  if (!recorded) return queue_command(state, m);
  announce_queued(state, m);
  return receipt(m, 0, true);
}

// A command with credentials is published live or not at all: its row keeps
// no payload and is never queued.
Result<CommandReceipt> publish_credentials(AppState& state, const LiveClient* client, const Outgoing& m) {
  if (client == nullptr) return fail("account creation needs a live bus connection");
  std::string written_at;
  const bool recorded = record_before_handover(state, m, kOutboxSent, written_at);
  auto outcome = client->publish(m.subject, m.payload, m.headers, m.msg_id);
  if (outcome) {
    log_published(m, *outcome);
    if (recorded) emit_command_event(state, m.msg_id);
    return receipt(m, outcome->sequence, false);
  }
  if (outcome.error().refused) {
    if (recorded) withdraw(state, m, true);
    return fail(outcome.error().text);
  }
  const std::string text = "account creation not confirmed (" + outcome.error().text +
                           "): the message may have reached the bus, so check the accounts list before trying again";
  log::warn(log::kBus, "live publish failed for command " + m.msg_id + ": " + outcome.error().text);
  if (recorded) {
    {
      auto db = state.shared_db.lock();
      (void)outbox_fail_unacknowledged(**db, m.msg_id, text);
    }
    emit_command_event(state, m.msg_id);
    emit_queue_count(state);
  }
  return fail(text);
}

}  // namespace

bool topic_carries_credentials(Topic topic) { return topic == Topic::IamAccountCreate; }

std::string command_receipt_json(const CommandReceipt& r) {
  JsonWriter w;
  w.begin_object();
  w.key("id");
  w.string(r.id);
  w.key("subject");
  w.string(r.subject);
  w.key("streamSequence");
  w.unsigned_integer(r.stream_sequence);
  w.key("queued");
  w.boolean(r.queued);
  w.key("correlationId");
  w.string(r.correlation_id);
  w.key("dataId");
  if (r.data_id) w.string(*r.data_id);
  else w.null();
  w.end_object();
  return w.take();
}

std::string active_tenant_get(AppState& state) { return *state.active_tenant_id.lock(); }

BusStatus bus_status_get(AppState& state) { return *state.bus_status.lock(); }

std::shared_ptr<LiveClient> live_client_clone(AppState& state) {
  std::lock_guard guard(state.live_client.mutex);
  return state.live_client.value;
}

Result<AuthSession> require_permission(AppState& state, std::string_view resource, std::string_view action) {
  std::shared_lock guard(state.auth_session.mutex);
  const auto& session = state.auth_session.value;
  if (!session) return fail("not signed in");
  if (!session->allows(resource, action)) {
    return fail("permission denied: " + std::string(resource) + "." + std::string(action) + " required");
  }
  return *session;
}

Result<CommandReceipt> require_permission_warehouse_manage(AppState& state, Topic topic, nlohmann::json data) {
  if (auto session = require_permission(state, "warehouse", "manage"); !session) return std::unexpected(session.error());
  return bus_publish(state, topic, std::move(data));
}

Result<CommandReceipt> bus_publish(AppState& state, Topic topic, nlohmann::json data) {
  return publish_command(state, topic, std::move(data), std::nullopt, std::nullopt);
}

Result<CommandReceipt> publish_command(AppState& state, Topic topic, nlohmann::json data,
                                       std::optional<std::string_view> subject_suffix,
                                       std::optional<std::string_view> msg_id) {
  if (auto checked = check_payload(topic, data); !checked) return std::unexpected(checked.error());
  const std::string tenant = active_tenant_get(state);
  auto route = command_route(state, topic, tenant, subject_suffix);
  if (!route) return std::unexpected(route.error());
  if (msg_id) {
    auto known = known_message(state, *msg_id, route->subject);
    if (!known) return std::unexpected(known.error());
    if (*known) return std::move(**known);
  }
  auto message = build_message(topic, std::move(data), msg_id ? std::string(*msg_id) : new_uuid(), std::move(*route));
  if (!message) return std::unexpected(message.error());
  if (auto fits = check_size(state, *message); !fits) return std::unexpected(fits.error());
  auto client = connected_client(state);
  if (topic_carries_credentials(topic)) return publish_credentials(state, client.get(), *message);
  if (!client) return queue_command(state, *message);
  return publish_live(state, *client, *message);
}

}  // namespace brovask
