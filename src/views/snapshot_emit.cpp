#include "views/snapshot_emit.h"

#include <algorithm>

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

nlohmann::json price_config_json(const ProjectionStore& store) {
  return store.price_config ? *store.price_config : nlohmann::json(nullptr);
}

// Appends the value form of map[key] when the map holds it.
template <class Row, class ToJson>
void upsert_rows(const KeyedMap<Row>& map, std::span<const std::string> keys, ToJson to_json,
                 std::vector<nlohmann::json>& out) {
  for (const std::string& key : keys) {
    const auto it = map.find(key);
    if (it != map.end()) out.push_back(to_json(it->second));
  }
}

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

// The event's text from the end of `collections` on.
void end_payload(JsonWriter& w, const SnapshotPayload& p) {
  w.end_object();
  w.key("rowDeltas");
  w.begin_object();
  for (std::size_t index : kCollectionsByName) {
    if (!p.row_deltas[index]) continue;
    const RowDelta& delta = *p.row_deltas[index];
    w.key(kViewCollectionNames[index]);
    w.begin_object();
    w.key("upserts");
    w.begin_array();
    for (const auto& row : delta.upserts) w.value(row);
    w.end_array();
    w.key("deletes");
    w.begin_array();
    for (const auto& key : delta.deletes) w.string(key);
    w.end_array();
    w.end_object();
  }
  w.end_object();
  revisions_json(w, p.revisions);
  w.key("highestSeq");
  w.unsigned_integer(p.highest_seq);
  w.key("appliedEvents");
  w.unsigned_integer(p.applied_events);
  w.key("emitId");
  w.unsigned_integer(p.emit_id);
  w.end_object();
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
  if (index >= kViewCollectionCount) return out;
  out.reserve(keys.size());
  switch (static_cast<ViewCollection>(index)) {
    case ViewCollection::Orders: upsert_rows(s.orders, keys, order_view_to_json, out); break;
    case ViewCollection::Users: upsert_rows(s.users, keys, user_view_to_json, out); break;
    case ViewCollection::Tenants: upsert_rows(s.tenants, keys, tenant_view_to_json, out); break;
    case ViewCollection::Products:
      upsert_rows(s.products, keys, [&](const ProductView& row) { return product_json(s, row); }, out);
      break;
    case ViewCollection::Fabrics: upsert_rows(s.fabrics, keys, fabric_view_to_json, out); break;
    case ViewCollection::FabricVariants: upsert_rows(s.fabric_variants, keys, fabric_variant_view_to_json, out); break;
    case ViewCollection::Models: upsert_rows(s.models, keys, model_view_to_json, out); break;
    case ViewCollection::Firms: upsert_rows(s.firms, keys, firm_view_to_json, out); break;
    case ViewCollection::CompanyCatalogs:
      upsert_rows(s.company_catalogs, keys, company_catalog_view_to_json, out);
      break;
    case ViewCollection::FabricGroupImports:
      for (const std::string& key : keys) {
        if (const auto* entry = s.find_fabric_group_import(key)) out.push_back(fabric_group_import_view_to_json(*entry));
      }
      break;
    case ViewCollection::Categories: upsert_rows(s.categories, keys, category_view_to_json, out); break;
    case ViewCollection::PriceImports: upsert_rows(s.price_imports, keys, price_import_view_to_json, out); break;
    case ViewCollection::Transfers: upsert_rows(s.transfers, keys, transfer_view_to_json, out); break;
    case ViewCollection::ReportSales: upsert_rows(s.report_sales, keys, report_sale_view_to_json, out); break;
    case ViewCollection::ReportStock:
      for (const std::string& key : keys) {
        const auto it = s.report_stock.find(key);
        if (it != s.report_stock.end()) out.push_back({{"key", it->first}, {"qty", it->second}});
      }
      break;
    case ViewCollection::ModelFabrics: upsert_rows(s.model_fabrics, keys, model_fabrics_view_to_json, out); break;
    case ViewCollection::PriceConfig:
      for (std::size_t i = 0; i < keys.size(); ++i) out.push_back(price_config_json(s));
      break;
    case ViewCollection::ProducerFabricPrices:
      upsert_rows(s.producer_fabric_prices, keys, producer_fabric_price_view_to_json, out);
      break;
    case ViewCollection::Movements: upsert_rows(s.movements, keys, movement_view_to_json, out); break;
    case ViewCollection::DiscountCodes: upsert_rows(s.discount_codes, keys, discount_code_view_to_json, out); break;
    case ViewCollection::Deals: upsert_rows(s.deals, keys, deal_view_to_json, out); break;
    case ViewCollection::Documents: upsert_rows(s.documents, keys, document_view_to_json, out); break;
    case ViewCollection::Compositions: upsert_rows(s.compositions, keys, composition_view_to_json, out); break;
    case ViewCollection::FirmProfiles: upsert_rows(s.firm_profiles, keys, firm_price_profile_to_json, out); break;
  }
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
  end_payload(w, p);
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
  {
    auto last = state.last_emitted.lock();
    auto projection = state.projection.lock();
    ProjectionStore* store = projection->get();
    const ProjectionStore& model = model_of(*projection);
    payload.revisions = model.revisions;
    if (payload.revisions == *last) return;

    // Only the products' lists are widened; the others are read as they stand.
    PendingKeys products = model.pending[collection_index(ViewCollection::Products)];
    widen_product_keys(model, model.pending, products);
    for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
      if (payload.revisions[i] == (*last)[i]) continue;
      const PendingKeys& keys = i == collection_index(ViewCollection::Products) ? products : model.pending[i];
      if (keys.empty()) {
        payload.collections[i] = collection_rows_json(model, i);
      } else {
        payload.row_deltas[i] = RowDelta{delta_upsert_rows(model, i, keys.upserts()), keys.deletes()};
      }
    }
    close_event(state, *last, store, payload);
  }
  send_event(state, payload, snapshot_payload_text(payload));
}

void install_snapshot_emitters(AppState& state) {
  state.emit_full_snapshot_hook = [](AppState& s) { emit_full_snapshot(s); };
}

}  // namespace brovask
