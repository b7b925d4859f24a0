/*
 * Checks a firm's catalogue or firm id and publishes the result under the matching warehouse
 * topic. A catalogue that passes is returned with its content unchanged, so any field beyond the
 * three inspected travels along as well.
 */
#include "warehouse/catalog_commands.h"

#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

Result<json> company_catalog_data(json catalog) {
  // Stays null when the catalogue is not an object or its firmId is missing or not a string, so
  // the single test below covers all these cases. Past that test the catalogue is known to be an
  // object.
  const json* firm_id = nullptr;
  if (catalog.is_object())
    if (auto it = catalog.find("firmId"); it != catalog.end() && it->is_string()) firm_id = &*it;
  if (!firm_id || !Uuid::parse(firm_id->get_ref<const std::string&>())) return fail(std::string(wh_text::kCatalogFirmId));
  auto company = catalog.find("company");
  if (company == catalog.end() || !company->is_object()) return fail(std::string(wh_text::kCatalogCompany));
  auto nodes = catalog.find("nodes");
  // The list must hold at least one node; what the nodes contain is not examined here.
  if (nodes == catalog.end() || !nodes->is_array() || nodes->empty()) return fail(std::string(wh_text::kCatalogNodes));
  return catalog;
}

Result<json> company_catalog_delete_data(std::string_view firm_id) {
  auto id = wh::id_as_given("firmId", firm_id);
  if (!id) return std::unexpected(id.error());
  return json{{"firmId", std::move(*id)}};
}

Result<CommandReceipt> wh_company_catalog_publish(AppState& state, json catalog) {
  return wh::publish_warehouse(state, Topic::WarehouseCompanyCatalogPublish, company_catalog_data(std::move(catalog)));
}

Result<CommandReceipt> wh_company_catalog_delete(AppState& state, std::string firm_id) {
  return wh::publish_warehouse(state, Topic::WarehouseCompanyCatalogDelete, company_catalog_delete_data(firm_id));
}

}  // namespace brovask
