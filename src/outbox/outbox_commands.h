#pragma once
// The interface's commands on the outbox: the command queue list, retrying a
// parked command and discarding one that was not sent.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/outbox_store.h"
#include "state/app_state.h"

namespace brovask {

// The newest 100 rows of every state, as OutboxEntry objects. Open before
// sign-in: the page lists the queue on its first screen.
Result<std::vector<OutboxEntry>> commands_list(AppState& state);

// Puts a "failed" row back in the queue and wakes the drain; null. Any other
// row or an unknown id is left alone. Needs a signed-in session.
Result<nlohmann::json> command_retry(AppState& state, const std::string& id);

// Deletes a "queued" or "failed" row and forgets it in the ledger; null.
// Rows already sent are never deleted. Needs a signed-in session.
Result<nlohmann::json> command_discard(AppState& state, const std::string& id);

}  // namespace brovask
