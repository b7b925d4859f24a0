#include "views/snapshot_emit.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "base/log.h"
#include "model/list_order.h"
#include "state/app_state.h"
#include "state/host.h"
#include "views/collection_text.h"
#include "views/row_members.h"
#include "views/text_room.h"
#include "views/view_json.h"
#include "views/view_lists.h"

namespace brovask {

namespace {

constexpr std::array<std::size_t, kViewCollectionCount> by_name() {
  std::array<std::size_t, kViewCollectionCount> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [](std::size_t a, std::size_t b) { return kViewCollectionNames[a] < kViewCollectionNames[b]; });
  return order;
}

nlohmann::json product_json(const ProjectionStore& store, const ProductView& row) {
  ProductView copy = row;
  enrich_product_view(store, copy);
  return product_view_to_json(copy);
}

// The value form of one row; products completed with their display names.
struct RowTree {
  const ProjectionStore& store;
  nlohmann::json operator()(const ProductView& row) const { return product_json(store, row); }
  template <class Row>
  nlohmann::json operator()(const Row& row) const {
    return row_members::row_value(row);
  }
};

// The whole form of a collection as visit_collection hands it over.
struct CollectionTree {
  const ProjectionStore& store;
  template <class Row>
  nlohmann::json operator()(const std::vector<const Row*>& rows) const {
    nlohmann::json out = nlohmann::json::array();
    auto& elements = out.get_ref<nlohmann::json::array_t&>();
    elements.reserve(rows.size());
    for (const Row* row : rows) elements.push_back(RowTree{store}(*row));
    return out;
  }
  nlohmann::json operator()(const std::map<std::string, std::int64_t>& entries) const {
    return report_stock_to_json(entries);
  }
  nlohmann::json operator()(const std::optional<nlohmann::json>& config) const {
    return config ? *config : nlohmann::json(nullptr);
  }
  nlohmann::json operator()(std::nullopt_t) const { return nullptr; }
};

// The delta form of one entry as visit_rows_at hands it over.
struct DeltaRowTree : RowTree {
  using RowTree::operator();
  nlohmann::json operator()(const std::pair<const std::string, std::int64_t>& stock) const {
    return {{"key", stock.first}, {"qty", stock.second}};
  }
  nlohmann::json operator()(const std::optional<nlohmann::json>& config) const {
    return config ? *config : nlohmann::json(nullptr);
  }
};

bool sorted_contains(const std::vector<std::string>& set, const std::optional<std::string>& key) {
  return key && std::binary_search(set.begin(), set.end(), *key);
}

const ProjectionStore& model_of(const std::shared_ptr<ProjectionStore>& model) {
  static const ProjectionStore empty;
  return model ? *model : empty;
}

std::uint64_t highest_seq_of(const ProjectionStore& store) { return std::max(store.core_seq, store.tenant_seq); }

// Steps under all three guards that both kinds end with: bring LastEmitted
// up to date, empty the pending lists, read the counters and number the event.
void close_event(AppState& state, LastEmitted& last, ProjectionStore* store, SnapshotPayload& payload) {
  last = payload.revisions;
  if (store) pending_deltas_clear(*store);
  const ProjectionStore& model = store ? *store : model_of(nullptr);
  payload.highest_seq = highest_seq_of(model);
  payload.applied_events = model.applied_events;
  payload.emit_id = state.emit_counter.fetch_add(1) + 1;
}

TextRoom full_event_room;
// A replay sends deltas of many megabytes once a second.
TextRoom delta_event_room;

Result<void> send_text(Host* host, std::string text) {
  if (!host) return fail("no window to send the event to");
  return host->emit_text(kSnapshotEvent, std::move(text));
}

// The event's text up to the members of `collections`.
void begin_payload(JsonWriter& w, bool full) {
  w.begin_object();
  w.key("full");
  w.boolean(full);
  w.key("collections");
  w.begin_object();
}

// One member of `rowDeltas`: write_upserts() writes the upserts' array,
// for_each_delete(f) calls f with each delete key.
template <class Upserts, class Deletes>
void row_delta_member(JsonWriter& w, std::size_t index, Upserts&& write_upserts, Deletes&& for_each_delete) {
  w.key(kViewCollectionNames[index]);
  w.begin_object();
  w.key("upserts");
  write_upserts();
  w.key("deletes");
  w.begin_array();
  for_each_delete([&](const std::string& key) { w.string(key); });
  w.end_array();
  w.end_object();
}

// The event's text from the end of `rowDeltas` on.
void end_payload(JsonWriter& w, const SnapshotPayload& p) {
  revisions_json(w, p.revisions);
  w.key("highestSeq");
  w.unsigned_integer(p.highest_seq);
  w.key("appliedEvents");
  w.unsigned_integer(p.applied_events);
  w.key("emitId");
  w.unsigned_integer(p.emit_id);
  w.end_object();
}

// The event's text from the end of `collections` on, row deltas as trees.
void end_payload_with_trees(JsonWriter& w, const SnapshotPayload& p) {
  w.end_object();
  w.key("rowDeltas");
  w.begin_object();
  for (std::size_t index : kCollectionsByName) {
    if (!p.row_deltas[index]) continue;
    const RowDelta& delta = *p.row_deltas[index];
    row_delta_member(
        w, index,
        [&] {
          w.begin_array();
          for (const auto& row : delta.upserts) w.value(row);
          w.end_array();
        },
        [&](const auto& f) {
          for (const auto& key : delta.deletes) f(key);
        });
  }
  w.end_object();
  end_payload(w, p);
}

// The upserts of a large delta, written by several threads at once: each
// collection's keys are cut into pieces of consecutive keys, every piece is
// written into a text of its own, and the pieces are joined in order with
// commas, which gives the text that one writer going through the keys
// writes. A delta of fewer rows is written by the caller alone.
class UpsertPieces {
 public:
  static constexpr std::size_t kRowsPerPiece = 2048;
  static constexpr std::size_t kParallelRows = 4 * kRowsPerPiece;

