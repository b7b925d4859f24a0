#pragma once
// Writing change sets to the tenant cache.
//
// apply_to_cache writes one change set and the three counters in one
// savepoint ("apply"): each present part is one statement, then the meta
// rows core_highest_seq, tenant_highest_seq and applied_events. On any
// failure the savepoint is rolled back, so the file holds exactly what it
// held before, counters included. Statements are prepared once per
// connection (Database::prepare_cached).
//
// CacheSink is the writer the projection hands its change sets to. Between
// begin_fact and end_fact every change set of one fact lands in a single
// savepoint and the counters are written once, at the end: a fact whose
// second change set fails leaves nothing of itself in the file.
//
// Inside a transaction (a replay's batch) the counters of each change are
// not written with it but put off with the connection (Database::defer):
// they are written once, before anything else uses the connection — a
// reader, a failed fact's model reload, another writer, the COMMIT — so
// every one of them, and every commit, finds exactly the counters it would
// have found had each change written its own. There the savepoint, too, is
// only opened when a change or fact comes to its second statement: one
// statement alone is atomic, and leaves nothing of itself when it fails.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cache_error.h"
#include "base/error.h"
#include "base/sqlite.h"
#include "projection/change_set.h"

namespace brovask {

struct AppState;
struct ProjectionStore;

// The counters stored with every change.
struct CacheCounters {
  std::uint64_t core_seq = 0;
  std::uint64_t tenant_seq = 0;
  std::uint64_t applied_events = 0;
};

CacheResult<void> apply_to_cache(Database& db, const ProjectionChange& change, const CacheCounters& counters);

// What run_captured did: the facts written, from the first on, and the
// text of the first failure (the fact after the written ones, left with
// nothing of itself; none after it was run).
struct CapturedRun {
  std::size_t written = 0;
  std::optional<std::string> failure;
};

// The room for the JSON columns of one row at a time, reused from row to
// row; a room keeps what a usual row needs, not what one large column
// once grew it to.
class JsonColumnRooms {
 public:
  // The n-th room, cleared.
  std::string& json_room(std::size_t n);
  // Gives up the rooms a large column has grown.
  void trim_json_rooms();

  static constexpr std::size_t kKeptRoom = 64 * 1024;

 private:
  std::array<std::string, 6> rooms_;  // the most JSON columns of one row (models)
};

class CapturedWrites;
// Runs the facts of `writes` on `db`, inside its open transaction, as
// CacheSink writes facts there: a fact of one statement runs it alone, one
// of more runs them in a savepoint, and its counters are put off with the
// connection.
CapturedRun run_captured(Database& db, const CapturedWrites& writes);

// The cache writes of facts, taken down on one thread (a CacheSink over
// them) to be run later on another, in order (run_captured): per fact its
// row statements, each value copied, and its counters. Cleared, it keeps
// its room for the next facts.
class CapturedWrites : public JsonColumnRooms {
 public:
  CapturedWrites() = default;
  CapturedWrites(const CapturedWrites&) = delete;
  CapturedWrites& operator=(const CapturedWrites&) = delete;

  // Facts taken down, the one still open not counted.
  std::size_t facts() const { return facts_.size(); }
  bool empty() const { return facts_.empty(); }
  void clear();

  // Opens a fact; its statements follow, end_fact closes it with its
  // counters, drop_fact forgets it.
  void begin_fact();
  void end_fact(const CacheCounters& counters);
  void drop_fact();
  // Takes down one statement of the open fact: the writer's statement
  // number and its values (null, integer, real or text), in the order of
  // its parameters.
  void statement(std::uint8_t statement, std::size_t values);
  void null_value();
  void integer_value(std::int64_t value);
  void real_value(double value);
  void text_value(std::string_view value);

 private:
  friend CapturedRun run_captured(Database& db, const CapturedWrites& writes);
  struct Fact {
    std::size_t begin = 0;  // the first byte of its statements
    std::size_t statements = 0;
    CacheCounters counters;
  };
  std::vector<Fact> facts_;
  std::optional<Fact> open_;
  // Per statement: its number, its value count, then per value a tag and
  // the value (8 bytes, or a 4-byte length and the text's bytes).
  std::string bytes_;
};

class CacheSink {
 public:
  // `db` is the tenant cache connection, locked by the caller ("store lock")
  // for the sink's whole life.
  explicit CacheSink(Database& db) : db_(&db) {}
  // A sink that takes the writes down in `writes` instead of running them
  // (they never fail here: their failures come when they are run).
  explicit CacheSink(CapturedWrites& writes) : captured_(&writes) {}
  CacheSink(const CacheSink&) = delete;
  CacheSink& operator=(const CacheSink&) = delete;
  ~CacheSink();

  // Writes one change set. Outside a fact: apply_to_cache with `counters`.
  // Inside a fact: only the change set's rows (the counters are written by
  // end_fact); after a failure in the same fact nothing more is written and
  // the first failure is returned again. The error is the CacheError text.
  Result<void> apply(const ProjectionChange& change, const CacheCounters& counters);

  // Opens the fact's savepoint.
  Result<void> begin_fact();
  // Writes `counters` and releases the fact's savepoint. When a change set
  // of the fact failed, or these writes fail, the fact is rolled back and
  // the (first) error returned.
  Result<void> end_fact(const CacheCounters& counters);
  // Rolls the fact back, if one is open.
  void abort_fact();

  bool in_fact() const { return in_fact_; }
  // The connection written to; none for a sink that takes writes down.
  Database* database() { return db_; }

 private:
  Database* db_ = nullptr;
  CapturedWrites* captured_ = nullptr;
  bool in_fact_ = false;  // between begin_fact and end_fact / abort_fact
  bool defer_ = false;    // the fact is inside a transaction: its counters are put off
  std::optional<std::string> failure_;
};

// The sink's write of one change set with its counters, as the projection
// calls it: the CacheError's text on failure.
inline Result<void> cache_sink_apply(CacheSink& sink, const ProjectionChange& change, std::uint64_t core_seq,
                                     std::uint64_t tenant_seq, std::uint64_t applied_events) {
  return sink.apply(change, CacheCounters{core_seq, tenant_seq, applied_events});
}

// The text with which write_cache refuses a write for a session that a
// tenant switch has superseded.
inline constexpr std::string_view kSessionSuperseded = "tenant switched — session superseded";

// Records the stream sequence of a message that is not projected: raises the
// model's watermark of the stream (0 core, else tenant) and writes the empty
// change set with the model's counters. A sequence that is not 0 and not
// above the watermark writes nothing. Takes "projection lock", then "store
// lock". Fails with kSessionSuperseded when the tenant generation moved on,
// or with "cache write failed, resuming from the persisted watermark: "
// and the cache error (the raised watermark then stays in the model).
// With `captured`, the write is taken down there instead (the caller runs
// it later; only "projection lock" is taken).
Result<void> write_cache(AppState& state, std::uint8_t stream_index, std::uint64_t sequence,
                         std::uint64_t tenant_generation, CapturedWrites* captured = nullptr);

}  // namespace brovask
