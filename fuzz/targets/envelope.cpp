// Fuzz entry point for the envelope decoder, the upcasting and the payload
// validator. Whatever the bytes, nothing may crash, hang or disagree: the
// fast check and the error report must give the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_read.h"
#include "envelope/envelope.h"
#include "envelope/envelope_decode.h"
#include "envelope/schema_registry.h"
#include "envelope/upcast.h"

using namespace brovask;

namespace {

void check_agreement(Topic topic, std::uint32_t version, const nlohmann::json& data) {
  const CompiledSchema* schema = schema_registry().find(topic_name(topic), version);
  if (!schema) return;
  const bool valid = schema->is_valid(data);
  const auto error = schema->first_error(data);
  if (valid == error.has_value()) std::abort();
  auto result = validate_command_payload(topic, version, data);
  if (result.has_value() != valid) std::abort();
  if (!result) (void)result.error().text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(bytes), size);

  auto envelope = decode_envelope(payload);
  if (envelope) {
    std::string text;
    (void)envelope_to_json(*envelope, text);
    (void)envelope_headers(*envelope);
    if (auto topic = topic_from_name(envelope->type)) {
      auto raised = upcast_payload(*topic, std::move(*envelope));
      if (raised)
        check_agreement(*topic, raised->version, raised->data);
      else
        (void)raised.error().text();
    }
  } else {
    (void)envelope.error().text();
  }

  // The bytes themselves as a payload of a topic picked by their length.
  if (auto value = parse_json(payload)) {
    const Topic topic = topic_at(size % kTopicCount);
    check_agreement(topic, topic_version(topic), *value);
    (void)json_numbers_to_text(*value);
  }
  return 0;
}
