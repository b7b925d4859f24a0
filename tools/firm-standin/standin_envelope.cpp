/*
 * Builds the envelopes of published facts and ties tenant ids to subjects, tags and stream names.
 * standin_envelope writes the tenant as a tag that message_tenant can read back, so both must keep
 * to the same prefix.
 */
#include "standin_envelope.h"

#include <algorithm>

namespace brovask::standin {

std::optional<std::string> message_tenant(std::string_view subject, const std::vector<std::string>& tags) {
  constexpr std::string_view prefix = "brovask.t.";
  if (subject.starts_with(prefix)) {
    subject.remove_prefix(prefix.size());
    const std::size_t dot = subject.find('.');
    // "brovask.t.acme.events.x" gives "acme"; with an empty id or no dot after it, the tags
    // decide.
    if (dot != std::string_view::npos && dot > 0) return std::string(subject.substr(0, dot));
  }
  for (const std::string& tag : tags)
    if (tag.starts_with(kTenantTagPrefix) && tag.size() > kTenantTagPrefix.size()) return tag.substr(kTenantTagPrefix.size());
  return std::nullopt;
}

std::string tenant_stream_name(std::string_view tenant) {
  std::string name = "BROVASK_T_";
  // "shop-12" becomes "BROVASK_T_SHOP_12"; digits and other characters stay as they are.
  for (char c : tenant) name += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

Result<EventEnvelope> standin_envelope(std::string_view source, Topic topic, std::uint32_t version,
                                       nlohmann::json data, const EventEnvelope* command,
                                       const std::optional<std::string>& tenant) {
  std::vector<std::string> tags{std::string(source)};
  // The source is already the first tag, so a command that carries it too does not double it.
  if (command)
    for (const std::string& tag : command->tags)
      if (tag != kDesktopTag && tag != source) tags.push_back(tag);
  if (tenant) {
    const std::string tag = std::string(kTenantTagPrefix) + *tenant;
    // The command's copied tags may name this tenant already.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  auto envelope = new_envelope(topic, std::move(data), std::move(tags));
  if (!envelope) return envelope;
  envelope->version = version;
  envelope->source = std::string(source);
  if (command) {
    envelope->correlation_id = command->correlation_id.value_or(command->id);
    envelope->causation_id = command->id;
  }
  return envelope;
}

}  // namespace brovask::standin
