#pragma once
// The event envelope: the JSON record of every message on the bus.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brovask {

struct EventEnvelope {
  std::string id;
  std::string type;
  std::uint32_t version = 0;
  std::string occurred_at;
  std::string source;
  std::optional<std::string> correlation_id;
  std::optional<std::string> causation_id;
  std::vector<std::string> tags;
  nlohmann::json data;
};

}  // namespace brovask
