#pragma once
// The connection status shown in the status bar: stored in AppState
// ("status lock"), logged, and pushed to the interface as bus://status.
#include <optional>
#include <string>

#include "state/app_state.h"

namespace brovask {

inline constexpr std::string_view kStatusEvent = "bus://status";

// "Connecting", "Connected", "Reconnecting": the state's name in logs.
const char* bus_state_log_name(BusState state);

// Stores the status unless it equals the stored one; a new status is logged
// (INFO "connection status") and emitted as bus://status.
void set_bus_status(AppState& state, BusState bus_state, std::optional<std::string> detail);

}  // namespace brovask
