// Stand-in bodies of the warehouse arm groups until their own files land:
// each hands the empty change set on, so the fact's watermark reaches the
// cache and nothing else changes. A group's definition leaves this file when
// its arms_*.cpp is written; the file goes once it is empty.
#include "projection/arms.h"

namespace brovask {

Result<ProjectionOutcome> decode_catalogue_fact(FactContext& fact) { return fact.skip(); }
Result<ProjectionOutcome> decode_models_firms_fact(FactContext& fact) { return fact.skip(); }
Result<ProjectionOutcome> decode_price_list_fact(FactContext& fact) { return fact.skip(); }
Result<ProjectionOutcome> decode_stock_fact(FactContext& fact) { return fact.skip(); }
Result<ProjectionOutcome> decode_import_fact(FactContext& fact) { return fact.skip(); }

}  // namespace brovask
