#pragma once
// The event envelope: the JSON record of every message on the bus, the
// message headers built from it, and the two-decimal number text that
// money fields use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "envelope/topic.h"

namespace brovask {

// Who wrote a message this program publishes.
inline constexpr std::string_view kEnvelopeSource = "desktop-app";
// The first tag of every message this program publishes.
inline constexpr std::string_view kDesktopTag = "desktop";
// The prefix of the tag that binds a message to a tenant.
inline constexpr std::string_view kTenantTagPrefix = "tenant:";

struct EventEnvelope {
  std::string id;
  std::string type;
  std::uint32_t version = 0;
  std::string occurred_at;
  std::string source;
  std::optional<std::string> correlation_id;
  std::optional<std::string> causation_id;
  std::vector<std::string> tags;
  nlohmann::json data;
};

// The envelope of a new message of this program: the caller's message id or
// a fresh UUID, the topic's name and published version, the current UTC
// time, source "desktop-app", a second fresh UUID as correlation id, no
// causation id. Fails only when the random source fails.
Result<EventEnvelope> new_envelope(Topic topic, nlohmann::json data, std::vector<std::string> tags,
                                   std::optional<std::string> message_id = std::nullopt);

// Appends the envelope's compact JSON text to `out`: keys in declared order
// (id, type, version, occurredAt, source, correlationId, causationId, tags,
// data), absent ids left out, `data` with its object keys in byte order.
// Fails only when a text is not valid UTF-8, with the writer's error text.
Result<void> envelope_to_json(const EventEnvelope& envelope, std::string& out);

// Message headers in their fixed order; a bus client adds Nats-Msg-Id.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kHeaderEventType = "X-Event-Type";
inline constexpr std::string_view kHeaderEventVersion = "X-Event-Version";
inline constexpr std::string_view kHeaderEventSource = "X-Event-Source";
inline constexpr std::string_view kHeaderEventTags = "X-Event-Tags";
inline constexpr std::string_view kHeaderCorrelationId = "X-Correlation-Id";
inline constexpr std::string_view kHeaderCausationId = "X-Causation-Id";
inline constexpr std::string_view kHeaderMsgId = "Nats-Msg-Id";

// X-Event-Type, X-Event-Version, X-Event-Source, X-Event-Tags (joined with
// ","), then X-Correlation-Id and X-Causation-Id when present.
HeaderList envelope_headers(const EventEnvelope& envelope);

// The tags of a message this program publishes: "desktop", then
// "tenant:<id>" when the topic is bound to a tenant.
std::vector<std::string> envelope_tags(std::optional<std::string_view> tenant_id);

// A JSON number becomes a JSON string with exactly two decimals (the value
// taken as a double, rounded to nearest on its exact binary value, ties to
// even, no exponent, the sign of a negative value kept). Any other value is
// returned unchanged; numbers inside arrays and objects are not visited.
nlohmann::json json_numbers_to_text(const nlohmann::json& value);

// The two-decimal text of a double, as json_numbers_to_text writes it.
std::string two_decimal_text(double value);

// A currency code as the schemas take it: three ASCII capital letters.
bool is_currency_code(std::string_view text);

}  // namespace brovask
