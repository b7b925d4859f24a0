#pragma once
// BusTopology: the bus topology file (default config/events.json). It names
// the JetStream streams that the program reads and, per topic, the subject it
// publishes to. Read once at start-up and only read afterwards, without a guard.
//
// The file is one JSON value: {"version", "streams", "topics"} or the array
// [version, streams, topics]; a stream is {"name", "subjects"} or [name,
// subjects]; a topic is {"version", "subject", "tenantSubject"?} or
// [version, subject, tenantSubject?]. Unknown keys are skipped, a repeated key
// of a record is an error, a topic named twice keeps the later entry.
#include <cstdint>
#include <cstddef>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brovask {

struct StreamDecl {
  std::string name;
  std::vector<std::string> subjects;
};

struct TopicDecl {
  std::uint32_t version = 0;
  std::string subject;
  // "tenantSubject": every "{tenant}" in it stands for the tenant id.
  std::optional<std::string> tenant_subject;
};

// Topic names are looked up by string_view without a copy.
struct TopicNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using TopicDecls = std::unordered_map<std::string, TopicDecl, TopicNameHash, std::equal_to<>>;

struct BusTopology {
  std::uint32_t version = 0;
  std::vector<StreamDecl> streams;
  TopicDecls topics;
};

struct TopologyError {
  enum class Kind { Read, Parse, UnknownStream, UnknownTopic };
  Kind kind;
  // Read, Parse: the path as given; UnknownStream / UnknownTopic: the name.
  std::string subject;
  // Read: the system's error text; Parse: the JSON reader's message.
  std::string detail;

  // "cannot read <path>: <error>", "cannot parse <path>: <message>",
  // "stream \"<name>\" is not declared in config/events.json — the topology is external (ADR-2)",
  // "topic \"<name>\" is not declared in config/events.json".
  std::string text() const;
};

// Where a topic is published.
struct ResolvedSubject {
  std::string subject;
  bool tenant_scoped = false;
};

// Reads and parses the file; only its form is checked.
std::expected<BusTopology, TopologyError> load_topology(const std::filesystem::path& path);
// Parses topology text; `path` only names the file in the error.
std::expected<BusTopology, TopologyError> parse_topology(std::string_view text, const std::string& path);

// The first stream of that name, in file order.
std::expected<const StreamDecl*, TopologyError> find_stream(const BusTopology& topology, std::string_view name);

// The topic's subject: its tenantSubject with each "{tenant}" replaced by the
// tenant id (tenant-scoped), else its subject.
std::expected<ResolvedSubject, TopologyError> resolve_subject(const BusTopology& topology, std::string_view topic,
                                                              std::string_view tenant_id);

}  // namespace brovask
