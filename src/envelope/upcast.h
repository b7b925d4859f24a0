#pragma once
// Raising the data of a fact published under an older schema version, step
// by step, to the version this program uses.
#include <expected>
#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

#include "envelope/envelope.h"
#include "envelope/envelope_decode.h"
#include "envelope/topic.h"

namespace brovask {

// When the envelope's version is below the topic's version in use, applies
// the step of each version in turn and sets `version` to the version in use;
// a missing step gives NoUpcaster (type, v, v + 1). A version at or above the
// one in use is left as it is.
std::expected<EventEnvelope, IngestError> upcast_payload(Topic topic, EventEnvelope envelope);

// Each named key that is present becomes json_numbers_to_text of its value.
void fields_to_text(nlohmann::json& object, std::initializer_list<std::string_view> keys);

// "amount" as text, then "unitPrice" as text in every object of "lines".
void order_amounts_to_text(nlohmann::json& data);

}  // namespace brovask
