#pragma once
// Fabric-group imports: staging one or two office files for review,
// importing them in one step, and confirming or aborting a staged import.
// Files travel as the page's Base64 text.
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"
#include "warehouse/import_records.h"

namespace brovask {

// warehouse.fabric.group.import.stage: the files only checked one by one;
// `priceEur` as two-decimal text, `producerFirm` trimmed, each when given.
Result<nlohmann::json> fabric_group_stage_data(FabricGroupImportInput input);
// warehouse.fabric.group.import.from.file: one or two files, `priceEur`
// from 0 to 100000 and sent as the number given; `producerFirm` not sent.
Result<nlohmann::json> fabric_group_from_file_data(FabricGroupImportInput input);
// The confirm and abort commands' {importId}: trimmed, not blank.
Result<nlohmann::json> fabric_group_phase_data(FabricGroupImportPhaseInput input);

Result<CommandReceipt> wh_fabric_group_import_stage(AppState& state, FabricGroupImportInput input);
Result<CommandReceipt> wh_fabric_group_import_from_file(AppState& state, FabricGroupImportInput input);
Result<CommandReceipt> wh_fabric_group_import_confirm(AppState& state, FabricGroupImportPhaseInput input);
Result<CommandReceipt> wh_fabric_group_import_abort(AppState& state, FabricGroupImportPhaseInput input);

}  // namespace brovask
