/*
 * Loads the bus topology from a JSON file and answers lookups of streams and topic subjects in it.
 * load_topology reads the whole file, checks its encoding and hands the text to parse_topology,
 * which decodes it through the JsonRecord field tables below. Failures at any stage travel as a
 * TopologyError, whose kind selects the message. The lookups work on the decoded topology and do
 * not touch the file again.
 */
#include "config/topology.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/json_read.h"
#include "base/unicode.h"

namespace brovask {

template <>
struct JsonRecord<StreamDecl> {
  static constexpr std::string_view name = "StreamDecl";
  static constexpr auto fields = std::tuple{
      json_field("name", &StreamDecl::name),
      json_field("subjects", &StreamDecl::subjects),
  };
};

// tenantSubject is the one field marked or_default; resolve_subject takes an unset one to mean
// that the topic uses its plain subject.
template <>
struct JsonRecord<TopicDecl> {
  static constexpr std::string_view name = "TopicDecl";
  static constexpr auto fields = std::tuple{
      json_field("version", &TopicDecl::version),
      json_field("subject", &TopicDecl::subject),
      json_field("tenantSubject", &TopicDecl::tenant_subject).or_default(),
  };
};

template <>
struct JsonRecord<BusTopology> {
  static constexpr std::string_view name = "BusTopology";
  static constexpr auto fields = std::tuple{
      json_field("version", &BusTopology::version),
      json_field("streams", &BusTopology::streams),
      json_field("topics", &BusTopology::topics),
  };
};

std::string TopologyError::text() const {
  switch (kind) {
    case Kind::Read: return "cannot read " + subject + ": " + detail;
    case Kind::Parse: return "cannot parse " + subject + ": " + detail;
    case Kind::UnknownStream:
      return "stream \"" + subject + "\" is not declared in config/events.json \u2014 the topology is external (ADR-2)";
    case Kind::UnknownTopic: return "topic \"" + subject + "\" is not declared in config/events.json";
  }
  // Reached just when `kind` matches none of the cases.
  return {};
}

// `path` serves as the label in the error text; nothing is opened here.
std::expected<BusTopology, TopologyError> parse_topology(std::string_view text, const std::string& path) {
  auto topology = read_json<BusTopology>(text);
  if (!topology) return std::unexpected(TopologyError{TopologyError::Kind::Parse, path, topology.error().message});
  return std::move(*topology);
}

std::expected<BusTopology, TopologyError> load_topology(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto read_error = [&](int error) {
    return std::unexpected(TopologyError{TopologyError::Kind::Read, shown, std::strerror(error)});
  };
  // open() of an empty path fails with ENOENT, as a missing file does.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return read_error(errno);
  std::string text;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data arrived, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return read_error(error);
    }
    if (n == 0) break;
    // A read may return fewer bytes than asked for, so only the n bytes received are added; 0
    // marks the end of the file.
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character may be split between two reads. It is reported as
  // a Read error, before parsing starts.
  if (!is_valid_utf8(text))
    return std::unexpected(TopologyError{TopologyError::Kind::Read, shown, "stream did not contain valid UTF-8"});
  return parse_topology(text, shown);
}

// The pointer leads into `topology`, which must outlive it with its streams unchanged. If a name
// occurs twice, the first is given.
std::expected<const StreamDecl*, TopologyError> find_stream(const BusTopology& topology, std::string_view name) {
  for (const StreamDecl& s : topology.streams)
    if (s.name == name) return &s;
  return std::unexpected(TopologyError{TopologyError::Kind::UnknownStream, std::string(name), {}});
}

std::expected<ResolvedSubject, TopologyError> resolve_subject(const BusTopology& topology, std::string_view topic,
                                                              std::string_view tenant_id) {
  auto it = topology.topics.find(topic);
  if (it == topology.topics.end())
    return std::unexpected(TopologyError{TopologyError::Kind::UnknownTopic, std::string(topic), {}});
  const TopicDecl& decl = it->second;
  if (!decl.tenant_subject) return ResolvedSubject{decl.subject, false};

  static constexpr std::string_view kPlaceholder = "{tenant}";
  const std::string& pattern = *decl.tenant_subject;
  std::string subject;
  std::size_t from = 0;
  // For "a.{tenant}.b" and the id "t7", the placeholder is found at 2: "a." and "t7" are added and
  // `from` becomes 10, so the append after the loop adds ".b", giving "a.t7.b". The search runs
  // over the pattern, not the output, so an id is not itself expanded.
  for (std::size_t at; (at = pattern.find(kPlaceholder, from)) != std::string::npos; from = at + kPlaceholder.size())
    subject.append(pattern, from, at - from).append(tenant_id);
  subject.append(pattern, from);
  return ResolvedSubject{std::move(subject), true};
}

}  // namespace brovask
