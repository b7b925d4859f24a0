#pragma once
// The program's identity for the page, and the desktop notice of a new release.
#include <string>

#include "base/error.h"

namespace brovask {

struct AppState;

// {"name","version","updaterConfigured","updaterError":null} as JSON text, in that order.
std::string app_info_text();

// Shows "Brovask Desk update available" for `version`; null on success,
// "notification failed: <reason>" otherwise.
Result<void> notify_update_available(AppState& state, const std::string& version);

}  // namespace brovask
