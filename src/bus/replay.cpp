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
    if (auto r = open->exec("COMMIT"); !r) {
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
                                       bool replay) {
  if (!message.wanted) {
    if (auto r = write_cache(*link.state, static_cast<std::uint8_t>(kind), message.stream_seq, link.generation); !r)
      return std::unexpected(r.error());
    return IngestOutcome::Unchanged;
  }
  return ingest_message(*link.state, message, kind, replay, link.generation);
}

Result<std::uint64_t> replay_stream(const SessionLink& link, const std::string& stream,
                                    const std::vector<std::string>& filters, StreamKind kind) {
  AppState& state = *link.state;
  std::uint64_t watermark = kind == StreamKind::Tenant ? read_tenant_watermark(state) : read_core_watermark(state);
  auto consumer = OrderedConsumer::open(link.nc, link.js, stream, filters, watermark, link.queue);
  if (!consumer) return std::unexpected(consumer.error());
  auto pending = (*consumer)->num_pending();
  if (!pending) return fail("consumer info unavailable: " + pending.error().message);
  if (*pending == 0) return 0;

  ReplayBatch batch(state);
  if (auto r = batch.begin(); !r) return std::unexpected(r.error());
  std::uint64_t projected = 0;
  std::uint64_t since_commit = 0;
  std::optional<std::chrono::steady_clock::time_point> last_delta;

  auto loop = [&]() -> Result<void> {
    auto idle_until = std::chrono::steady_clock::now() + kReplayIdleWindow;
    while (true) {
      auto event = link.queue->wait_until(idle_until);
      if (!event) return fail("replay stalled — no message within the idle window");
      if (event->kind == BusEvent::Kind::Stop) return fail(std::string(kSupervisorStopped));
      if (!(*consumer)->owns(*event)) continue;
      auto taken = (*consumer)->take(*event);
      if (!taken) return fail("replay message error: " + taken.error().message);
      if (!*taken) continue;
      const BusMessage& msg = **taken;
      auto outcome = ingest_delivered(link, msg, kind, true);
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
      if (msg.pending == 0) return {};
      idle_until = std::chrono::steady_clock::now() + kReplayIdleWindow;
    }
  };
  Result<void> ended = loop();
  Result<void> committed = batch.commit();
  if (!ended) return std::unexpected(ended.error());
  if (!committed) return std::unexpected(committed.error());
  log::info(log::kBus, "replay drained: " + decimal(projected) + " projected events");
  return projected;
}

}  // namespace brovask
