#pragma once
// ProjectionStore: the in-memory model of the bus as this console sees it.
// One lives in AppState::projection behind "projection lock"; every read and
// write of it happens under that guard. It is built empty (projection_new),
// assembled from the tenant cache by hydration, changed fact by fact by the
// projection, and replaced whole on a tenant switch or a reset.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/price_row_index.h"
#include "model/view_rows.h"

namespace brovask {

inline constexpr std::size_t kViewCollectionCount = 24;

// The 24 collections in their fixed index order. The index orders the
// revisions, the pending changes, LastEmitted and every `revisions` array.
enum class ViewCollection : std::uint8_t {
  Orders = 0,
  Users = 1,
  Tenants = 2,
  Products = 3,
  Fabrics = 4,
  FabricVariants = 5,
  Models = 6,
  Firms = 7,
  CompanyCatalogs = 8,
  FabricGroupImports = 9,
  Categories = 10,
  PriceImports = 11,
  Transfers = 12,
  ReportSales = 13,
  ReportStock = 14,
  ModelFabrics = 15,
  PriceConfig = 16,
  ProducerFabricPrices = 17,
  Movements = 18,
  DiscountCodes = 19,
  Deals = 20,
  Documents = 21,
  Compositions = 22,
  FirmProfiles = 23,
};

// The collections' names as the interface knows them, in index order.
inline constexpr std::array<std::string_view, kViewCollectionCount> kViewCollectionNames = {
    "orders",          "users",
    "tenants",         "products",
    "fabrics",         "fabricVariants",
    "models",          "firms",
    "companyCatalogs", "fabricGroupImports",
    "categories",      "priceImports",
    "transfers",       "reportSales",
    "reportStock",     "modelFabrics",
    "priceConfig",     "producerFabricPrices",
    "movements",       "discountCodes",
    "deals",           "documents",
    "compositions",    "firmProfiles",
};

constexpr std::size_t collection_index(ViewCollection c) { return static_cast<std::size_t>(c); }
constexpr std::string_view collection_name(ViewCollection c) { return kViewCollectionNames[collection_index(c)]; }

// The fixed pending key of the single priceConfig value.
inline constexpr std::string_view kPriceConfigKey = "config";

// Hash of the keyed maps; transparent, so a std::string_view looks up
// without building a std::string.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

// An unordered map from a key text (as received, compared byte for byte) to
// one element.
template <class T>
using KeyedMap = std::unordered_map<std::string, T, KeyHash, std::equal_to<>>;

// The keys of one collection changed since the last emission, oldest change
// first. A key is in at most one of the two lists, at most once, at the
// place of its latest change. Recording a key costs O(1) (amortised): an
// index finds the key's place, a superseded place is only marked dead, and
// a list is compacted once most of it is dead. The lists point at the
// index's entries, so a key is held once.
//
// The index is a table of (hash, entry) slots searched in line from the
// hash's slot, kept at most half full: a key, new or known, costs one search
// that mostly stays within one or two neighbouring slots, and a new key is
// told apart from the known ones by the hashes alone. Entries are only ever
// added (until clear), in blocks that never move.
class PendingKeys {
 public:
  PendingKeys() = default;
  PendingKeys(const PendingKeys& other);
  PendingKeys& operator=(const PendingKeys& other);
  PendingKeys(PendingKeys&& other) noexcept;
  PendingKeys& operator=(PendingKeys&& other) noexcept;

  // Records a change of `key`: it leaves whichever list held it and joins
  // the end of `deletes` when `deleted` is set, else the end of `upserts`.
  void record(std::string_view key, bool deleted);

  // Calls f(const std::string&) for each key, oldest change first.
  template <class F>
  void for_each_upsert(F&& f) const {
    for (const Entry* e : upserts_)
      if (e) f(e->key);
  }
  template <class F>
  void for_each_delete(F&& f) const {
    for (const Entry* e : deletes_)
      if (e) f(e->key);
  }

  // Copies of the two lists, oldest change first.
  std::vector<std::string> upserts() const;
  std::vector<std::string> deletes() const;
  std::size_t upsert_count() const { return upserts_.size() - dead_upserts_; }
  std::size_t delete_count() const { return deletes_.size() - dead_deletes_; }

