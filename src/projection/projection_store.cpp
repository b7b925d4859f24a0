/*
 * Finds one fabric-group import by its id, gives the size of a collection named by its tag, and
 * makes a fresh store.
 */
#include "projection/projection_store.h"

#include "state/app_state.h"

namespace brovask {

// Stops the build when the two counts differ, before a collection known to one side only can go
// unnoticed.
static_assert(kViewCollectionCount == kCollectionCount);
// Both names must stand for one type, so that values of the two can be assigned and compared
// without conversion.
static_assert(std::is_same_v<Revisions, LastEmitted>);

// Linear search; the first entry with the id wins and nullptr means none. The pointer leads into
// the collection itself, so don't keep it across changes to that collection.
FabricGroupImportView* ProjectionStore::find_fabric_group_import(std::string_view import_id) {
  for (auto& entry : fabric_group_imports) {
    if (entry.import_id == import_id) return &entry;
  }
  return nullptr;
}

const FabricGroupImportView* ProjectionStore::find_fabric_group_import(std::string_view import_id) const {
  // The cast picks the non-const overload; without it this call would repeat itself without end.
  // The search only reads, so a const store stays unchanged.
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
    // A single value that may be missing, not a list: it counts as 1 when present.
    case ViewCollection::PriceConfig: return price_config ? 1 : 0;
    case ViewCollection::ProducerFabricPrices: return producer_fabric_prices.size();
    case ViewCollection::Movements: return movements.size();
    case ViewCollection::DiscountCodes: return discount_codes.size();
    case ViewCollection::Deals: return deals.size();
    case ViewCollection::Documents: return documents.size();
    case ViewCollection::Compositions: return compositions.size();
    case ViewCollection::FirmProfiles: return firm_profiles.size();
  }
  // Reached only by a value without a case above.
  return 0;
}

ProjectionStore projection_new() { return ProjectionStore{}; }

}  // namespace brovask
