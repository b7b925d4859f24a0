#pragma once
// The road of a command: permission check, then the publish path, which
// checks the data against its schema, resolves the subject, builds the
// envelope and headers, refuses a message larger than the bus takes (the
// limit last announced, see payload_limit.h), records the command in the
// outbox and the ledger, and publishes it live or leaves it queued for the
// drain.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "envelope/topic.h"
#include "state/app_state.h"
#include "state/auth_session.h"
#include "state/bus_status.h"

namespace brovask {

// The answer of every publishing command.
struct CommandReceipt {
  std::string id;              // message id (Nats-Msg-Id, envelope id)
  std::string subject;         // where it was, or will be, published
  std::uint64_t stream_sequence = 0;  // 0 when queued or already known
  bool queued = false;         // waits in the outbox
  std::string correlation_id;  // empty for a known message without one
  std::optional<std::string> data_id;  // set only by the order creation
  friend bool operator==(const CommandReceipt&, const CommandReceipt&) = default;
};

// {"id","subject","streamSequence","queued","correlationId","dataId"}, in
// this order, compact, every key present (dataId null when absent).
std::string command_receipt_json(const CommandReceipt& receipt);
// The command surface answers with the receipt's text form.
inline std::string to_json_text(const CommandReceipt& receipt) { return command_receipt_json(receipt); }

// A copy of the signed-in session when it holds (resource, action):
// "not signed in", or "permission denied: <resource>.<action> required".
Result<AuthSession> require_permission(AppState& state, std::string_view resource, std::string_view action);

// (warehouse, manage), then bus_publish.
Result<CommandReceipt> require_permission_warehouse_manage(AppState& state, Topic topic, nlohmann::json data);

// publish_command without subject suffix and message id.
Result<CommandReceipt> bus_publish(AppState& state, Topic topic, nlohmann::json data);

// The publish path. A subject suffix is appended as ".<suffix>"; a message
// id already in the outbox is not published again (a "failed" row is
// queued again).
Result<CommandReceipt> publish_command(AppState& state, Topic topic, nlohmann::json data,
                                       std::optional<std::string_view> subject_suffix = std::nullopt,
                                       std::optional<std::string_view> msg_id = std::nullopt);

// Copies taken under their guards.
std::string active_tenant_get(AppState& state);
BusStatus bus_status_get(AppState& state);
std::shared_ptr<LiveClient> live_client_clone(AppState& state);

// Topics whose data carries credentials: never stored with their payload and
// never queued; they are published live or fail.
bool topic_carries_credentials(Topic topic);

}  // namespace brovask
