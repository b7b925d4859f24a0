#include "model/projection_store.h"

namespace brovask {

namespace {

// A list is compacted once it holds more dead places than this and more
// dead places than live ones.
constexpr std::size_t kCompactAfter = 32;

}  // namespace

void PendingKeys::record(std::string_view key, bool deleted) {
  std::vector<Slot>& target = deleted ? deletes_ : upserts_;
  auto it = index_.find(key);
  if (it == index_.end()) {
    index_.emplace(std::string(key), Place{deleted, target.size()});
    target.push_back(Slot{std::string(key), true});
    return;
  }
  Place& place = it->second;
  std::vector<Slot>& source = place.deleted ? deletes_ : upserts_;
  std::size_t& dead = place.deleted ? dead_deletes_ : dead_upserts_;
  Slot& old = source[place.slot];
  old.live = false;
  ++dead;
  std::string moved = std::move(old.key);
  const bool source_deleted = place.deleted;
  place = Place{deleted, target.size()};
  target.push_back(Slot{std::move(moved), true});
  if (dead > kCompactAfter && dead * 2 > source.size()) compact(source, dead, source_deleted);
}

void PendingKeys::compact(std::vector<Slot>& list, std::size_t& dead, bool deleted) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < list.size(); ++in) {
    if (!list[in].live) continue;
    if (out != in) {
      list[out] = std::move(list[in]);
      index_.find(list[out].key)->second = Place{deleted, out};
    }
    ++out;
  }
  list.resize(out);
  dead = 0;
}

std::vector<std::string> PendingKeys::upserts() const {
  std::vector<std::string> out;
  out.reserve(upsert_count());
  for_each_upsert([&](const std::string& k) { out.push_back(k); });
  return out;
}

std::vector<std::string> PendingKeys::deletes() const {
  std::vector<std::string> out;
  out.reserve(delete_count());
  for_each_delete([&](const std::string& k) { out.push_back(k); });
  return out;
}

void PendingKeys::clear() {
  upserts_.clear();
  deletes_.clear();
  dead_upserts_ = 0;
  dead_deletes_ = 0;
  index_.clear();
}

bool operator==(const PendingKeys& a, const PendingKeys& b) { return a.upserts() == b.upserts() && a.deletes() == b.deletes(); }

FabricGroupImportView* ProjectionStore::find_fabric_group_import(std::string_view import_id) {
  for (auto& entry : fabric_group_imports) {
    if (entry.import_id == import_id) return &entry;
  }
  return nullptr;
}

const FabricGroupImportView* ProjectionStore::find_fabric_group_import(std::string_view import_id) const {
  return const_cast<ProjectionStore*>(this)->find_fabric_group_import(import_id);
}

std::size_t ProjectionStore::collection_size(ViewCollection c) const {
  switch (c) {
    case ViewCollection::Orders: return orders.size();
    case ViewCollection::Users: return users.size();
    case ViewCollection::Tenants: return tenants.size();
    case ViewCollection::Products: return products.size();
    case ViewCollection::Fabrics: return fabrics.size();
    case ViewCollection::FabricVariants: return fabric_variants.size();
    case ViewCollection::Models: return models.size();
    case ViewCollection::Firms: return firms.size();
    case ViewCollection::CompanyCatalogs: return company_catalogs.size();
    case ViewCollection::FabricGroupImports: return fabric_group_imports.size();
    case ViewCollection::Categories: return categories.size();
    case ViewCollection::PriceImports: return price_imports.size();
    case ViewCollection::Transfers: return transfers.size();
    case ViewCollection::ReportSales: return report_sales.size();
    case ViewCollection::ReportStock: return report_stock.size();
    case ViewCollection::ModelFabrics: return model_fabrics.size();
    case ViewCollection::PriceConfig: return price_config ? 1 : 0;
    case ViewCollection::ProducerFabricPrices: return producer_fabric_prices.size();
    case ViewCollection::Movements: return movements.size();
    case ViewCollection::DiscountCodes: return discount_codes.size();
    case ViewCollection::Deals: return deals.size();
    case ViewCollection::Documents: return documents.size();
    case ViewCollection::Compositions: return compositions.size();
    case ViewCollection::FirmProfiles: return firm_profiles.size();
  }
  return 0;
}

ProjectionStore projection_new() { return ProjectionStore{}; }

}  // namespace brovask
