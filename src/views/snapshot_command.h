#pragma once
// The `snapshot` command: everything the page needs to (re)build its picture
// in one answer: the bus connection, whether replay has finished, the whole
// model as sorted lists, the recent feed items, the number of commands still
// waiting in the outbox and the emitId of the latest bus://snapshot. The
// page calls it at start and whenever it sees a gap in the emitIds.
//
// Rows are written in their writer form (members in declared order). The
// guards "status lock", "projection lock", "recent lock" and "outbox lock"
// are taken one at a time, each released before the next, and the text is
// written after the last is released.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_writer.h"
#include "model/projection_store.h"
#include "model/view_rows.h"

namespace brovask {

struct AppState;

// A sorted deep copy of the model, all taken under one hold of "projection
// lock". Members in the order of the answer's `projection` object.
struct ProjectionViews {
  Revisions revisions{};
  std::vector<OrderView> orders;
  std::vector<UserView> users;
  std::vector<TenantView> tenants;
  std::vector<ProductView> products;  // completed with their display names
  std::vector<FabricView> fabrics;
  std::vector<FabricVariantView> fabric_variants;
  std::vector<ModelView> models;
  std::vector<ModelFabricsView> model_fabrics;
  std::vector<CompositionView> compositions;
  std::vector<FirmPriceProfile> firm_profiles;
  std::vector<ProducerFabricPriceView> producer_fabric_prices;
  std::optional<nlohmann::json> price_config;
  std::vector<FirmView> firms;
  std::vector<CompanyCatalogView> company_catalogs;
  std::vector<FabricGroupImportView> fabric_group_imports;
  std::vector<CategoryView> categories;
  std::vector<PriceImportView> price_imports;
  std::vector<TransferView> transfers;
  std::vector<ReportSaleView> report_sales;
  std::vector<DealView> deals;
  std::vector<DocumentView> documents;
  std::map<std::string, std::int64_t> report_stock;
  std::vector<StockMovementView> movements;
  std::vector<DiscountCodeView> discount_codes;
  std::uint64_t highest_seq = 0;  // the larger of the two stream sequences
  std::uint64_t applied_events = 0;
};

// Copies the model under "projection lock".
ProjectionViews projection_views(AppState& state);
// The same copy of a model whose guard the caller holds.
ProjectionViews projection_views_of(const ProjectionStore& store);

// Writes the member `projection`: revisions, the lists in the order above
// (reportStock as one object, then movements and discountCodes), priceConfig
// as its value or null, highestSeq, appliedEvents.
void snapshot_projection_json(JsonWriter& w, const ProjectionViews& views);

// The answer as one compact JSON text: connection, hydrated, projection,
// recent, queued, emitId. Has no failure of its own; a broken guard throws.
std::string snapshot_answer_text(AppState& state);

// The command "snapshot": the same answer as a JSON value.
Result<nlohmann::json> snapshot_command(AppState& state);

}  // namespace brovask