  void add(std::size_t index, const PendingKeys& keys) {
    const std::size_t first_key = keys_.size();
    keys.for_each_upsert([&](const std::string& key) { keys_.push_back(&key); });
    first_piece_[index] = pieces_.size();
    for (std::size_t begin = first_key; begin < keys_.size(); begin += kRowsPerPiece)
      pieces_.push_back({index, begin, std::min(begin + kRowsPerPiece, keys_.size()), {}});
    end_piece_[index] = pieces_.size();
  }

  // Writes every piece on up to `helpers` threads, which start first, and
  // on the caller's thread once `meanwhile()` has returned.
  template <class Meanwhile>
  void write(const ProjectionStore& store, std::size_t helpers, Meanwhile&& meanwhile) {
    std::atomic<std::size_t> next{0};
    // Each piece starts with the room its rows took on average last time.
    const std::size_t row_room = row_bytes_.load(std::memory_order_relaxed);
    const auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces_.size();) {
        Piece& piece = pieces_[i];
        std::string room;
        room.reserve((piece.end - piece.begin) * row_room);
        JsonWriter w(std::move(room));
        write_rows_of(w, store, piece.index,
                      std::span<const std::string* const>(keys_.data() + piece.begin, piece.end - piece.begin));
        piece.text = w.take();
      }
    };
    helpers = std::min(helpers, pieces_.size() - 1);
    std::vector<std::exception_ptr> failures(helpers);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
      try {
        threads.emplace_back([&, t] {
          try {
            work();
          } catch (...) {
            failures[t] = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the caller writes the rest
      }
    }
    std::exception_ptr failed;
    try {
      meanwhile();
      work();
    } catch (...) {
      failed = std::current_exception();
      next.store(pieces_.size());
    }
    for (std::thread& t : threads) t.join();
    if (failed) std::rethrow_exception(failed);
    for (const std::exception_ptr& f : failures)
      if (f) std::rethrow_exception(f);
    written_ = true;
    std::size_t bytes = 0;
    for (const Piece& piece : pieces_) bytes += piece.text.size();
    row_bytes_.store(bytes / keys_.size() + bytes / keys_.size() / 8 + 1, std::memory_order_relaxed);
  }

  bool written() const { return written_; }

  // The upserts' array of collection `index`, from its written pieces.
  void write_array(JsonWriter& w, std::size_t index) const {
    w.begin_array();
    for (std::size_t i = first_piece_[index]; i < end_piece_[index]; ++i)
      if (!pieces_[i].text.empty()) w.raw(pieces_[i].text);
    w.end_array();
  }

 private:
  struct Piece {
    std::size_t index;
    std::size_t begin, end;  // in keys_
    std::string text;
  };
  std::vector<const std::string*> keys_;
  std::vector<Piece> pieces_;
  std::array<std::size_t, kViewCollectionCount> first_piece_{}, end_piece_{};
  bool written_ = false;
  // The bytes a row took in the last delta written in pieces, and an eighth more.
  static inline std::atomic<std::size_t> row_bytes_{256};
};

// The threads besides the caller's that a large delta may use: one fewer
// than the processors this process may run on, at most three.
std::size_t delta_helper_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<std::size_t>(std::clamp(CPU_COUNT(&set) - 1, 0, 3));
}

