#pragma once
// Stepping a long SELECT ahead of its reader: a thread of the feed's own
// steps the statement and copies each row's values into batches, which the
// reading thread takes in SQLite's order. The reader does everything that
// allocates what it keeps (so the rows it builds live in its own memory);
// the stepping thread only steps and copies. From construction until the
// feed is destroyed the statement and its connection belong to the feed:
// the caller holds the connection's guard and leaves both alone meanwhile.
//
//   RowFeed feed(*st);
//   while (feed.next()) use(feed.value(0), ...);
//   if (feed.failure()) ...   // the step that failed, after the rows before it
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/sqlite.h"

namespace brovask {

class RowFeed {
 public:
  // A step that failed: SQLite's text and its extended result code.
  struct StepFailure {
    Error error;
    int code = 0;
  };

  explicit RowFeed(Statement& st);
  RowFeed(const RowFeed&) = delete;
  RowFeed& operator=(const RowFeed&) = delete;
  // Stops the stepping thread (rows not read are dropped) and waits for it.
  ~RowFeed();

  // Moves to the next row: true when there is one, false at the end or at
  // a failed step (then failure() is set).
  bool next();
  // A value of the current row; its bytes last until the next call of next().
  ColumnValue value(int column) const {
    const auto at = (row_ - 1) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
    const Captured& c = current_->values[at];
    ColumnValue v;
    v.kind = c.kind;
    switch (c.kind) {
      case StorageClass::Integer: v.integer = c.integer; break;
      case StorageClass::Real: v.real = c.real; break;
      case StorageClass::Text:
      case StorageClass::Blob: v.bytes = std::string_view(current_->bytes.data() + c.offset, c.size); break;
      case StorageClass::Null: break;
    }
    return v;
  }
  // The statement's name of a column (null when SQLite has none).
  const char* column_name(int column) const;
  const std::optional<StepFailure>& failure() const { return failure_; }

 private:
  // One captured value; text and blob bytes live in the batch's `bytes`.
  struct Captured {
    StorageClass kind = StorageClass::Null;
    std::uint32_t size = 0;  // of the bytes
    union {
      std::int64_t integer;
      double real;
      std::size_t offset;  // of the bytes
    };
  };
  struct Batch {
    std::vector<Captured> values;  // room for kBatchRows rows × columns, the first `rows` filled
    std::string bytes;
    std::size_t rows = 0;
    bool last = false;  // no batch follows
    std::optional<StepFailure> failure;
  };

  void step_ahead();
  bool fill(Batch& batch);

  Statement& st_;
  const int columns_;
  std::vector<std::optional<std::string>> names_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> empty_;  // for the stepping thread to fill
  std::deque<std::unique_ptr<Batch>> full_;   // for the reader, in order
  bool stop_ = false;

  // The reader's side.
  std::unique_ptr<Batch> current_;
  std::size_t row_ = 0;  // 1-based within current_, 0 before its first
  bool ended_ = false;
  std::optional<StepFailure> failure_;

  std::thread stepper_;
};

}  // namespace brovask