  bool empty() const { return count_ == 0; }
  void clear();

  // Same keys in the same places.
  friend bool operator==(const PendingKeys& a, const PendingKeys& b);

 private:
  struct Place {
    bool deleted = false;
    std::size_t slot = 0;
  };
  struct Entry {
    std::string key;
    Place place;
  };
  struct Slot {
    std::size_t hash = 0;
    Entry* entry = nullptr;  // null: free
  };
  static constexpr std::size_t kBlockEntries = 64;

  Entry* add_entry(std::string_view key, Place place);
  // Makes room for one more key.
  void reserve_for(std::size_t keys);
  void compact(std::vector<Entry*>& list, std::size_t& dead);
  void append(const PendingKeys& other);

  std::vector<Entry*> upserts_;
  std::vector<Entry*> deletes_;
  std::size_t dead_upserts_ = 0;
  std::size_t dead_deletes_ = 0;
  // The index: a power of two of slots (or none), and the entries.
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t count_ = 0;
};

// One entry per collection, in index order.
using PendingChanges = std::array<PendingKeys, kViewCollectionCount>;
// One revision counter per collection, in index order.
using Revisions = std::array<std::uint64_t, kViewCollectionCount>;

struct ProjectionStore {
  KeyedMap<OrderView> orders;                                  // 0
  KeyedMap<UserView> users;                                    // 1
  KeyedMap<TenantView> tenants;                                // 2
  KeyedMap<ProductView> products;                              // 3
  KeyedMap<FabricView> fabrics;                                // 4
  KeyedMap<FabricVariantView> fabric_variants;                 // 5
  KeyedMap<ModelView> models;                                  // 6
  KeyedMap<FirmView> firms;                                    // 7
  KeyedMap<CompanyCatalogView> company_catalogs;               // 8
  std::vector<FabricGroupImportView> fabric_group_imports;     // 9, stored order
  KeyedMap<CategoryView> categories;                           // 10
  KeyedMap<PriceImportView> price_imports;                     // 11
  KeyedMap<TransferView> transfers;                            // 12
  KeyedMap<ReportSaleView> report_sales;                       // 13
  KeyedMap<std::int64_t> report_stock;                         // 14, "<tenant>:<productId>"
  KeyedMap<ModelFabricsView> model_fabrics;                    // 15
  std::optional<nlohmann::json> price_config;                  // 16
  KeyedMap<ProducerFabricPriceView> producer_fabric_prices;    // 17, "<firmId>:<fabricId>"
  KeyedMap<StockMovementView> movements;                       // 18
  KeyedMap<DiscountCodeView> discount_codes;                   // 19
  KeyedMap<DealView> deals;                                    // 20
  KeyedMap<DocumentView> documents;                            // 21
  KeyedMap<CompositionView> compositions;                      // 22
  KeyedMap<FirmPriceProfile> firm_profiles;                    // 23

  // Raised by one per applied fact that changed the collection.
  Revisions revisions{};
  // Changed keys since the last emission; the emitters drain it.
  PendingChanges pending;
  // Stream sequence of the last core-stream message applied.
  std::uint64_t core_seq = 0;
  // Stream sequence of the last tenant-stream message applied.
  std::uint64_t tenant_seq = 0;
  // Facts applied, as the projection counts them.
  std::uint64_t applied_events = 0;
  // Where each price-list row id lies among price_imports (kept by the
  // price-list arms, built at first use).
  PriceRowIndex price_row_index;

  // The element of fabric_group_imports with this id, or null.
  FabricGroupImportView* find_fabric_group_import(std::string_view import_id);
  const FabricGroupImportView* find_fabric_group_import(std::string_view import_id) const;
  // Number of rows (entries) in collection `c`; priceConfig counts 0 or 1.
  std::size_t collection_size(ViewCollection c) const;
};

// An empty model: every collection empty, priceConfig absent, revisions,
// pending lists and counters all zero.
ProjectionStore projection_new();

}  // namespace brovask
