#pragma once
// The checks of a received message that need nothing but its bytes: the
// envelope decoded from one parse, the data of a known topic raised to the
// version in use and validated against that version's schema. They touch no
// state, so the client's delivery thread can run them for the next messages
// while the session thread projects the earlier ones.
#include <expected>
#include <string_view>

#include "envelope/envelope.h"
#include "envelope/envelope_decode.h"

namespace brovask {

struct CheckedFact {
  // The envelope ready for the projection, or why the message cannot be used.
  std::expected<EventEnvelope, IngestError> envelope;
  // Set when the envelope itself failed (not the data's upcast or schema).
  bool envelope_failed = false;
  // Set when the envelope's data holds a member named "password" or "pin",
  // at any depth: its feed item must mask them.
  bool credentials = false;
};

CheckedFact check_fact(std::string_view payload);

// True when `value` holds a member named "password" or "pin" at any depth.
bool mentions_credentials(const nlohmann::json& value);

// What a consumer runs on each delivered message with a payload.
using FactCheck = CheckedFact (*)(std::string_view payload);

}  // namespace brovask
