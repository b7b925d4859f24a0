#include "base/log.h"
#include "bus/ordered_consumer.h"
#include "bus/session.h"
#include "caches/cache_meta.h"
#include "projection/cache_write.h"
#include "views/snapshot_emit.h"

namespace brovask {
namespace {

std::string decimal(std::uint64_t v) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The open replay transaction, tied to the tenant connection it was begun
// on: after a tenant switch the current connection is another one, whose
// state this replay must not touch.
class ReplayBatch {
 public:
  explicit ReplayBatch(AppState& state) : state_(state) {}

  Result<void> begin() {
    auto db = state_.tenant_db.lock();
    if (!*db) return fail("cache batch failed: cache error: no tenant cache is open");
    if (open_on_.lock() == *db) return {};
    if (auto r = (*db)->exec("BEGIN"); !r) return fail("cache batch failed: cache error: " + r.error().message);
    open_on_ = *db;
    return {};
  }

  // A COMMIT that fails leaves no transaction open: it is rolled back, and
  // the next session resumes from the committed watermark.
  Result<void> commit() {
    auto db = state_.tenant_db.lock();
    auto open = open_on_.lock();
    open_on_.reset();
    if (!open || open != *db) return {};
    // exec writes what was put off to the commit (the counters of the latest
    // fact) first; failing, those fail the commit.
    if (auto r = open->exec("COMMIT"); !r) {
      open->drop_deferred();
      if (open->in_transaction()) (void)open->exec("ROLLBACK");
      return fail("cache batch failed: cache error: " + r.error().message);
    }
    return {};
  }

 private:
  AppState& state_;
  std::weak_ptr<Database> open_on_;
};

}  // namespace

Result<IngestOutcome> ingest_delivered(const SessionLink& link, const BusMessage& message, StreamKind kind,
                                       bool replay, std::optional<CheckedFact> checked, ReplayFeed* feed) {
  if (!message.wanted) {
    if (auto r = write_cache(*link.state, static_cast<std::uint8_t>(kind), message.stream_seq, link.generation); !r)
      return std::unexpected(r.error());
    return IngestOutcome::Unchanged;
  }
  CheckedFact fact = checked ? std::move(*checked) : check_fact(message.payload);
  if (feed) return ingest_replayed(*link.state, message, std::move(fact), kind, link.generation, *feed);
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
  std::uint64_t projected = 0;
  std::uint64_t since_commit = 0;
  std::optional<std::chrono::steady_clock::time_point> last_delta;

  // One delivered message into the model and the cache, with the delta
  // once a second and the commit every kReplayBatch messages.
  struct Taken {
    BusMessage message;
    std::optional<CheckedFact> checked;
  };
  auto ingest = [&](Taken& taken) -> Result<void> {
    auto outcome = ingest_delivered(link, taken.message, kind, true, std::move(taken.checked), &feed);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == IngestOutcome::Changed) {
      ++projected;
      auto now = std::chrono::steady_clock::now();
      if (!last_delta || now - *last_delta >= std::chrono::seconds(1)) {
        emit_snapshot_delta(state);
        last_delta = now;
      }
    }
    if (++since_commit == kReplayBatch) {
      if (auto r = batch.commit(); !r) return r;
      if (auto r = batch.begin(); !r) return r;
      since_commit = 0;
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
        if (*taken) messages.push_back(Taken{std::move(**taken), std::move(event.checked)});
      }
      link.queue->recycle(events);
      for (Taken& taken : messages) {
        if (auto r = ingest(taken); !r) return r;
        if (taken.message.pending == 0) return {};
        if (link.queue->stopped()) return fail(std::string(kSupervisorStopped));
      }
      if (take_failed) return fail(*take_failed);
      if (!messages.empty()) idle_until = std::chrono::steady_clock::now() + kReplayIdleWindow;
    }
  };
  Result<void> ended = loop();
  feed.hand_over();
  Result<void> committed = batch.commit();
  if (!ended) return std::unexpected(ended.error());
  if (!committed) return std::unexpected(committed.error());
  log::info(log::kBus, "replay drained: " + decimal(projected) + " projected events");
  return projected;
}

}  // namespace brovask
