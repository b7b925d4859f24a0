#pragma once
// The change set of one fact and its recording for the views.
//
// A ProjectionChange names, per tenant-cache table, the row a fact created,
// replaced or removed. It owns nothing: each part points at a row of the
// locked ProjectionStore or at a copy the arm keeps until the change set has
// been recorded. A null part is absent; a present part always carries a
// whole row (for a removal only the row's key is used).
//
// record_projection_change marks the collections the change set touches and
// records the changed keys in the fact's ChangeRecording, then hands the
// change set to the cache sink. The recording reaches the store (revisions
// raised, keys joined to the store's PendingChanges) only when the fact ends
// Applied: commit_change_recording.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "model/projection_store.h"
#include "model/view_rows.h"

namespace brovask {

class CacheSink;

// The company-catalogue part: absent, an upsert of the row, or a removal of
// the row's firm.
enum class CatalogPart : std::uint8_t { Absent, Upsert, Delete };

struct ProjectionChange {
  struct Product {
    std::string_view key;
    const ProductView* row = nullptr;
  };
  struct Firm {
    std::string_view key;
    const FirmView* row = nullptr;
  };
  struct StockEntry {
    std::string_view key;  // "<tenant>:<productId>"
    std::int64_t qty = 0;
  };
  // An our-price kept for one price-list row, with the import that holds it.
  struct RowPrice {
    std::string_view import_id;
    std::string_view row_id;
    double our_price = 0;
  };

  const CompanyCatalogView* company_catalogs = nullptr;
  CatalogPart company_catalogs_deleted = CatalogPart::Absent;  // the part is present unless Absent
  const OrderView* orders = nullptr;
  const UserView* users = nullptr;
  const TenantView* tenants = nullptr;
  std::optional<Product> products;
  const TransferView* transfers = nullptr;
  const ReportSaleView* report_sales = nullptr;
  std::optional<StockEntry> report_stock;
  const StockMovementView* movements = nullptr;
  const FabricView* fabrics = nullptr;
  const FabricVariantView* fabric_variants = nullptr;
  const ModelView* models = nullptr;
  std::optional<Firm> firms;
  const CategoryView* categories = nullptr;
  const PriceImportView* price_imports = nullptr;
  std::optional<RowPrice> price_row_prices;
  // Row ids whose kept our prices leave the file (before price_row_prices is
  // written). Marks nothing: the imports it concerns come as their own parts.
  const std::vector<std::string>* price_row_prices_dropped = nullptr;
  const FabricGroupImportView* fabric_group_imports = nullptr;
  const ModelFabricsView* model_fabrics = nullptr;
  const nlohmann::json* price_config = nullptr;
  const ProducerFabricPriceView* producer_fabric_prices = nullptr;
  const DiscountCodeView* discount_codes = nullptr;
  const CompositionView* compositions = nullptr;
  const FirmPriceProfile* firm_profiles = nullptr;
  const DealView* deals = nullptr;
  const DocumentView* documents = nullptr;

  // Removal flags of the parts above; a flag without its part removes nothing.
  bool users_deleted = false;
  bool tenants_deleted = false;
  bool fabric_variants_deleted = false;
  bool categories_deleted = false;
  bool fabrics_deleted = false;
  bool producer_fabric_prices_deleted = false;

  bool has_company_catalog() const { return company_catalogs && company_catalogs_deleted != CatalogPart::Absent; }
};

// The keys one fact recorded, in the order of their latest change; per
// collection a key is held once, with whether its latest change removed it.
// A fact records one key or a few, so the keys lie in one list, looked up by
// a scan until the list grows long enough to be worth an index.
class RecordedKeys {
 public:
  // The keys of one collection, as PendingKeys gives them.
  class Collection {
   public:
    template <class F>
    void for_each_upsert(F&& f) const {
      for_each(false, f);
    }
    template <class F>
    void for_each_delete(F&& f) const {
      for_each(true, f);
    }
    std::vector<std::string> upserts() const;
    std::vector<std::string> deletes() const;
    bool empty() const;