// Under "emit lock" alone: log, send the event's text, remember a failed send.
void send_event(AppState& state, const SnapshotPayload& payload, std::string text) {
  log::info(log::kState, "snapshot delta emitted",
            {{"highest_seq", payload.highest_seq}, {"emit_id", payload.emit_id}, {"full", payload.full}});
  auto sent = send_text(state.app_handle.get(), std::move(text));
  if (!sent) {
    state.last_emit_failed.exchange(true);
    log::error(log::kState, "cannot emit snapshot: " + sent.error().message);
  } else if (payload.full) {
    state.last_emit_failed.exchange(false);
  }
}

}  // namespace

const std::array<std::size_t, kViewCollectionCount> kCollectionsByName = by_name();

nlohmann::json collection_rows_json(const ProjectionStore& s, std::size_t index) {
  return visit_collection(s, index, CollectionTree{s});
}

std::vector<nlohmann::json> delta_upsert_rows(const ProjectionStore& s, std::size_t index,
                                              std::span<const std::string> keys) {
  std::vector<nlohmann::json> out;
  out.reserve(keys.size());
  const auto each_key = [&](const auto& f) {
    for (const std::string& key : keys) f(key);
  };
  visit_rows_at(s, index, each_key, [&](const auto& entry) { out.push_back(DeltaRowTree{s}(entry)); });
  return out;
}

