/*
 * Turns change sets into notes of which view collections and keys changed, and carries those notes
 * to the projection store. Each change is first marked in a ChangeRecording and then written
 * through the recording's cache sink; the store's revisions and pending keys stay untouched until
 * commit_change_recording. The keys sit in one list across collections, where the latest record of
 * a key supersedes its earlier one. A collection can be flagged as changed without a key being
 * noted for it.
 */
#include "projection/change_set.h"

#include <stdexcept>
#include <string>

#include "projection/cache_write.h"

namespace brovask {

namespace {

void mark(ChangeRecording& r, ViewCollection c) { r.changed[collection_index(c)] = true; }

void note(ChangeRecording& r, ViewCollection c, std::string_view key, bool deleted) { r.note(c, key, deleted); }

// Past this many entries the list keeps an index.
constexpr std::size_t kScanUpTo = 16;

}  // namespace

// Mixes the collection into the hash, since two collections may hold the same key. A collision
// costs a comparison and no more, because find checks collection and key again.
std::size_t RecordedKeys::hash_of(std::size_t index, std::string_view key) {
  return std::hash<std::string_view>{}(key) * 31 + index;
}

// Finds the live entry of a key, by scanning while there is no index and through it afterwards;
// the hash is ignored in a scan, so record passes 0 then. The pointer is good until the next
// push_back, which may move the entries.
RecordedKeys::Entry* RecordedKeys::find(std::size_t index, std::string_view key, std::size_t hash) {
  if (index_.empty()) {
    for (Entry& e : entries_)
      if (e.live && e.collection == index && e.key == key) return &e;
    return nullptr;
  }
  auto [from, to] = index_.equal_range(hash);
  for (auto it = from; it != to; ++it) {
    Entry& e = entries_[it->second];
    // Superseded entries stay in the index under the same hash, so the live check is what picks
    // the current one.
    if (e.live && e.collection == index && e.key == key) return &e;
  }
  return nullptr;
}

// Upsert A, upsert B, delete A leaves three entries: a dead A, B, and A as a delete, with live_ at
// 2.
void RecordedKeys::record(std::size_t index, std::string_view key, bool deleted) {
  const bool indexed = !index_.empty();
  const std::size_t hash = indexed ? hash_of(index, key) : 0;
  if (Entry* earlier = find(index, key, hash)) {
    // The old entry is switched off rather than erased, because the index holds positions and
    // erasing would shift them.
    earlier->live = false;
    --live_;
  }
  entries_.push_back(key, static_cast<std::uint8_t>(index), deleted);
  ++live_;
  if (indexed) {
    index_.emplace(hash, entries_.size() - 1);
  } else if (entries_.size() > kScanUpTo) {
    // Superseded entries count towards the limit: one key recorded 17 times builds the index here
    // with a single item. The entry just added is live, so the index is not empty afterwards and
    // find stops scanning.
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].live) index_.emplace(hash_of(entries_[i].collection, entries_[i].key), i);
  }
}

void RecordedKeys::EntryList::push_back(std::string_view key, std::uint8_t collection, bool deleted) {
  if (!spilled_ && count_ < kInPlace) {
    Entry& e = few_[count_++];
    e.key.assign(key);
    e.collection = collection;
    e.deleted = deleted;
    e.live = true;
    return;
  }
  if (!spilled_) {
    more_.reserve(kInPlace * 4);
    // Moved in order, so each entry keeps its position.
    for (Entry& e : few_) more_.push_back(std::move(e));
    spilled_ = true;
  }
  more_.push_back(Entry{std::string(key), collection, deleted, true});
}

std::vector<std::string> RecordedKeys::Collection::upserts() const {
  std::vector<std::string> out;
  for_each_upsert([&](const std::string& key) { out.push_back(key); });
  return out;
}

std::vector<std::string> RecordedKeys::Collection::deletes() const {
  std::vector<std::string> out;
  for_each_delete([&](const std::string& key) { out.push_back(key); });
  return out;
}

// Looks through the entries because live_ counts all collections together. A recorded delete also
// makes the collection non-empty.
bool RecordedKeys::Collection::empty() const {
  for (const Entry& e : keys_.entries_)
    if (e.live && e.collection == index_) return false;
  return true;
}

