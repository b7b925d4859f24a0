#pragma once
// The schema registry: the compiled validators of the embedded registry
// document, keyed by (topic name, version), built once at the first
// validation and kept until the process ends.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "envelope/json_schema.h"
#include "envelope/topic.h"

namespace brovask {

// The refusal of a payload.
struct PayloadSchemaError {
  std::string topic;
  std::string message;
  std::uint32_t version = 0;

  // "data validation failed for {topic} v{version}: {message}"
  std::string text() const;
  friend bool operator==(const PayloadSchemaError&, const PayloadSchemaError&) = default;
};

inline constexpr std::string_view kNoSchemaMessage =
    "no generated schema for this (topic, version) — is the schema IR stale?";

class SchemaRegistry {
 public:
  // Compiles every version of every topic of a registry document. The
  // document is part of the program, so any failure is a broken invariant
  // and throws std::logic_error with its fixed text.
  static SchemaRegistry build(std::string_view document);

  // The validator of (topic, version), or null when there is none.
  const CompiledSchema* find(std::string_view topic, std::uint32_t version) const;

  // Checks `data` against the schema of (topic, version).
  std::expected<void, PayloadSchemaError> validate(std::string_view topic, std::uint32_t version,
                                                   const nlohmann::json& data) const;

  // Number of (topic, version) entries.
  std::size_t size() const;
  // The topics of the document with their versions, for inspection.
  const std::unordered_map<std::string, std::map<std::uint32_t, CompiledSchema>>& topics() const {
    return topics_;
  }

 private:
  std::unordered_map<std::string, std::map<std::uint32_t, CompiledSchema>> topics_;
  // The versions of each catalogue topic, by its value, for a lookup
  // without hashing.
  std::array<const std::map<std::uint32_t, CompiledSchema>*, kTopicCount> by_topic_{};

  friend std::expected<void, PayloadSchemaError> validate_command_payload(
      Topic, std::uint32_t, const nlohmann::json&);
};

// The process's registry, built from the embedded document at the first call
// (one build even when several threads ask at once). A build that failed
// leaves it unusable: every call throws its text again.
const SchemaRegistry& schema_registry();

// Checks a message's data against the schema of (topic, version).
std::expected<void, PayloadSchemaError> validate_command_payload(Topic topic, std::uint32_t version,
                                                                 const nlohmann::json& data);

}  // namespace brovask
