#include <functional>

#include "base/log.h"
#include "bus/ordered_consumer.h"
#include "bus/replay_writer.h"
#include "bus/session.h"
#include "caches/cache_meta.h"
#include "projection/cache_write.h"
#include "projection/project_event.h"
#include "views/snapshot_emit.h"

namespace brovask {
namespace {

std::string decimal(std::uint64_t v) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

Result<IngestOutcome> ingest_delivered(const SessionLink& link, const BusMessage& message, StreamKind kind,
                                       bool replay, std::optional<CheckedFact> checked, ReplayWrites* writes) {
  if (!message.wanted) {
    if (auto r = write_cache(*link.state, static_cast<std::uint8_t>(kind), message.stream_seq, link.generation,
                             writes ? &writes->captured() : nullptr);
        !r)
      return std::unexpected(r.error());
    return IngestOutcome::Unchanged;
  }
  CheckedFact fact = checked ? std::move(*checked) : check_fact(message.payload);
  if (writes) return ingest_replayed(*link.state, message, std::move(fact), kind, link.generation, *writes);
  return ingest_message(*link.state, message, std::move(fact), kind, replay, link.generation);
}

Result<std::uint64_t> replay_stream(const SessionLink& link, const std::string& stream,
                                    const std::vector<std::string>& filters, StreamKind kind) {
  AppState& state = *link.state;
  std::uint64_t watermark = kind == StreamKind::Tenant ? read_tenant_watermark(state) : read_core_watermark(state);
  auto consumer = OrderedConsumer::open(link.nc, link.js, stream, filters, watermark, link.queue, check_fact);
  if (!consumer) return std::unexpected(consumer.error());
  auto pending = (*consumer)->num_pending();
  if (!pending) return fail("consumer info unavailable: " + pending.error().message);
  if (*pending == 0) return 0;

  ReplayBatch batch(state);
  if (auto r = batch.begin(); !r) return std::unexpected(r.error());
  ReplayFeed feed(state, link.queue.get());
  ReplayWriter writer(state, batch, feed);
  ReplayKept kept(*link.queue);
  std::uint64_t projected = 0;
  std::uint64_t since_commit = 0;
  std::optional<std::chrono::steady_clock::time_point> last_delta;
  bool delta_due = false;
  auto emit_delta = [&] {
    emit_snapshot_delta(state);
    last_delta = std::chrono::steady_clock::now();
    delta_due = false;
  };

  // One delivered message into the model and the cache, with the delta
  // once a second and the commit every kReplayBatch messages.
  struct Taken {
    BusMessage message;
    std::optional<CheckedFact> checked;
    BusEvent event;
  };
  auto ingest = [&](Taken& taken) -> Result<void> {
    auto outcome = ingest_delivered(link, taken.message, kind, true, std::move(taken.checked), &writer);
    kept.keep(std::move(taken.event), taken.message.wanted);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == IngestOutcome::Changed) {
      ++projected;
      if (!last_delta) {
        // The delta shows only what is in the cache.
        if (auto r = writer.wait_written(); !r) return r;
        emit_delta();
      } else if (!delta_due) {
        // Later ones wait for the next commit point, to be written while
        // the COMMIT is under way.
        delta_due = std::chrono::steady_clock::now() - *last_delta >= std::chrono::seconds(1);
      }
    }
    if (++since_commit == kReplayBatch) {
      kept.close_batch();
      // A batch with a fact that used the cache itself cannot be projected
      // again into the model alone: its COMMIT is waited for.
      auto r = writer.commit(writer.took_cache_fact(), delta_due ? std::function<void()>(emit_delta) : nullptr);
      if (!r) return r;
      kept.committed(writer.committed());
      since_commit = 0;
    } else {
      writer.hand_over_full();
    }
    return {};
  };

  auto loop = [&]() -> Result<void> {
    std::vector<BusEvent> events;
    std::vector<Taken> messages;
    auto idle_until = std::chrono::steady_clock::now() + kReplayIdleWindow;
    while (true) {
      events.clear();
      if (!link.queue->wait_all(idle_until, events)) return fail("replay stalled — no message within the idle window");
      // Everything queued is taken before any of it is ingested: the
      // consumer asks for its next batch as soon as this one is in, and the
      // client's messages are freed together.
      messages.clear();
      std::optional<std::string> take_failed;
      for (BusEvent& event : events) {
        if (event.kind == BusEvent::Kind::Stop) return fail(std::string(kSupervisorStopped));
        if (!(*consumer)->owns(event)) continue;
        auto taken = (*consumer)->take(event);
        if (!taken) {
          take_failed = "replay message error: " + taken.error().message;
          break;
        }
        if (*taken) messages.push_back(Taken{std::move(**taken), std::move(event.checked), std::move(event)});
      }
      // (The events taken are kept with their batch.)
      link.queue->recycle(events);
      for (Taken& taken : messages) {
        if (auto r = ingest(taken); !r) return r;
        if (taken.message.pending == 0) return {};
        if (link.queue->stopped()) return fail(std::string(kSupervisorStopped));
      }
      if (auto r = writer.check(); !r) return r;
      kept.committed(writer.committed());
      if (take_failed) return fail(*take_failed);
      if (!messages.empty()) idle_until = std::chrono::steady_clock::now() + kReplayIdleWindow;
    }
  };
  Result<void> ended = loop();
  // Whatever ended the loop, what was taken down is written before the
  // batch commits (a write failure ended it with the same text).
  if (Result<void> drained = writer.wait_written(); ended && !drained) ended = std::move(drained);
  if (ended && delta_due) emit_delta();
  if (writer.went_past_failed_commit()) {
    // The model went on past the failed commit point: it goes back to the
    // cache as last committed, and the facts of the failed batch are
    // projected onto it again, into the model alone.
    bring_model_back_to_cache(state);
    ModelOnly model_only;
    kept.committed(writer.committed());
    kept.for_each_of_first([&](BusEvent& event, bool wanted) {
      BusMessage message = bus_message_from(event.msg.get());
      message.wanted = wanted;
      return ingest_delivered(link, message, kind, true, std::nullopt, &model_only).has_value();
    });
  }
  feed.hand_over();
  Result<void> committed = batch.commit();
  if (!ended) return std::unexpected(ended.error());
  if (!committed) return std::unexpected(committed.error());
  log::info(log::kBus, "replay drained: " + decimal(projected) + " projected events");
  return projected;
}

}  // namespace brovask
