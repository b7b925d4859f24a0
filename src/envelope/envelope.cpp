#include "envelope/envelope.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>

#include "base/json_writer.h"
#include "base/time_text.h"
#include "base/unicode.h"
#include "base/uuid.h"

namespace brovask {
namespace {

// Appends `text` as a JSON string. The standard escaping: '"', '\' and the
// control characters; every other character as UTF-8. Invalid UTF-8 is the
// writer's error. The shared writer escapes valid UTF-8 byte for byte as the
// library's dump does, without building a value for it.
void append_string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) append_json_string(out, text);
  else out += nlohmann::json(text).dump();
}

// Appends `value` byte for byte as the library's dump writes it: strings and
// keys by the shared writer (the same escaping, much faster on long strings
// such as files as Base64 text), floating-point numbers by the very routine
// that the dump calls. False, with `out` partly written, for a text that is
// not valid UTF-8 or a binary value: the library writes (or refuses) those.
bool append_as_dumped(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::boolean:
    case Type::number_integer:
    case Type::number_unsigned:
      append_json_value(out, value);
      return true;
    case Type::number_float: {
      const double x = value.get_ref<const nlohmann::json::number_float_t&>();
      if (!std::isfinite(x)) {
        out.append("null");
        return true;
      }
      char digits[64];
      out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, x));
      return true;
    }
    case Type::string: {
      const auto& text = value.get_ref<const nlohmann::json::string_t&>();
      if (!is_valid_utf8(text)) return false;
      append_json_string(out, text);
      return true;
    }
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_as_dumped(out, element)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!is_valid_utf8(name)) return false;
        append_json_string(out, name);
        out.push_back(':');
        if (!append_as_dumped(out, member)) return false;
      }
      out.push_back('}');
      return true;
    }
    default:
      return false;
  }
}

// The data's text is the library's dump.
void append_data(std::string& out, const nlohmann::json& data) {
  const std::size_t start = out.size();
  if (append_as_dumped(out, data)) return;
  out.resize(start);
  out += data.dump();
}

void append_key(std::string& out, std::string_view key) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

}  // namespace

Result<EventEnvelope> new_envelope(Topic topic, nlohmann::json data, std::vector<std::string> tags,
                                   std::optional<std::string> message_id) {
  EventEnvelope envelope;
  if (message_id) {
    envelope.id = std::move(*message_id);
  } else {
    auto id = new_uuid_text();
    if (!id) return std::unexpected(id.error());
    envelope.id = std::move(*id);
  }
  envelope.type = std::string(topic_name(topic));
  envelope.version = topic_version(topic);
  envelope.occurred_at = utc_now_text();
  envelope.source = std::string(kEnvelopeSource);
  auto correlation = new_uuid_text();
  if (!correlation) return std::unexpected(correlation.error());
  envelope.correlation_id = std::move(*correlation);
  envelope.tags = std::move(tags);
  envelope.data = std::move(data);
  return envelope;
}

Result<void> envelope_to_json(const EventEnvelope& envelope, std::string& out) {
  const std::size_t start = out.size();
  try {
    out.push_back('{');
    append_key(out, "id");
    append_string(out, envelope.id);
    out.push_back(',');
    append_key(out, "type");
    append_string(out, envelope.type);
    out.push_back(',');
    append_key(out, "version");
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, envelope.version).ptr;
    out.append(digits, end);
    out.push_back(',');
    append_key(out, "occurredAt");
    append_string(out, envelope.occurred_at);
    out.push_back(',');
    append_key(out, "source");
    append_string(out, envelope.source);
    if (envelope.correlation_id) {
      out.push_back(',');
      append_key(out, "correlationId");
      append_string(out, *envelope.correlation_id);
    }
    if (envelope.causation_id) {
      out.push_back(',');
      append_key(out, "causationId");
      append_string(out, *envelope.causation_id);
    }
    out.push_back(',');
    append_key(out, "tags");
    out.push_back('[');
    for (std::size_t i = 0; i < envelope.tags.size(); ++i) {
      if (i) out.push_back(',');
      append_string(out, envelope.tags[i]);
    }
    out.push_back(']');
    out.push_back(',');
    append_key(out, "data");
    append_data(out, envelope.data);
    out.push_back('}');
  } catch (const std::exception& e) {
    out.resize(start);
    return fail(e.what());
  }
  return {};
}

HeaderList envelope_headers(const EventEnvelope& envelope) {
  HeaderList headers;
  headers.reserve(6);
  headers.emplace_back(kHeaderEventType, envelope.type);
  headers.emplace_back(kHeaderEventVersion, std::to_string(envelope.version));
  headers.emplace_back(kHeaderEventSource, envelope.source);
  std::string tags;
  for (std::size_t i = 0; i < envelope.tags.size(); ++i) {
    if (i) tags.push_back(',');
    tags += envelope.tags[i];
  }
  headers.emplace_back(kHeaderEventTags, std::move(tags));
  if (envelope.correlation_id) headers.emplace_back(kHeaderCorrelationId, *envelope.correlation_id);
  if (envelope.causation_id) headers.emplace_back(kHeaderCausationId, *envelope.causation_id);
  return headers;
}

std::vector<std::string> envelope_tags(std::optional<std::string_view> tenant_id) {
  std::vector<std::string> tags{std::string(kDesktopTag)};
  if (tenant_id) tags.push_back(std::string(kTenantTagPrefix) + std::string(*tenant_id));
  return tags;
}

std::string two_decimal_text(double value) {
  // Fixed notation with precision 2 rounds the exact binary value, ties to
  // even; the largest double needs 309 integer digits.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (ec != std::errc{}) return {};
  return std::string(buffer, end);
}

nlohmann::json json_numbers_to_text(const nlohmann::json& value) {
  if (!value.is_number()) return value;
  return two_decimal_text(value.get<double>());
}

bool is_currency_code(std::string_view text) {
  if (text.size() != 3) return false;
  for (char c : text)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace brovask
