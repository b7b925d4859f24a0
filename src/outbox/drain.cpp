#include "outbox/drain.h"

#include <string>
#include <utility>

#include "base/log.h"
#include "outbox/command_ledger.h"
#include "outbox/outbox_store.h"
#include "outbox/payload_file.h"
#include "state/bus_status.h"

namespace brovask {
namespace {

constexpr std::string_view kNothingToSend = "nothing to send: the command was stored without its data";

CacheResult<std::vector<QueuedMessage>> read_batch(AppState& state) {
  auto db = state.shared_db.lock();
  return outbox_queued_batch(**db);
}

// Parks a row at once; false when the row could not be parked (logged by the caller).
CacheResult<bool> park(AppState& state, const std::string& msg_id, std::string_view reason) {
  CacheResult<bool> parked;
  {
    auto db = state.shared_db.lock();
    parked = outbox_park(**db, msg_id, reason);
  }
  emit_command_event(state, msg_id);
  emit_queue_count(state);
  return parked;
}

Result<void> mark_sent(AppState& state, const QueuedMessage& m, const PublishAck& ack) {
  log::info(log::kBus, "queued command " + m.msg_id + " published",
            {{"stream", ack.stream}, {"seq", std::to_string(ack.sequence)}});
  CacheResult<void> marked;
  {
    auto db = state.shared_db.lock();
    marked = outbox_mark_sent(**db, m.msg_id);
  }
  if (!marked) return fail(marked.error().text());
  emit_command_event(state, m.msg_id);
  return {};
}

// A failed send: counted; below the threshold it ends the run (the error),
// at the threshold the row is parked and the run goes on (success).
Result<void> count_failure(AppState& state, const QueuedMessage& m, const std::string& text) {
  std::int64_t attempts;
  {
    auto db = state.shared_db.lock();
    attempts = outbox_count_failure(**db, m.msg_id);
  }
  if (attempts < kOutboxParkAfter) return fail(text);
  log::error(log::kBus,
             "command " + m.msg_id + " failed " + std::to_string(attempts) + " times, parking it: " + text);
  // A park that did not take leaves the row queued: end the run rather than
  // read it straight back into the next batch.
  if (auto parked = park(state, m.msg_id, text); !parked) return fail(text);
  return {};
}

// A row that can never be sent as stored is parked at once, with the reason.
Result<void> park_unsendable(AppState& state, const QueuedMessage& m, const std::string& reason) {
  log::error(log::kBus, "command " + m.msg_id + " cannot be sent, parking it: " + reason);
  auto parked = park(state, m.msg_id, reason);
  if (!parked) return fail(parked.error().text());
  // A row that is no longer queued was moved meanwhile; either way it leaves the batch.
  return {};
}

// Reads a payload kept in a file; false when the row left "queued" meanwhile.
Result<bool> load_payload(AppState& state, QueuedMessage& m) {
  if (!m.payload.empty() || m.defect) return true;
  CacheResult<bool> loaded;
  {
    auto db = state.shared_db.lock();
    loaded = outbox_load_payload(**db, m);
  }
  if (!loaded) return fail(loaded.error().text());
  return *loaded;
}

// Payload files that no pending row names any more (a row answered or
// discarded while its file was in use, a run cut short).
void sweep_payload_files(AppState& state) {
  CacheResult<std::size_t> swept;
  {
    auto db = state.shared_db.lock();
    swept = payload_files_sweep(**db);
  }
  if (!swept) log::warn(log::kBus, "cannot sweep the outbox payload files: " + swept.error().text());
}

// Sends one row; an error ends the run.
Result<void> drain_row(AppState& state, const LiveClient& client, QueuedMessage& m, std::uint64_t& published) {
  auto loaded = load_payload(state, m);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return {};
  if (m.defect) return park_unsendable(state, m, *m.defect);
  if (m.payload.empty()) return park_unsendable(state, m, std::string(kNothingToSend));
  auto outcome = client.publish(m.subject, m.payload, m.headers, m.msg_id);
  // The payload is not kept for the rest of the batch.
  std::string().swap(m.payload);
  if (outcome) {
    ++published;
    return mark_sent(state, m, *outcome);
  }
  if (outcome.error().refused) return park_unsendable(state, m, outcome.error().text);
  return count_failure(state, m, outcome.error().text);
}

}  // namespace

Result<std::uint64_t> flush_outbox(AppState& state, const LiveClient& client, std::stop_token stop) {
  std::uint64_t published = 0;
  while (true) {
    auto batch = read_batch(state);
    if (!batch) return fail(batch.error().text());
    if (batch->empty()) {
      sweep_payload_files(state);
      return published;
    }
    for (QueuedMessage& m : *batch) {
      if (stop.stop_requested()) return published;
      if (auto r = drain_row(state, client, m, published); !r) return std::unexpected(r.error());
    }
  }
}

void outbox_retry_loop(std::stop_token stop, AppStateHandle state) {
  std::stop_callback wake_on_stop(stop, [&] { state->outbox_wake.notify(); });
  while (true) {
    state->outbox_wake.wait_for(kOutboxRetryPeriod);
    if (stop.stop_requested()) return;
    std::shared_ptr<LiveClient> client;
    {
      std::lock_guard guard(state->live_client.mutex);
      client = state->live_client.value;
    }
    if (!client) return;
    if (state->bus_status.lock()->state != BusState::Connected) continue;
    auto run = flush_outbox(*state, *client, stop);
    if (!run) log::warn(log::kBus, "outbox flush retry failed: " + run.error().message);
    else if (*run > 0) emit_queue_count(*state);
  }
}

OutboxRetryTask::OutboxRetryTask(AppStateHandle state) : thread_(outbox_retry_loop, std::move(state)) {}

OutboxRetryTask::~OutboxRetryTask() { stop(); }

void OutboxRetryTask::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace brovask
