#pragma once
// The envelopes of the stand-ins' facts, the tenant of a message and the
// name of a tenant's stream.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "envelope/envelope.h"

namespace brovask::standin {

// The tenant of a message: from its tenant subject ("brovask.t.<id>.…"),
// else its "tenant:" tag.
std::optional<std::string> message_tenant(std::string_view subject, const std::vector<std::string>& tags);

// The stream of a tenant: "BROVASK_T_" and the id in capitals, "-" as "_".
std::string tenant_stream_name(std::string_view tenant);

// The envelope of a fact from a stand-in: a new event id, `source` and a
// first tag of the stand-in's name, the schema version given, the tenant's
// tag when there is a tenant. Answering a command: the command's correlation
// id (its own id when it has none) and its id as the causation, its other
// tags kept but "desktop". Without a command: a fresh correlation id.
Result<EventEnvelope> standin_envelope(std::string_view source, Topic topic, std::uint32_t version,
                                       nlohmann::json data, const EventEnvelope* command,
                                       const std::optional<std::string>& tenant);

}  // namespace brovask::standin
