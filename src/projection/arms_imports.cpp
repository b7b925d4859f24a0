// The import history: fabric-group imports and price-list template imports.
#include "projection/arm_support.h"

namespace brovask {

namespace {

// A JSON number written as a non-negative integer.
std::optional<std::uint64_t> unsigned_integer(const nlohmann::json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // The library stores a parsed 5 as unsigned, but a 5 assigned from a signed integer as signed,
  // so both forms are accepted. -1, 5.0 and "5" give none.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// The sum over the object elements of `companies` of what `count` gives each.
template <class Count>
std::uint32_t company_total(const nlohmann::json& data, Count&& count) {
  const nlohmann::json* companies = json_object_get(data, "companies");
  if (!companies || !companies->is_array()) return 0;
  // Summed in 64 bits, as the counts are, and narrowed only on return.
  std::uint64_t sum = 0;
  for (const nlohmann::json& c : companies->get_ref<const nlohmann::json::array_t&>())
    if (c.is_object()) sum += count(c);
  return static_cast<std::uint32_t>(sum);
}

FabricGroupImportView import_record(const FactContext& fact) {
  const nlohmann::json& d = fact.data;
  const bool template_import = fact.topic == Topic::WarehousePriceListImportTemplateCompleted ||
                               fact.topic == Topic::WarehousePriceListImportTemplateRejected;
  FabricGroupImportView row;
  row.import_id = json_text_or_empty(d, "importId");
  row.kind = template_import ? "priceList" : "";
  row.started_at = std::string(fact.occurred_at);
  switch (fact.topic) {
    case Topic::WarehouseFabricGroupImportStaged: row.status = "staged"; break;
    case Topic::WarehouseFabricGroupImportCompleted:
    case Topic::WarehousePriceListImportTemplateCompleted: row.status = "completed"; break;
    // The default takes what is neither staged nor completed, so a new topic routed to this group
    // would be recorded as rejected unless it gets its own case.
    default: row.status = "rejected"; break;
  }
  row.reason = json_object_get_string(d, "reason");
  // Only an array is counted, whereas the copy below keeps a value of another type as it is.
  if (const nlohmann::json* unmatched = json_object_get(d, "unmatched"); unmatched && unmatched->is_array())
    row.unmatched_total = static_cast<std::uint32_t>(unmatched->size());
  row.companies = arm::copy_or_null(d, "companies");
  row.unmatched = arm::copy_or_null(d, "unmatched");
  row.files = arm::copy_or_null(d, "files");
  if (template_import) {
    // Companies without a usable count add nothing: [{"priced":12},{"priced":-3},{"name":"x"}]
    // gives 12.
    row.assigned_total = company_total(d, [](const nlohmann::json& c) {
      return unsigned_integer(json_object_get(c, "priced")).value_or(0);
    });
    const auto skipped_rows =
        static_cast<std::uint32_t>(unsigned_integer(json_object_get(d, "skippedRows")).value_or(0));
    // A template import gives only a number of rows, so it is wrapped as a list of one entry:
    // skippedRows 7 becomes [{"fabrics":7,"producer":"skipped rows"}]. An absent or unusable
    // number gives an entry with 0.
    row.skipped = nlohmann::json::array({nlohmann::json{{"fabrics", skipped_rows}, {"producer", "skipped rows"}}});
  } else {
    row.price_eur = json_number_or_numeric_text(json_object_get(d, "priceEur"));
    // Here the count is the length of each company's assigned array, so two companies with 3 and 4
    // assigned entries give 7.
    row.assigned_total = company_total(d, [](const nlohmann::json& c) -> std::uint64_t {
      const nlohmann::json* assigned = json_object_get(c, "assigned");
      return assigned && assigned->is_array() ? assigned->size() : 0;
    });
    row.skipped = arm::copy_or_null(d, "skippedCompanies");
  }
  return row;
}

}  // namespace

Result<ProjectionOutcome> decode_import_fact(FactContext& fact) {
  ProjectionStore& store = fact.store;
  FabricGroupImportView row = import_record(fact);
  // A record keeps its place in the list; a new one joins the end.
  FabricGroupImportView* stored = store.find_fabric_group_import(row.import_id);
  // The record is replaced whole: a completed import keeps nothing from the staged record under
  // the same id except its place.
  if (stored) *stored = std::move(row);
  else stored = &store.fabric_group_imports.emplace_back(std::move(row));
  // A change set does not mark the import list; it is marked here, at once.
  arm::touch_collection(store, ViewCollection::FabricGroupImports, stored->import_id);
  ProjectionChange change;
  // Taken from the list and not from the local row, which has been moved from by now.
  change.fabric_group_imports = stored;
  return arm::after(fact.record(change));
}

}  // namespace brovask
