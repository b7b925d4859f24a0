#pragma once
// The command ledger (AppState::ledger_index, "ledger index lock"): message
// ids and correlation ids of this program's commands, each mapped to the
// command's message id, so that the ingest can tell which fact answers which
// command. And the two command events of the interface:
//   bus://command  the OutboxEntry of one row as it now stands, or
//                  {"id":…,"state":"discarded"} for a deleted row;
//   bus://queue    the number of pending rows, a bare integer.
// Events never fail their caller: read and emit failures are logged.
#include <optional>
#include <string>
#include <string_view>

#include "base/cache_error.h"
#include "outbox/outbox_store.h"
#include "state/app_state.h"

namespace brovask {

// Maps msg_id to itself, then correlation_id (when given) to msg_id. A key
// recorded again takes the new value.
void command_ledger_record(AppState& state, std::string_view msg_id, std::optional<std::string_view> correlation_id);

// Removes every entry whose value is msg_id (its own key and its correlation key).
void command_ledger_forget(AppState& state, std::string_view msg_id);

// The message id of the command a fact answers: found by the fact's
// correlation id, else by its causation id.
std::optional<std::string> command_ledger_lookup(AppState& state, const std::optional<std::string>& correlation_id,
                                                 const std::optional<std::string>& causation_id);

// Fills the ledger from the outbox at start-up: every row that an answer can
// still move ("queued", "sent", "applied", "failed"). A failed read is
// returned for the caller to log; nothing is recorded then.
CacheResult<void> command_ledger_rebuild(AppState& state);

// Emits bus://command with the row's current entry; a row that is gone emits nothing.
void emit_command_event(AppState& state, std::string_view msg_id);

// Emits bus://command with an entry that a change has just written.
void emit_command_entry(AppState& state, const OutboxEntry& entry);

// Emits bus://command in the discarded form {"id":…,"state":"discarded"}.
void emit_discarded_event(AppState& state, std::string_view msg_id);

// Emits bus://queue with the pending count (0 when it cannot be read).
void emit_queue_count(AppState& state);

}  // namespace brovask
