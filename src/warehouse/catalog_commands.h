#pragma once
// Company catalogue commands: a firm's catalogue published whole, as given,
// and withdrawn. The publish step's schema check enforces the record's shape
// beyond the three checks made here.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// warehouse.company.catalog.publish: the catalogue itself as `data`, after
// its firmId (untrimmed), company and nodes are checked.
Result<nlohmann::json> company_catalog_data(nlohmann::json catalog);
// warehouse.company.catalog.delete.
Result<nlohmann::json> company_catalog_delete_data(std::string_view firm_id);

Result<CommandReceipt> wh_company_catalog_publish(AppState& state, nlohmann::json catalog);
Result<CommandReceipt> wh_company_catalog_delete(AppState& state, std::string firm_id);

}  // namespace brovask
