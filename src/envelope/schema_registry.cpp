/*
 * Builds a table of compiled schemas from the registry document and checks message data against
 * it. build() parses the JSON, compiles each version of each topic, then links the catalogue's
 * topics to their version maps. Lookups come in two ways, by topic name through find() or by Topic
 * value through by_topic_, and both end in check(), which turns a missing schema or a failed
 * validation into a PayloadSchemaError. The shared instance is created on first use, and a failed
 * build is remembered rather than retried.
 */
#include "envelope/schema_registry.h"

#include <charconv>
#include <mutex>
#include <stdexcept>

#include "envelope/schema_document.h"

namespace brovask {

using nlohmann::json;

namespace {

// A version member name as an unsigned 32-bit decimal number.
std::expected<std::uint32_t, std::string> parse_version(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The overflow test comes first because from_chars also reports overflow through ec:
  // "4294967296" would otherwise get the invalid digit text below.
  if (ec == std::errc::result_out_of_range) return std::unexpected("number too large to fit in target type");
  // from_chars stops at the first non-digit without an error, so "12x" parses as 12 with end short
  // of the text; comparing end rejects it. A leading "+" or "-" fails as well.
  if (ec != std::errc{} || end != text.data() + text.size())
    return std::unexpected("invalid digit found in string");
  return value;
}

// Members that hold credentials: their values stay out of error texts, which
// are shown to the operator and logged.
const CompileOptions& registry_compile_options() {
  static const CompileOptions options{{"password", "pin"}};
  return options;
}

}  // namespace

std::string PayloadSchemaError::text() const {
  return "data validation failed for " + topic + " v" + std::to_string(version) + ": " + message;
}

SchemaRegistry SchemaRegistry::build(std::string_view document) {
  json ir;
  try {
    ir = json::parse(document);
  } catch (const json::exception& e) {
    throw std::logic_error(std::string("generated schema IR must be valid JSON: ") + e.what());
  }
  if (!ir.is_object()) throw std::logic_error("IR must be a topic map");

  SchemaRegistry registry;
  for (const auto& [topic, entry] : ir.items()) {
    if (!entry.is_object() || !entry.contains("versions") || !entry["versions"].is_object())
      throw std::logic_error("IR topic must have versions");
    // Creates the topic's map even when its versions object is empty; such a topic is listed by
    // topics() but adds nothing to size().
    auto& versions = registry.topics_[topic];
    for (const auto& [name, schema] : entry["versions"].items()) {
      auto compiled = CompiledSchema::compile(schema, registry_compile_options());
      if (!compiled)
        throw std::logic_error("generated schema for " + topic + " v" + name +
                               " must compile: " + compiled.error().message);
      auto number = parse_version(name);
      if (!number) throw std::logic_error("IR versions are numbers: " + number.error());
      // Names are keyed by their number, so "1" and "01" would share one entry and the one visited
      // later would win.
      versions.insert_or_assign(*number, std::move(*compiled));
    }
  }
  for (std::size_t i = 0; i < kTopicCount; ++i) {
    auto it = registry.topics_.find(std::string(topic_name(topic_at(i))));
    // The pointer stays valid when the registry is moved, because moving an unordered_map hands
    // over its nodes. A catalogue topic that the document lacks keeps a null slot.
    if (it != registry.topics_.end()) registry.by_topic_[i] = &it->second;
  }
  return registry;
}

const CompiledSchema* SchemaRegistry::find(std::string_view topic, std::uint32_t version) const {
  auto it = topics_.find(std::string(topic));
  if (it == topics_.end()) return nullptr;
  auto v = it->second.find(version);
  return v == it->second.end() ? nullptr : &v->second;
}

std::size_t SchemaRegistry::size() const {
  std::size_t n = 0;
  for (const auto& [topic, versions] : topics_) n += versions.size();
  return n;
}

namespace {

std::expected<void, PayloadSchemaError> check(const CompiledSchema* schema, std::string_view topic,
                                              std::uint32_t version, const json& data) {
  if (!schema) return std::unexpected(PayloadSchemaError{std::string(topic), std::string(kNoSchemaMessage), version});
  if (schema->is_valid(data)) return {};
  // Dereferencing first_error() relies on it giving a text whenever is_valid() is false. Only
  // refused data pays for building that text.
  return std::unexpected(
      PayloadSchemaError{std::string(topic), *schema->first_error(data), version});
}

}  // namespace

std::expected<void, PayloadSchemaError> SchemaRegistry::validate(std::string_view topic,
                                                                 std::uint32_t version,
                                                                 const json& data) const {
  return check(find(topic, version), topic, version, data);
}

const SchemaRegistry& schema_registry() {
  static std::once_flag once;
  static std::unique_ptr<SchemaRegistry> registry;
  static std::string failure;
  // The exception is caught inside the callable so that call_once counts the run as done; an
  // escaping one would make the next caller build again.
  std::call_once(once, [] {
    try {
      registry = std::make_unique<SchemaRegistry>(SchemaRegistry::build(embedded_schema_document()));
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!registry) throw std::logic_error(failure);
  return *registry;
}

std::expected<void, PayloadSchemaError> validate_command_payload(Topic topic, std::uint32_t version,
                                                                 const json& data) {
  const SchemaRegistry& registry = schema_registry();
  const CompiledSchema* schema = nullptr;
  // Indexes by the enumerator's value without a range check, so the topic must be one of the
  // catalogue. An absent topic and an unknown version both leave schema null, which check()
  // reports with kNoSchemaMessage.
  if (const auto* versions = registry.by_topic_[static_cast<std::size_t>(topic)]) {
    auto it = versions->find(version);
    if (it != versions->end()) schema = &it->second;
  }
  return check(schema, topic_name(topic), version, data);
}

}  // namespace brovask
