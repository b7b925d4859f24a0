#pragma once
// Decoding a received message into its envelope, and the failure of a
// received message's checks.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "envelope/envelope.h"
#include "envelope/schema_registry.h"

namespace brovask {

// Why a received message cannot be used.
struct IngestError {
  enum class Kind { InvalidJson, Envelope, NoUpcaster, Schema };
  Kind kind = Kind::Envelope;
  // InvalidJson: the reader's error; Envelope: the failed check's text;
  // Schema: the schema's message.
  std::string detail;
  // NoUpcaster and Schema: the topic name and the version reached; NoUpcaster
  // also the version it could not be raised to.
  std::string type;
  std::uint32_t version = 0;
  std::uint32_t next_version = 0;

  static IngestError invalid_json(std::string reader_error);
  static IngestError envelope(std::string check);
  static IngestError no_upcaster(std::string type, std::uint32_t version, std::uint32_t next);
  static IngestError schema(PayloadSchemaError error);

  // "payload is not valid JSON: {}", "envelope validation failed: {}",
  // "no upcaster for {} v{} -> v{}", "data validation failed for {} v{}: {}".
  std::string text() const;
  friend bool operator==(const IngestError&, const IngestError&) = default;
};

// Parses and checks a received message's envelope; the first failed check
// decides the error. `data` is null when the key is absent; keys other than
// the envelope's are ignored.
std::expected<EventEnvelope, IngestError> decode_envelope(std::string_view payload);

// True when the text matches ^[a-z][a-z0-9.]*[a-z0-9]$.
bool is_event_type_name(std::string_view text);

// True when the text is an RFC 3339 date-time (full date, "T", time with an
// optional fraction, then "Z" or a numeric offset).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace brovask
