#pragma once
// The `snapshot` command: everything the page needs to (re)build its picture
// in one answer: the bus connection, whether replay has finished, the whole
// model as sorted lists, the recent feed items, the number of commands still
// waiting in the outbox and the emitId of the latest bus://snapshot. The
// page calls it at start and whenever it sees a gap in the emitIds.
//
// Rows are written in their writer form (members in declared order). The
// guards "status lock", "projection lock", "recent lock" and "outbox lock"
// are taken one at a time, each released before the next; the projection's
// text is written under its guard, the rest after the last is released.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_writer.h"
#include "model/projection_store.h"

namespace brovask {

struct AppState;

// Writes the member `projection` of `store`, straight from the model (the
// caller holds "projection lock"): revisions; orders, users, tenants,
// products, fabrics, fabricVariants, models, modelFabrics, compositions,
// firmProfiles, producerFabricPrices, priceConfig (its value or null), firms,
// companyCatalogs, fabricGroupImports, categories, priceImports, transfers,
// reportSales, deals, documents, reportStock (one object), movements,
// discountCodes; highestSeq (the larger of the two stream sequences),
// appliedEvents.
void snapshot_projection_json(JsonWriter& w, const ProjectionStore& store);

// The answer as one compact JSON text: connection, hydrated, projection,
// recent, queued, emitId. Has no failure of its own; a broken guard throws.
std::string snapshot_answer_text(AppState& state);

// The command "snapshot": the same answer as a JSON value.
Result<nlohmann::json> snapshot_command(AppState& state);

}  // namespace brovask
