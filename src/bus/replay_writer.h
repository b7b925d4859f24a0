#pragma once
// The parts of a replay (replay_stream, bus/replay.cpp): its transaction
// of 500 facts, its cache writer thread, the messages it keeps until their
// batch is committed, and the ingest into the model alone.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/sqlite.h"
#include "bus/event_queue.h"
#include "bus/feed_items.h"
#include "bus/ingest.h"
#include "projection/cache_write.h"
#include "state/app_state.h"

namespace brovask {

// The open replay transaction, tied to the tenant connection it was begun
// on: after a tenant switch the current connection is another one, whose
// state this replay must not touch. The *_on forms are for a caller that
// holds "store lock" and passes the current connection.
class ReplayBatch {
 public:
  explicit ReplayBatch(AppState& state) : state_(state) {}

  Result<void> begin() { return begin_on(*state_.tenant_db.lock()); }
  Result<void> commit() { return commit_on(*state_.tenant_db.lock()); }
  Result<void> begin_on(const std::shared_ptr<Database>& current);
  // A COMMIT that fails leaves no transaction open: it is rolled back, and
  // the next session resumes from the committed watermark.
  Result<void> commit_on(const std::shared_ptr<Database>& current);
  bool open_on(const std::shared_ptr<Database>& current) const;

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
  ReplayWriter(AppState& state, ReplayBatch& batch, ReplayFeed& feed);
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;
  // What was not written by then is dropped.
  ~ReplayWriter();

  CapturedWrites& captured() override { return *filling_; }
  void after_writes(FeedItem item, bool settles) override;
  Result<void> drain() override;

  // Waits until every write taken down is in (and their after-work done).
  Result<void> wait_written();
  // Hands what was taken down to the writer once there is a run's worth.
  void hand_over_full() {
    if (filling_->facts() >= kRun) hand_over();
  }
  // Hands over what was taken down and does what was left for after the
  // writes that are in; fails when a write failed.
  Result<void> check();
  // The commit point: COMMIT after everything taken down, then BEGIN.
  // `while_committing` runs once every write before it is in, while the
  // COMMIT is under way (it must not change the model); null, nothing
  // waits for that. With `wait` the session thread waits for the COMMIT
  // as well; without, it goes on with the next facts at once, and a failed
  // COMMIT is found at a later check (committed() tells how many went
  // through). Either way the commit point before this one is done first,
  // so at most one COMMIT is ever under way.
  Result<void> commit(bool wait, const std::function<void()>& while_committing);

  // How many commit points went through.
  std::size_t committed();
  // True when the replay ended on a failed COMMIT that the session thread
  // did not wait for: the model went on past its commit point.
  bool went_past_failed_commit();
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

  void hand_over();
  bool failed();
  // Waits until the writer has done every job; the facts written by then.
  std::size_t wait_idle();
  void after_writes_in(std::size_t written);
  // With the writer idle: what is in the cache gets its after-work, the
  // rest is dropped; a failure ends the replay (once).
  Result<void> settled(std::size_t written);
  // The writer thread.
  void run();
  std::optional<Failure> run_job(const Job& job, std::size_t& written);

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

// bring_model_back_to_cache on the tenant cache, under "projection lock"
// and "store lock" (taken here); nothing when either is missing.
void bring_model_back_to_cache(AppState& state);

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

}  // namespace brovask
