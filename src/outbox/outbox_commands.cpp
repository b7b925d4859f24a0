/*
 * Lists, retries and discards outbox rows for the interface. Each command does its store work
 * under the shared database lock, releases it, and only then updates the ledger, emits events or
 * wakes the drain. Those follow-ups run only when a row really changed; otherwise retry and
 * discard still succeed with null.
 */
#include "outbox/outbox_commands.h"

#include <mutex>
#include <shared_mutex>

#include "outbox/command_ledger.h"
#include "outbox/outbox_store.h"

namespace brovask {
namespace {

Result<void> require_signed_in(AppState& state) {
  std::shared_lock guard(state.auth_session.mutex);
  if (!state.auth_session.value) return fail("not signed in");
  return {};
}

}  // namespace

Result<std::vector<OutboxEntry>> commands_list(AppState& state) {
  CacheResult<std::vector<OutboxEntry>> rows;
  {
    auto db = state.shared_db.lock();
    rows = outbox_list(**db);
  }
  if (!rows) return fail(rows.error().text());
  return std::move(*rows);
}

Result<nlohmann::json> command_retry(AppState& state, const std::string& id) {
  if (auto signed_in = require_signed_in(state); !signed_in) return std::unexpected(signed_in.error());
  CacheResult<bool> changed;
  std::optional<std::string> correlation_id;
  {
    auto db = state.shared_db.lock();
    changed = outbox_requeue_failed(**db, id);
    if (changed && *changed) {
      // Read under the same lock as the requeue, so the row cannot change in between. If this read
      // fails, the retry still stands and the ledger entry goes without a correlation id.
      if (auto entry = outbox_entry_by_msg_id(**db, id); entry && *entry) correlation_id = (*entry)->correlation_id;
    }
  }
  if (!changed) return fail(changed.error().text());
  if (*changed) {
    // The answer to the command, when it comes, must still find it.
    command_ledger_record(state, id, correlation_id ? std::optional<std::string_view>(*correlation_id) : std::nullopt);
    emit_command_event(state, id);
    emit_queue_count(state);
    // Last, so that the ledger knows the command before the drain can send it and an answer can
    // arrive.
    state.outbox_wake.notify();
  }
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> command_discard(AppState& state, const std::string& id) {
  if (auto signed_in = require_signed_in(state); !signed_in) return std::unexpected(signed_in.error());
  CacheResult<bool> deleted;
  {
    auto db = state.shared_db.lock();
    deleted = outbox_discard(**db, id);
  }
  if (!deleted) return fail(deleted.error().text());
  if (*deleted) {
    command_ledger_forget(state, id);
    emit_discarded_event(state, id);
    emit_queue_count(state);
  }
  return nlohmann::json(nullptr);
}

}  // namespace brovask
