/*
 * Records a connection status, then logs it and sends it to the interface as JSON. The status lock
 * covers only the compare and the store; logging and emitting work from the local copy after it is
 * released.
 */
#include "bus/bus_status.h"

#include "base/json_writer.h"
#include "base/log.h"
#include "state/host.h"
#include "views/feed_json.h"

namespace brovask {

const char* bus_state_log_name(BusState state) {
  switch (state) {
    case BusState::Connecting: return "Connecting";
    case BusState::Connected: return "Connected";
    case BusState::Reconnecting: return "Reconnecting";
  }
  return "Connecting";
}

void set_bus_status(AppState& state, BusState bus_state, std::optional<std::string> detail) {
  BusStatus next{bus_state, std::move(detail)};
  if (!state.bus_status.broken()) {
    auto stored = state.bus_status.lock();
    // A repeated status ends here, so it is neither logged nor emitted again.
    if (*stored == next) return;
    *stored = next;
  } else {
    state.bus_status.lock();  // throws: the guard is broken
  }
  if (next.detail)
    log::info(log::kState, "connection status", {{"state", bus_state_log_name(bus_state)}, {"detail", *next.detail}});
  else
    log::info(log::kState, "connection status", {{"state", bus_state_log_name(bus_state)}});
  JsonWriter w;
  bus_status_to_json(w, next);
  // A missing window becomes an ordinary failed result: the error is logged and the status stays
  // stored.
  Result<void> sent = state.app_handle ? state.app_handle->emit_text(kStatusEvent, w.take())
                                       : fail("no window to emit to");
  if (!sent) log::error(log::kState, "cannot emit status: " + sent.error().message);
}

}  // namespace brovask
