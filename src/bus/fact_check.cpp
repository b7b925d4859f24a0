/*
 * Takes a payload through decoding, upcast and schema validation, then looks for credentials in
 * the data that results. The first step to fail supplies the error, and later steps do not run.
 */
#include "bus/fact_check.h"

#include "envelope/schema_registry.h"
#include "envelope/upcast.h"

namespace brovask {

CheckedFact check_fact(std::string_view payload) {
  auto decoded = decode_envelope(payload);
  if (!decoded) return {std::unexpected(std::move(decoded.error())), true};
  const auto topic = topic_from_name(decoded->type);
  if (!topic) {
    const bool credentials = mentions_credentials(decoded->data);
    // A type that names no known topic passes on as decoded, neither raised nor validated.
    return {std::move(decoded), false, credentials};
  }
  auto raised = upcast_payload(*topic, std::move(*decoded));
  if (!raised) return {std::move(raised), false};
  if (auto valid = validate_command_payload(*topic, raised->version, raised->data); !valid)
    return {std::unexpected(IngestError::schema(std::move(valid.error()))), false};
  const bool credentials = mentions_credentials(raised->data);
  return {std::move(raised), false, credentials};
}

// Keys must match exactly, so "PIN" does not count; the search stops at the first match.
bool mentions_credentials(const nlohmann::json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>())
      if (key == "password" || key == "pin" || mentions_credentials(member)) return true;
  } else if (value.is_array()) {
    for (const auto& item : value)
      if (mentions_credentials(item)) return true;
  }
  return false;
}

}  // namespace brovask