// Touches the recording alone. A deleted flag without its row, as with users_deleted, marks the
// collection but notes no key; with the row, the key is noted as a delete.
void mark_projection_change(ChangeRecording& r, const ProjectionChange& c) {
  using V = ViewCollection;
  if (c.orders) {
    mark(r, V::Orders);
    note(r, V::Orders, c.orders->order_id, false);
  }
  if (c.users || c.users_deleted) mark(r, V::Users);
  if (c.users) note(r, V::Users, c.users->user_id, c.users_deleted);
  if (c.tenants || c.tenants_deleted) mark(r, V::Tenants);
  if (c.tenants) note(r, V::Tenants, c.tenants->tenant_id, c.tenants_deleted);
  if (c.products) {
    mark(r, V::Products);
    note(r, V::Products, c.products->key, false);
  }
  if (c.fabrics || c.fabrics_deleted) mark(r, V::Fabrics);
  if (c.fabrics) note(r, V::Fabrics, c.fabrics->fabric_id, c.fabrics_deleted);
  if (c.fabric_variants) {
    mark(r, V::FabricVariants);
    note(r, V::FabricVariants, c.fabric_variants->variant_id, c.fabric_variants_deleted);
  }
  if (c.models) {
    mark(r, V::Models);
    note(r, V::Models, c.models->model_id, false);
  }
  if (c.firms) {
    mark(r, V::Firms);
    note(r, V::Firms, c.firms->key, false);
  }
  if (c.has_company_catalog()) {
    mark(r, V::CompanyCatalogs);
    note(r, V::CompanyCatalogs, c.company_catalogs->firm_id, c.company_catalogs_deleted == CatalogPart::Delete);
  }
  if (c.categories || c.categories_deleted) mark(r, V::Categories);
  if (c.categories) note(r, V::Categories, c.categories->category_id, c.categories_deleted);
  // Shares its collection with price_imports below. When both parts carry the same import_id, the
  // key is noted twice, both times as an upsert.
  if (c.price_row_prices) {
    mark(r, V::PriceImports);
    note(r, V::PriceImports, c.price_row_prices->import_id, false);
  }
  if (c.price_imports) {
    mark(r, V::PriceImports);
    note(r, V::PriceImports, c.price_imports->import_id, false);
  }
  if (c.transfers) {
    mark(r, V::Transfers);
    note(r, V::Transfers, c.transfers->transfer_id, false);
  }
  if (c.report_sales) {
    mark(r, V::ReportSales);
    note(r, V::ReportSales, c.report_sales->order_id, false);
  }
  if (c.report_stock) {
    mark(r, V::ReportStock);
    note(r, V::ReportStock, c.report_stock->key, false);
  }
  if (c.model_fabrics) {
    mark(r, V::ModelFabrics);
    note(r, V::ModelFabrics, c.model_fabrics->model_id, false);
  }
  if (c.producer_fabric_prices) {
    mark(r, V::ProducerFabricPrices);
    note(r, V::ProducerFabricPrices,
         producer_fabric_price_key(c.producer_fabric_prices->firm_id, c.producer_fabric_prices->fabric_id),
         c.producer_fabric_prices_deleted);
  }
  if (c.movements) {
    mark(r, V::Movements);
    note(r, V::Movements, c.movements->movement_id, false);
  }
  // Marked without a key, as firm_profiles is below, so the commit raises the revision but passes
  // on no key for it.
  if (c.discount_codes) mark(r, V::DiscountCodes);
  if (c.deals) {
    mark(r, V::Deals);
    note(r, V::Deals, c.deals->deal_id, false);
  }
  if (c.documents) {
    mark(r, V::Documents);
    note(r, V::Documents, c.documents->document_id, false);
  }
  if (c.compositions) {
    mark(r, V::Compositions);
    note(r, V::Compositions, c.compositions->product_id, false);
  }
  if (c.firm_profiles) mark(r, V::FirmProfiles);
  // Products refer to fabrics, variants, models and categories by id; the
  // delta emitter works out which products to send again.
  if (c.fabrics || c.fabrics_deleted || c.fabric_variants || c.models || c.categories || c.categories_deleted)
    mark(r, V::Products);
}

// The marks are made before the write and stay in the recording when the sink returns an error. A
// recording without a sink throws, also after marking.
Result<void> record_projection_change(ChangeRecording& recording, const ProjectionChange& change,
                                      std::uint64_t core_seq, std::uint64_t tenant_seq,
                                      std::uint64_t applied_events) {
  mark_projection_change(recording, change);
  if (!recording.sink) throw std::logic_error("record_projection_change: the recording has no cache sink");
  return cache_sink_apply(*recording.sink, change, core_seq, tenant_seq, applied_events);
}

// A revision rises by one per recording, however many changes it holds: three orders in one
// recording raise Orders by 1.
void commit_change_recording(ProjectionStore& store, const ChangeRecording& recording) {
  for (std::size_t i = 0; i < kViewCollectionCount; ++i)
    if (recording.changed[i]) ++store.revisions[i];
  // The collections' lists are apart, so only the order within each
  // matters: its upserts first, then its deletes.
  recording.pending.for_each(false, [&](std::size_t i, const std::string& key) { store.pending[i].record(key, false); });
  recording.pending.for_each(true, [&](std::size_t i, const std::string& key) { store.pending[i].record(key, true); });
}

}  // namespace brovask
