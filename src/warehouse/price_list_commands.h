#pragma once
// Producers' price lists: the column mapping of a firm's files, imports
// through a named template, and the staging, confirming, publishing and
// voiding of an imported list. Files travel as the page's Base64 text.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"
#include "warehouse/import_records.h"

namespace brovask {

// warehouse.price.list.mapping.set: mappings in their order, `sheet`
// always present (null when absent or blank).
Result<nlohmann::json> price_list_mapping_data(PriceListMappingSetInput input);
// warehouse.price.list.import.template: one or two files.
Result<nlohmann::json> price_list_template_import_data(PriceListTemplateImportInput input);
// warehouse.price.list.stage.from.file: a new importId for every call.
Result<nlohmann::json> price_list_stage_data(PriceListStageFileInput input);
// The lifecycle commands' {importId}, and the void's optional reason.
Result<nlohmann::json> price_list_import_data(std::string_view import_id);
Result<nlohmann::json> price_list_void_data(std::string_view import_id, const std::optional<std::string>& reason);

Result<CommandReceipt> wh_price_list_mapping_set(AppState& state, PriceListMappingSetInput input);
Result<CommandReceipt> wh_price_list_template_import(AppState& state, PriceListTemplateImportInput input);
Result<CommandReceipt> wh_price_list_stage_from_file(AppState& state, PriceListStageFileInput input);
Result<CommandReceipt> wh_price_list_confirm(AppState& state, std::string import_id);
Result<CommandReceipt> wh_price_list_publish(AppState& state, std::string import_id);
Result<CommandReceipt> wh_price_list_void(AppState& state, std::string import_id, std::optional<std::string> reason);

}  // namespace brovask
