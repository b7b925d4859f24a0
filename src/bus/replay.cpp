#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "bus/ordered_consumer.h"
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

// The open replay transaction, tied to the tenant connection it was begun
// on: after a tenant switch the current connection is another one, whose
// state this replay must not touch. The *_on forms are for a caller that
// holds "store lock" and passes the current connection.
class ReplayBatch {
 public:
  explicit ReplayBatch(AppState& state) : state_(state) {}

  Result<void> begin() { return begin_on(*state_.tenant_db.lock()); }
  Result<void> commit() { return commit_on(*state_.tenant_db.lock()); }

  Result<void> begin_on(const std::shared_ptr<Database>& current) {
    if (!current) return fail("cache batch failed: cache error: no tenant cache is open");
    if (open_on_.lock() == current) return {};
    if (auto r = current->exec("BEGIN"); !r) return fail("cache batch failed: cache error: " + r.error().message);
    open_on_ = current;
    return {};
  }

  // A COMMIT that fails leaves no transaction open: it is rolled back, and
  // the next session resumes from the committed watermark.
  Result<void> commit_on(const std::shared_ptr<Database>& current) {
    auto open = open_on_.lock();
    open_on_.reset();
    if (!open || open != current) return {};
    // exec writes what was put off to the commit (the counters of the latest
    // fact) first; failing, those fail the commit.
    if (auto r = open->exec("COMMIT"); !r) {
      open->drop_deferred();
      if (open->in_transaction()) (void)open->exec("ROLLBACK");
      return fail("cache batch failed: cache error: " + r.error().message);
    }
    return {};
  }

  bool open_on(const std::shared_ptr<Database>& current) const {
    auto open = open_on_.lock();
    return open && open == current;
  }

 private:
  AppState& state_;
  std::weak_ptr<Database> open_on_;
};

