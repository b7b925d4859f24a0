#include "bus/fact_check.h"

#include "envelope/schema_registry.h"
#include "envelope/upcast.h"

namespace brovask {

CheckedFact check_fact(std::string_view payload) {
  auto decoded = decode_envelope(payload);
  if (!decoded) return {std::unexpected(std::move(decoded.error())), true};
  const auto topic = topic_from_name(decoded->type);
  if (!topic) return {std::move(decoded), false};
  auto raised = upcast_payload(*topic, std::move(*decoded));
  if (!raised) return {std::move(raised), false};
  if (auto valid = validate_command_payload(*topic, raised->version, raised->data); !valid)
    return {std::unexpected(IngestError::schema(std::move(valid.error()))), false};
  return {std::move(raised), false};
}

}  // namespace brovask
