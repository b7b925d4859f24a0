#include "caches/row_feed.h"

#include <system_error>

namespace brovask {

namespace {

// Rows a batch holds at most, and batches in flight: enough for the two
// threads to run side by side without waiting on each other's every row,
// and few enough hand-overs (each may wake the other thread) that two
// threads sharing one core lose little to them.
constexpr std::size_t kBatchRows = 128;
constexpr std::size_t kBatches = 4;
// The room made for a batch's text up front, by the reading thread.
constexpr std::size_t kBatchBytes = 64 * 1024;

}  // namespace

RowFeed::RowFeed(Statement& st) : st_(st), columns_(st.column_count()) {
  names_.reserve(static_cast<std::size_t>(columns_));
  for (int c = 0; c < columns_; ++c) {
    const char* name = sqlite3_column_name(st.handle(), c);
    names_.push_back(name ? std::optional<std::string>(name) : std::nullopt);
  }
  for (std::size_t i = 0; i < kBatches; ++i) {
    auto batch = std::make_unique<Batch>();
    batch->values.resize(kBatchRows * static_cast<std::size_t>(columns_));
    batch->bytes.reserve(kBatchBytes);
    empty_.push_back(std::move(batch));
  }
  try {
    stepper_ = std::thread([this] { step_ahead(); });
  } catch (const std::system_error&) {
    // No thread to be had: the reader steps each batch itself.
  }
}

RowFeed::~RowFeed() {
  if (!stepper_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  stepper_.join();
}

void RowFeed::step_ahead() {
  while (true) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !empty_.empty(); });
      if (stop_) return;
      batch = std::move(empty_.front());
      empty_.pop_front();
    }
    const bool more = fill(*batch);
    {
      std::lock_guard lock(mutex_);
      full_.push_back(std::move(batch));
    }
    changed_.notify_all();
    if (!more) return;
  }
}

// Fills a batch with the next rows; false when the statement is done or failed.
// Each value is taken with one call for the value and reads of the value
// itself (as Statement::value takes it), straight into the batch.
bool RowFeed::fill(Batch& batch) {
  batch.bytes.clear();
  batch.rows = 0;
  sqlite3_stmt* const handle = st_.handle();
  Captured* out = batch.values.data();
  while (batch.rows < kBatchRows) {
    auto row = st_.step();
    if (!row || !*row) {
      if (!row) {
        const int code = sqlite3_extended_errcode(sqlite3_db_handle(handle));
        batch.failure = StepFailure{std::move(row.error()), code};
      }
      batch.last = true;
      return false;
    }
    for (int c = 0; c < columns_; ++c, ++out) {
      sqlite3_value* const value = sqlite3_column_value(handle, c);
      const void* bytes = nullptr;
      switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
          out->kind = StorageClass::Integer;
          out->integer = sqlite3_value_int64(value);
          continue;
        case SQLITE_FLOAT:
          out->kind = StorageClass::Real;
          out->real = sqlite3_value_double(value);
          continue;
        case SQLITE_TEXT:
          out->kind = StorageClass::Text;
          bytes = sqlite3_value_text(value);
          break;
        case SQLITE_BLOB:
          out->kind = StorageClass::Blob;
          bytes = sqlite3_value_blob(value);
          break;
        default:
          out->kind = StorageClass::Null;
          continue;
      }
      const std::size_t size = bytes ? static_cast<std::size_t>(sqlite3_value_bytes(value)) : 0;
      out->offset = batch.bytes.size();
      out->size = static_cast<std::uint32_t>(size);
      if (size) batch.bytes.append(static_cast<const char*>(bytes), size);
    }
    ++batch.rows;
  }
  return true;
}

bool RowFeed::next() {
  if (ended_) return false;
  if (current_ && row_ < current_->rows) {
    ++row_;
    return true;
  }
  // The current batch is read: hand it back and take the next one.
  std::unique_lock lock(mutex_);
  if (current_) {
    if (current_->last) {
      ended_ = true;
      failure_ = std::move(current_->failure);
      return false;
    }
    empty_.push_back(std::move(current_));
    changed_.notify_all();
  }
  if (!stepper_.joinable()) {
    current_ = std::move(empty_.front());
    empty_.pop_front();
    lock.unlock();
    fill(*current_);
  } else {
    changed_.wait(lock, [&] { return !full_.empty(); });
    current_ = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
  }
  row_ = 0;
  return next();
}

const char* RowFeed::column_name(int column) const {
  const auto& name = names_[static_cast<std::size_t>(column)];
  return name ? name->c_str() : nullptr;
}

}  // namespace brovask