// The replay's cache writer. The session thread projects each fact into the
// model and takes its cache writes down (ingest_replayed); this thread runs
// them, in the same order and in the same transactions, while the session
// thread goes on with the next facts. What a fact leaves for after its
// writes (feed item, command settlement) waits here until they are in.
//
// The session thread waits for the writer wherever a fact or the session
// uses the cache or shows the model itself (drain), and before a commit
// point until the one before it is done. When a write fails the writer runs
// nothing more; the session thread then finds the model ahead of the cache
// and brings it back to the cache, as a failed fact of its own would
// (restore_model_from_cache), and ends the replay with the write's error.
// A COMMIT that fails after the session thread went past its commit point
// leaves the model where a failed COMMIT always left it, at that point: the
// replay projects the facts of the failed batch again onto the cache's
// model (ReplayKept).
class ReplayWriter final : public ReplayWrites {
 public:
  ReplayWriter(AppState& state, ReplayBatch& batch, ReplayFeed& feed)
      : state_(state), batch_(batch), feed_(feed), filling_(std::make_unique<CapturedWrites>()),
        thread_([this] { run(); }) {}
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;
  // What was not written by then is dropped.
  ~ReplayWriter() {
    {
      std::lock_guard g(mutex_);
      stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
  }

  CapturedWrites& captured() override { return *filling_; }

  void after_writes(FeedItem item, bool settles) override {
    after_.push_back(After{handed_ + filling_->facts(), std::move(item), settles});
  }

  Result<void> drain() override {
    cache_fact_ = true;
    return wait_written();
  }

  // Waits until every write taken down is in (and their after-work done).
  Result<void> wait_written() {
    hand_over();
    return settled(wait_idle());
  }

  // Hands what was taken down to the writer once there is a run's worth.
  void hand_over_full() {
    if (filling_->facts() >= kRun) hand_over();
  }

  // Hands over what was taken down and does what was left for after the
  // writes that are in; fails when a write failed.
  Result<void> check() {
    hand_over();
    std::size_t written = 0;
    bool failed = false;
    {
      std::lock_guard g(mutex_);
      written = written_;
      failed = failure_.has_value();
    }
    if (failed) return settled(wait_idle());
    after_writes_in(written);
    return {};
  }

  // The commit point: COMMIT after everything taken down, then BEGIN.
  // `while_committing` runs once every write before it is in, while the
  // COMMIT is under way (it must not change the model); null, nothing
  // waits for that. With `wait` the session thread waits for the COMMIT
  // as well; without, it goes on with the next facts at once, and a failed
  // COMMIT is found at a later check (committed() tells how many went
  // through). Either way the commit point before this one is done first,
  // so at most one COMMIT is ever under way.
  Result<void> commit(bool wait, const std::function<void()>& while_committing) {
    hand_over();
    {
      std::unique_lock g(mutex_);
      idle_.wait(g, [&] { return committed_ == commit_points_ || failure_; });
      if (!failure_) {
        jobs_.push_back(Job{nullptr, wait});
        ++commit_points_;
        work_.notify_one();
        if (while_committing) idle_.wait(g, [&] { return committing_ || failure_ || (jobs_.empty() && !busy_); });
      }
    }
    if (while_committing && !failed()) while_committing();
    if (wait) return settled(wait_idle());
    return check();
  }

  // How many commit points went through.
  std::size_t committed() {
    std::lock_guard g(mutex_);
    return committed_;
  }
  // True when the replay ended on a failed COMMIT that the session thread
  // did not wait for: the model went on past its commit point.
  bool went_past_failed_commit() {
    std::lock_guard g(mutex_);
    return failure_ && failure_->commit && !failure_->waited;
  }
  // True once per fact that used the cache itself (drain) since the last call.
  bool took_cache_fact() { return std::exchange(cache_fact_, false); }

 private:
  // A run of facts' writes, or (none) a commit point, `waited` for or not.
  struct Job {
    std::unique_ptr<CapturedWrites> writes;
    bool waited = false;
  };
  struct Failure {
    std::string text;
    bool restore = false;  // a fact's write failed: the model is ahead of the cache
    bool commit = false;   // a commit point's COMMIT or BEGIN failed
    bool waited = false;   // ... one the session thread waited for
    std::exception_ptr thrown;  // rethrown on the session thread, as if thrown there
  };
  struct After {
    std::size_t facts;  // the facts taken down before it had to be in
    FeedItem item;
    bool settles;
  };
  static constexpr std::size_t kRun = 64;

  void hand_over() {
    if (filling_->empty()) return;
    handed_ += filling_->facts();
    std::unique_ptr<CapturedWrites> next;
    {
      std::lock_guard g(mutex_);
      jobs_.push_back(Job{std::move(filling_)});
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    work_.notify_one();
    filling_ = next ? std::move(next) : std::make_unique<CapturedWrites>();
  }

  bool failed() {
    std::lock_guard g(mutex_);
    return failure_.has_value();
  }

  // Waits until the writer has done every job; the facts written by then.
  std::size_t wait_idle() {
    std::unique_lock g(mutex_);
    idle_.wait(g, [&] { return jobs_.empty() && !busy_; });
    return written_;
  }

  void after_writes_in(std::size_t written) {
    while (!after_.empty() && after_.front().facts <= written) {
      After& a = after_.front();
      if (a.settles) settle_command_outcome(state_, a.item.envelope);
      feed_.push(std::move(a.item));
      after_.pop_front();
    }
  }

  // With the writer idle: what is in the cache gets its after-work, the
  // rest is dropped; a failure ends the replay (once).
  Result<void> settled(std::size_t written) {
    after_writes_in(written);
    std::optional<Failure> failure;
    {
      std::lock_guard g(mutex_);
      failure = failure_;
    }
    if (!failure) return {};
    after_.clear();
    if (failure->thrown) std::rethrow_exception(failure->thrown);
    if (failure->restore && !restored_) {
      restored_ = true;
      auto proj = state_.projection.lock();
      auto db = state_.tenant_db.lock();
      if (*proj && *db)
        if (auto restored = restore_model_from_cache(**db, **proj); !restored)
          log::error(log::kState, "cannot reload the model from the local cache: " + restored.error().message);
    }
    return fail(failure->text);
  }

  void run() {
    std::unique_lock g(mutex_);
    while (true) {
      work_.wait(g, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      if (!job.writes) {
        committing_ = true;
        idle_.notify_all();
      }
      const bool skip = failure_.has_value();
      g.unlock();
      std::size_t written = 0;
      std::optional<Failure> failed;
      if (!skip) {
        try {
          failed = run_job(job, written);
        } catch (...) {
          failed = Failure{{}, false, false, false, std::current_exception()};
        }
      }
      if (job.writes) job.writes->clear();
      g.lock();
      written_ += written;
      if (!job.writes && !skip && !failed) ++committed_;
      if (failed && !failure_) failure_ = std::move(failed);
      if (job.writes) spare_.push_back(std::move(job.writes));
      busy_ = false;
      committing_ = false;
      // A commit point waits for the one before it, the rest for an idle writer.
      if (jobs_.empty() || !job.writes) idle_.notify_all();
    }
  }

  std::optional<Failure> run_job(const Job& job, std::size_t& written) {
    auto db = state_.tenant_db.lock();
    if (!job.writes) {
      Result<void> r = batch_.commit_on(*db);
      if (r) r = batch_.begin_on(*db);
      if (!r) return Failure{r.error().message, false, true, job.waited};
      return std::nullopt;
    }
    if (!*db) return Failure{"cache write failed, redelivering after reconnect: no tenant cache is open", false};
    if (!batch_.open_on(*db)) {
      // Another tenant's cache took this one's place: the session is
      // superseded and finds out at its next fact; nothing of this run
      // belongs in that cache.
      written = job.writes->facts();
      return std::nullopt;
    }
    CapturedRun ran = run_captured(**db, *job.writes);
    written = ran.written;
    if (ran.failure) return Failure{"cache write failed, redelivering after reconnect: " + *ran.failure, true};
    return std::nullopt;
  }

  AppState& state_;
  ReplayBatch& batch_;
  ReplayFeed& feed_;
  // The session thread's side.
  std::unique_ptr<CapturedWrites> filling_;
  std::size_t handed_ = 0;  // facts handed to the writer
  std::deque<After> after_;
  bool restored_ = false;
  bool cache_fact_ = false;  // a fact used the cache itself (drain)
  // Shared, under mutex_.
  std::size_t commit_points_ = 0;  // commit points handed over
  std::mutex mutex_;
  std::condition_variable work_, idle_;
  std::deque<Job> jobs_;
  std::vector<std::unique_ptr<CapturedWrites>> spare_;
  std::size_t written_ = 0;
  std::size_t committed_ = 0;  // commit points that went through
  bool busy_ = false;
  bool committing_ = false;  // the job under way is a commit
  bool stopping_ = false;
  std::optional<Failure> failure_;
  std::thread thread_;
};

// The delivered messages of the batches whose COMMIT is not known to have
// gone through, oldest first, to project a failed batch again. Each batch
// goes back to the queue (to be freed on the delivery thread) once its
// commit point is.
class ReplayKept {
 public:
  explicit ReplayKept(EventQueue& queue) : queue_(queue) {}
  ReplayKept(const ReplayKept&) = delete;
  ReplayKept& operator=(const ReplayKept&) = delete;
  ~ReplayKept() {
    for (Batch& b : batches_) queue_.recycle(b.events);
    queue_.recycle(open_.events);
  }

  void keep(BusEvent event, bool wanted) {
    open_.events.push_back(std::move(event));
    open_.wanted.push_back(wanted);
  }
  // The messages kept so far make a batch of their own: its commit point.
  void close_batch() { batches_.push_back(std::move(open_)); open_ = Batch{}; }
  // `committed` commit points in all went through: their batches go.
  void committed(std::size_t committed) {
    while (gone_ < committed && !batches_.empty()) {
      queue_.recycle(batches_.front().events);
      batches_.pop_front();
      ++gone_;
    }
  }
  // The batch of the first commit point not known to have gone through.
  template <class F>
  void for_each_of_first(F&& f) {
    if (batches_.empty()) return;
    Batch& b = batches_.front();
    for (std::size_t i = 0; i < b.events.size(); ++i)
      if (!f(b.events[i], b.wanted[i] != 0)) return;
  }

 private:
  struct Batch {
    std::vector<BusEvent> events;
    std::vector<char> wanted;
  };
  EventQueue& queue_;
  std::deque<Batch> batches_;
  Batch open_;
  std::size_t gone_ = 0;
};

// A replay's ingest into the model alone: every write is dropped, and so
// is what a fact leaves for after them.
class ModelOnly final : public ReplayWrites {
 public:
  CapturedWrites& captured() override {
    scratch_.clear();
    return scratch_;
  }
  void after_writes(FeedItem, bool) override {}
  Result<void> drain() override { return fail("a fact that uses the cache cannot be projected into the model alone"); }

 private:
  CapturedWrites scratch_;
};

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
    {
      auto proj = state.projection.lock();
      auto db = state.tenant_db.lock();
      if (*proj && *db)
        if (auto restored = restore_model_from_cache(**db, **proj); !restored)
          log::error(log::kState, "cannot reload the model from the local cache: " + restored.error().message);
    }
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
