#pragma once
// The bus connection state as the interface sees it.
#include <optional>
#include <string>

namespace brovask {

enum class BusState { Connecting, Connected, Reconnecting };

struct BusStatus {
  BusState state = BusState::Connecting;
  std::optional<std::string> detail;
  friend bool operator==(const BusStatus&, const BusStatus&) = default;
};

// "connecting", "connected", "reconnecting".
const char* bus_state_text(BusState s);

}  // namespace brovask