std::vector<std::string> pending_keys_collect(const PendingKeys& keys) {
  std::vector<std::string> set;
  set.reserve(keys.upsert_count() + keys.delete_count());
  const auto add = [&](const std::string& key) { set.push_back(key); };
  keys.for_each_upsert(add);
  keys.for_each_delete(add);
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

void pending_deltas_clear(ProjectionStore& store) {
  for (PendingKeys& keys : store.pending) keys.clear();
}

void widen_product_keys(const ProjectionStore& store, const PendingChanges& pending, PendingKeys& products) {
  const auto fabrics = pending_keys_collect(pending[collection_index(ViewCollection::Fabrics)]);
  auto variants = pending_keys_collect(pending[collection_index(ViewCollection::FabricVariants)]);
  if (!fabrics.empty()) {
    for (const auto& [key, variant] : store.fabric_variants) {
      if (std::binary_search(fabrics.begin(), fabrics.end(), variant.fabric_id)) variants.push_back(variant.variant_id);
    }
    std::sort(variants.begin(), variants.end());
    variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
  }
  const auto models = pending_keys_collect(pending[collection_index(ViewCollection::Models)]);
  const auto categories = pending_keys_collect(pending[collection_index(ViewCollection::Categories)]);
  if (fabrics.empty() && variants.empty() && models.empty() && categories.empty()) return;

  for (const auto& [key, product] : store.products) {
    if (sorted_contains(models, product.model_id) || sorted_contains(variants, product.fabric_variant_id) ||
        sorted_contains(categories, product.category_id)) {
      products.record(product.product_id, false);
    }
  }
}

void revisions_json(JsonWriter& w, const Revisions& revisions) {
  w.key("revisions");
  w.begin_array();
  for (std::uint64_t r : revisions) w.unsigned_integer(r);
  w.end_array();
}

std::string snapshot_payload_text(const SnapshotPayload& p) {
  JsonWriter w;
  begin_payload(w, p.full);
  for (std::size_t index : kCollectionsByName) {
    if (!p.collections[index]) continue;
    w.key(kViewCollectionNames[index]);
    w.value(*p.collections[index]);
  }
  end_payload_with_trees(w, p);
  return w.take();
}

Result<void> emit_snapshot_event(Host* host, const SnapshotPayload& payload) {
  return send_text(host, snapshot_payload_text(payload));
}

void emit_full_snapshot(AppState& state) {
  auto emit_lock = state.emit_guard.lock();
  SnapshotPayload payload;
  payload.full = true;
  // The collections' text is written under the guards, straight from the
  // model; the rest of the event after "projection lock" and "last emitted
  // lock" are released.
  JsonWriter w(full_event_room.room());
  begin_payload(w, true);
  {
    auto last = state.last_emitted.lock();
    auto projection = state.projection.lock();
    ProjectionStore* store = projection->get();
    const ProjectionStore& model = model_of(*projection);
    payload.revisions = model.revisions;
    for (std::size_t index : kCollectionsByName) {
      w.key(kViewCollectionNames[index]);
      write_collection(w, model, index, RowForm::Value);
    }
    close_event(state, *last, store, payload);
    // "projection lock" is released first, then "last emitted lock".
  }
  w.end_object();
  w.key("rowDeltas");
  w.begin_object();
  w.end_object();
  end_payload(w, payload);
  std::string text = w.take();
  full_event_room.remember(text);
  send_event(state, payload, std::move(text));
}

void emit_snapshot_delta(AppState& state) {
  if (state.last_emit_failed.load()) {
    emit_full_snapshot(state);
    return;
  }
  auto emit_lock = state.emit_guard.lock();
  SnapshotPayload payload;
  JsonWriter w;
  {
    auto last = state.last_emitted.lock();
    auto projection = state.projection.lock();
    ProjectionStore* store = projection->get();
    const ProjectionStore& model = model_of(*projection);
    payload.revisions = model.revisions;
    if (payload.revisions == *last) return;
    w = JsonWriter(delta_event_room.room());

    // Only the products' lists are widened; the others are read as they stand.
    PendingKeys products = model.pending[collection_index(ViewCollection::Products)];
    widen_product_keys(model, model.pending, products);
    const auto keys_of = [&](std::size_t i) -> const PendingKeys& {
      return i == collection_index(ViewCollection::Products) ? products : model.pending[i];
    };
    const auto changed = [&](std::size_t i) { return payload.revisions[i] != (*last)[i]; };
    // The rows' text is written here, straight from the model: a changed
    // collection without pending keys whole, the others as their rows.
    const auto write_collections = [&] {
      begin_payload(w, false);
      for (std::size_t index : kCollectionsByName) {
        if (!changed(index) || !keys_of(index).empty()) continue;
        w.key(kViewCollectionNames[index]);
        write_collection(w, model, index, RowForm::Value);
      }
      w.end_object();
    };
    // A large delta's upserts are written in pieces while the whole
    // collections are written here.
    UpsertPieces pieces;
    std::size_t upserts = 0;
    for (std::size_t index = 0; index < kViewCollectionCount; ++index)
      if (changed(index)) upserts += keys_of(index).upsert_count();
    if (upserts >= UpsertPieces::kParallelRows) {
      for (std::size_t index : kCollectionsByName)
        if (changed(index) && !keys_of(index).empty()) pieces.add(index, keys_of(index));
      pieces.write(model, delta_helper_threads(), write_collections);
    } else {
      write_collections();
    }
    w.key("rowDeltas");
    w.begin_object();
    for (std::size_t index : kCollectionsByName) {
      if (!changed(index) || keys_of(index).empty()) continue;
      const PendingKeys& keys = keys_of(index);
      row_delta_member(
          w, index,
          [&] {
            if (pieces.written()) pieces.write_array(w, index);
            else write_rows_at(w, model, index, keys);
          },
          [&](const auto& f) { keys.for_each_delete(f); });
    }
    w.end_object();
    close_event(state, *last, store, payload);
  }
  end_payload(w, payload);
  std::string text = w.take();
  delta_event_room.remember(text);
  send_event(state, payload, std::move(text));
}

void install_snapshot_emitters(AppState& state) {
  state.emit_full_snapshot_hook = [](AppState& s) { emit_full_snapshot(s); };
}

}  // namespace brovask
