/*
 * Moves a replay's cache writes off the session thread and onto one writer thread. Facts gather in
 * filling_, hand_over queues them as a job, and run takes the jobs in order, each either writing a
 * run of facts or ending one transaction and starting the next. Results come back through
 * written_, committed_ and failure_ under mutex_, while filling_, handed_ and after_ belong to the
 * session thread alone. The first failure sticks: later jobs are taken off the queue without being
 * run.
 */
#include "bus/replay_writer.h"

#include "projection/project_event.h"

namespace brovask {

Result<void> ReplayBatch::begin_on(const std::shared_ptr<Database>& current) {
  if (!current) return fail("cache batch failed: cache error: no tenant cache is open");
  // Beginning again on the same connection does nothing, since SQLite refuses a BEGIN inside a
  // transaction.
  if (open_on_.lock() == current) return {};
  if (auto r = current->exec("BEGIN"); !r) return fail("cache batch failed: cache error: " + r.error().message);
  open_on_ = current;
  return {};
}

Result<void> ReplayBatch::commit_on(const std::shared_ptr<Database>& current) {
  auto open = open_on_.lock();
  // Forgotten before the COMMIT, so the batch counts as closed however that ends; a connection
  // closed or replaced meanwhile counts as success.
  open_on_.reset();
  if (!open || open != current) return {};
  // exec writes what was put off to the commit (the counters of the latest
  // fact) first; failing, those fail the commit.
  if (auto r = open->exec("COMMIT"); !r) {
    open->drop_deferred();
    // SQLite rolls back by itself on some errors, and a ROLLBACK without a transaction would fail.
    if (open->in_transaction()) (void)open->exec("ROLLBACK");
    return fail("cache batch failed: cache error: " + r.error().message);
  }
  return {};
}

bool ReplayBatch::open_on(const std::shared_ptr<Database>& current) const {
  auto open = open_on_.lock();
  return open && open == current;
}

void bring_model_back_to_cache(AppState& state) {
  auto proj = state.projection.lock();
  auto db = state.tenant_db.lock();
  if (*proj && *db) bring_model_back_to_cache(**db, **proj);
}

// thread_ is the last member declared, so run starts only after the mutex, queue and flags it uses
// exist.
ReplayWriter::ReplayWriter(AppState& state, ReplayBatch& batch, ReplayFeed& feed)
    : state_(state), batch_(batch), feed_(feed), filling_(std::make_unique<CapturedWrites>()),
      thread_([this] { run(); }) {}

ReplayWriter::~ReplayWriter() {
  {
    std::lock_guard g(mutex_);
    // run looks at this before the queue: the job under way is finished, the queued ones are not.
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void ReplayWriter::after_writes(FeedItem item, bool settles) {
  // The item is due once this many facts are written: with 128 handed over and 5 in filling_, it
  // waits for written_ to reach 133.
  after_.push_back(After{handed_ + filling_->facts(), std::move(item), settles});
}

Result<void> ReplayWriter::drain() {
  cache_fact_ = true;
  return wait_written();
}

Result<void> ReplayWriter::wait_written() {
  hand_over();
  return settled(wait_idle());
}

Result<void> ReplayWriter::check() {
  hand_over();
  std::size_t written = 0;
  bool failed = false;
  {
    std::lock_guard g(mutex_);
    written = written_;
    failed = failure_.has_value();
  }
  // Once the writer is idle written_ no longer moves, so settled can tell the written facts from
  // the lost ones.
  if (failed) return settled(wait_idle());
  after_writes_in(written);
  return {};
}

Result<void> ReplayWriter::commit(bool wait, const std::function<void()>& while_committing) {
  hand_over();
  {
    std::unique_lock g(mutex_);
    // committed_ lags behind commit_points_ while a commit is queued or running; after a failure
    // it would never catch up, so that ends the wait too.
    idle_.wait(g, [&] { return committed_ == commit_points_ || failure_; });
    if (!failure_) {
      jobs_.push_back(Job{nullptr, wait});
      ++commit_points_;
      work_.notify_one();
      // The COMMIT may be over before this thread wakes, so an idle writer also ends the wait.
      if (while_committing) idle_.wait(g, [&] { return committing_ || failure_ || (jobs_.empty() && !busy_); });
    }
  }
  if (while_committing && !failed()) while_committing();
  if (wait) return settled(wait_idle());
  return check();
}

std::size_t ReplayWriter::committed() {
  std::lock_guard g(mutex_);
  return committed_;
}

bool ReplayWriter::went_past_failed_commit() {
  std::lock_guard g(mutex_);
  return failure_ && failure_->commit && !failure_->waited;
}

void ReplayWriter::hand_over() {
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

bool ReplayWriter::failed() {
  std::lock_guard g(mutex_);
  return failure_.has_value();
}

std::size_t ReplayWriter::wait_idle() {
  std::unique_lock g(mutex_);
  idle_.wait(g, [&] { return jobs_.empty() && !busy_; });
  return written_;
}

void ReplayWriter::after_writes_in(std::size_t written) {
  // Counts in after_ never fall from front to back, so the first one not yet due ends the loop.
  while (!after_.empty() && after_.front().facts <= written) {
    After& a = after_.front();
    if (a.settles) settle_command_outcome(state_, a.item.envelope);
    feed_.push(std::move(a.item));
    after_.pop_front();
  }
}

Result<void> ReplayWriter::settled(std::size_t written) {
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
    bring_model_back_to_cache(state_);
  }
  return fail(failure->text);
}

void ReplayWriter::run() {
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
        // An exception leaving the thread function would end the process, so it is carried to the
        // session thread.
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

std::optional<ReplayWriter::Failure> ReplayWriter::run_job(const Job& job, std::size_t& written) {
  auto db = state_.tenant_db.lock();
  if (!job.writes) {
    Result<void> r = batch_.commit_on(*db);
    // The next job needs this transaction: without an open one, run_job counts its facts as
    // written and skips them.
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

}  // namespace brovask
