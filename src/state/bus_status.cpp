/*
 * Turns a bus state into fixed text; a value outside the enum gives "connecting".
 */
#include "state/bus_status.h"

namespace brovask {

const char* bus_state_text(BusState s) {
  switch (s) {
    case BusState::Connecting: return "connecting";
    case BusState::Connected: return "connected";
    case BusState::Reconnecting: return "reconnecting";
  }
  return "connecting";
}

}  // namespace brovask
