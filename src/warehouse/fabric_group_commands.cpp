/*
 * Builds and publishes the four commands of a fabric-group import. Staging and importing from a
 * file share one helper, which checks the files and settles the import id, and then add their own
 * fields. Confirming and aborting share a builder that carries only the import id. Each handler
 * moves its input into the builder and passes the outcome on to wh::publish_warehouse.
 */
#include "warehouse/fabric_group_commands.h"

#include "envelope/envelope.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

namespace {

// The checked files and the import id, given or new.
Result<json> files_and_import_id(FabricGroupImportInput& input) {
  // The files are checked before the id, so a bad file is reported first when both are wrong.
  auto files = validate_upload_files(input.files);
  if (!files) return std::unexpected(files.error());
  auto import_id = import_id_or_new(input.import_id);
  if (!import_id) return std::unexpected(import_id.error());
  json data = json::object();
  data["files"] = std::move(*files);
  data["importId"] = std::move(*import_id);
  return data;
}

}  // namespace

Result<json> fabric_group_stage_data(FabricGroupImportInput input) {
  auto data = files_and_import_id(input);
  if (!data) return data;
  // The published schema holds the price as decimal text.
  if (input.price_eur) (*data)["priceEur"] = two_decimal_text(*input.price_eur);
  if (input.producer_firm) {
    // A blank firm becomes empty text and is still sent, because only its presence was tested.
    trim_in_place(*input.producer_firm);
    (*data)["producerFirm"] = std::move(*input.producer_firm);
  }
  return data;
}

Result<json> fabric_group_from_file_data(FabricGroupImportInput input) {
  // The count comes before the files are checked, so three files get this text whatever they hold.
  if (input.files.empty() || input.files.size() > 2) return fail(std::string(wh_text::kFabricGroupFiles));
  // The range is written as a negation so that NaN, which fails both comparisons, is refused.
  // Exactly 100000 passes and 100000.01 does not.
  if (input.price_eur && !(*input.price_eur >= 0 && *input.price_eur <= 100000))
    return fail(std::string(wh_text::kPriceEurRange));
  auto data = files_and_import_id(input);
  if (!data) return data;
  if (input.price_eur) (*data)["priceEur"] = *input.price_eur;
  return data;
}

Result<json> fabric_group_phase_data(FabricGroupImportPhaseInput input) {
  // Trimming comes first so that an id made only of spaces counts as empty.
  trim_in_place(input.import_id);
  if (input.import_id.empty()) return fail(wh_text::required("importId"));
  return json{{"importId", std::move(input.import_id)}};
}

Result<CommandReceipt> wh_fabric_group_import_stage(AppState& state, FabricGroupImportInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricGroupImportStage, fabric_group_stage_data(std::move(input)));
}

Result<CommandReceipt> wh_fabric_group_import_from_file(AppState& state, FabricGroupImportInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricGroupImportFromFile,
                               fabric_group_from_file_data(std::move(input)));
}

Result<CommandReceipt> wh_fabric_group_import_confirm(AppState& state, FabricGroupImportPhaseInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricGroupImportConfirm, fabric_group_phase_data(std::move(input)));
}

Result<CommandReceipt> wh_fabric_group_import_abort(AppState& state, FabricGroupImportPhaseInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricGroupImportAbort, fabric_group_phase_data(std::move(input)));
}

}  // namespace brovask
