/*
 * Maps message and correlation ids to command message ids in memory, and tells the interface about
 * command and queue changes. Rebuild fills the map from the outbox through record, forget drops a
 * command's entries, and lookup resolves a fact's ids against it. Each database read releases the
 * shared lock before the ledger lock is taken or an event is emitted, so the two locks are never
 * nested here.
 */
#include "outbox/command_ledger.h"

#include <string>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/log.h"
#include "base/sqlite.h"
#include "outbox/outbox_store.h"
#include "state/host.h"

namespace brovask {

void command_ledger_record(AppState& state, std::string_view msg_id, std::optional<std::string_view> correlation_id) {
  auto ledger = state.ledger_index.lock();
  (*ledger)[std::string(msg_id)] = std::string(msg_id);
  if (correlation_id) (*ledger)[std::string(*correlation_id)] = std::string(msg_id);
}

void command_ledger_forget(AppState& state, std::string_view msg_id) {
  auto ledger = state.ledger_index.lock();
  // Matching on the value finds both keys in one pass: with m1 and c1 mapped to m1, forgetting m1
  // drops both. If c1 was since recorded for m2, it stays.
  std::erase_if(*ledger, [&](const auto& entry) { return entry.second == msg_id; });
}

std::optional<std::string> command_ledger_lookup(AppState& state, const std::optional<std::string>& correlation_id,
                                                 const std::optional<std::string>& causation_id) {
  auto ledger = state.ledger_index.lock();
  if (correlation_id) {
    // A correlation id that is given but unknown still falls through to the causation id.
    if (auto it = ledger->find(*correlation_id); it != ledger->end()) return it->second;
  }
  if (causation_id) {
    if (auto it = ledger->find(*causation_id); it != ledger->end()) return it->second;
  }
  return std::nullopt;
}

CacheResult<void> command_ledger_rebuild(AppState& state) {
  CacheResult<std::vector<std::pair<std::string, std::optional<std::string>>>> rows;
  {
    auto db = state.shared_db.lock();
    rows = outbox_ledger_rows(**db);
  }
  if (!rows) return std::unexpected(rows.error());
  for (const auto& [msg_id, correlation_id] : *rows) {
    // Each call takes the ledger lock anew; when two rows share a correlation id, the later one
    // wins.
    command_ledger_record(state, msg_id,
                          correlation_id ? std::optional<std::string_view>(*correlation_id) : std::nullopt);
  }
  return {};
}

void emit_command_event(AppState& state, std::string_view msg_id) {
  CacheResult<std::optional<OutboxEntry>> entry;
  {
    auto db = state.shared_db.lock();
    entry = outbox_entry_by_msg_id(**db, msg_id);
  }
  if (!entry) {
    log::error(log::kState, "cannot read command " + std::string(msg_id) + ": " + entry.error().text());
    return;
  }
  if (*entry) emit_command_entry(state, **entry);
}

void emit_command_entry(AppState& state, const OutboxEntry& entry) {
  if (!state.app_handle) return;
  if (auto r = state.app_handle->emit_text("bus://command", outbox_entry_to_json(entry)); !r) {
    log::error(log::kState, "cannot emit command: " + r.error().message);
  }
}

void emit_discarded_event(AppState& state, std::string_view msg_id) {
  if (!state.app_handle) return;
  // Built from the id alone, so the outbox row need not exist any more.
  JsonWriter w;
  w.begin_object();
  w.key("id");
  w.string(msg_id);
  w.key("state");
  w.string("discarded");
  w.end_object();
  (void)state.app_handle->emit_text("bus://command", w.take());
}

void emit_queue_count(AppState& state) {
  std::uint64_t count = 0;
  {
    auto db = state.shared_db.lock();
    // The number is a snapshot: once the lock is released, another thread may change the queue
    // before the emit.
    if (auto n = outbox_pending_count(**db)) count = *n;
  }
  if (!state.app_handle) return;
  if (auto r = state.app_handle->emit("bus://queue", nlohmann::json(count)); !r) {
    log::error(log::kState, "cannot emit queue: " + r.error().message);
  }
}

}  // namespace brovask