   private:
    friend class RecordedKeys;
    Collection(const RecordedKeys& keys, std::size_t index) : keys_(keys), index_(index) {}
    template <class F>
    void for_each(bool deleted, F& f) const {
      for (const Entry& e : keys_.entries_)
        if (e.live && e.collection == index_ && e.deleted == deleted) f(e.key);
    }
    const RecordedKeys& keys_;
    std::size_t index_;
  };

  // Records a change of `key` in collection `index`: the key's earlier
  // change, if any, gives way to this one at the end of the list.
  void record(std::size_t index, std::string_view key, bool deleted);
  Collection operator[](std::size_t index) const { return Collection(*this, index); }
  // Calls f(collection index, key) for the keys whose latest change was a
  // removal (deleted) or not, in the order of their changes.
  template <class F>
  void for_each(bool deleted, F&& f) const {
    for (const Entry& e : entries_)
      if (e.live && e.deleted == deleted) f(std::size_t{e.collection}, e.key);
  }
  bool empty() const { return live_ == 0; }

 private:
  struct Entry {
    std::string key;
    std::uint8_t collection = 0;
    bool deleted = false;
    bool live = true;
  };
  // The entries in recorded order: the first few in place (most facts record
  // one key or two, and then the fact allocates nothing for them), all of
  // them in a vector once more come.
  class EntryList {
   public:
    const Entry* begin() const { return spilled_ ? more_.data() : few_.data(); }
    const Entry* end() const { return begin() + size(); }
    Entry* begin() { return spilled_ ? more_.data() : few_.data(); }
    Entry* end() { return begin() + size(); }
    std::size_t size() const { return spilled_ ? more_.size() : count_; }
    Entry& operator[](std::size_t i) { return begin()[i]; }
    void push_back(std::string_view key, std::uint8_t collection, bool deleted);

   private:
    static constexpr std::size_t kInPlace = 2;
    std::array<Entry, kInPlace> few_;
    std::size_t count_ = 0;
    bool spilled_ = false;
    std::vector<Entry> more_;
  };
  static std::size_t hash_of(std::size_t index, std::string_view key);
  Entry* find(std::size_t index, std::string_view key, std::size_t hash);

  EntryList entries_;
  std::size_t live_ = 0;
  // From hash to entries, once the list is long (see record).
  std::unordered_multimap<std::size_t, std::size_t> index_;
};

// What one fact changed, for the views: the collections it marked and the
// keys it touched. Built empty for each fact and either committed to the
// store (Applied) or dropped.
struct ChangeRecording {
  std::array<bool, kViewCollectionCount> changed{};
  RecordedKeys pending;
  // Writes each recorded change set; set by project_event.
  CacheSink* sink = nullptr;

  bool marked(ViewCollection c) const { return changed[collection_index(c)]; }
  void note(ViewCollection c, std::string_view key, bool deleted) { pending.record(collection_index(c), key, deleted); }
};

// Records `key` in one pending entry: it leaves both lists and joins the end
// of the deletes (deleted) or of the upserts.
inline void pending_change_record(PendingKeys& entry, std::string_view key, bool deleted) { entry.record(key, deleted); }

// Marks and records `change` in `recording`, then writes it through the
// recording's sink with the three counters (core watermark, tenant watermark,
// applied-events count). Returns the sink's result; the marks stay in the
// recording either way.
Result<void> record_projection_change(ChangeRecording& recording, const ProjectionChange& change,
                                      std::uint64_t core_seq, std::uint64_t tenant_seq, std::uint64_t applied_events);

// Only the marking and recording half of record_projection_change.
void mark_projection_change(ChangeRecording& recording, const ProjectionChange& change);

// Commits an Applied fact's recording: each marked collection's revision
// rises by one and the recorded keys join the store's pending changes
// (upserts first, then deletes, each in recorded order).
void commit_change_recording(ProjectionStore& store, const ChangeRecording& recording);

}  // namespace brovask
