// Price lists: staging, confirmation, voiding, publication and rejection of
// an import, firm column mappings, archived rows and our prices.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "projection/arm_support.h"

namespace brovask {

namespace {

using arm::after;

// Only an object with a string rowId becomes a row, since that id is the key by which the index,
// the price levels and later facts find it. The other fields may be absent. No our price is read
// here: a parsed row starts without one and gets it from a later price fact.
std::optional<PriceListRow> price_list_row_from_json(const nlohmann::json& e) {
  if (!e.is_object()) return std::nullopt;
  auto row_id = json_object_get_string(e, "rowId");
  if (!row_id) return std::nullopt;
  PriceListRow row;
  row.row_id = std::move(*row_id);
  row.product_id = json_object_get_string(e, "productId");
  row.fabric_variant_id = json_object_get_string(e, "fabricVariantId");
  row.firm_code = json_object_get_string(e, "firmCode");
  row.raw_variant = json_object_get_string(e, "rawVariant");
  row.raw_color = json_object_get_string(e, "rawColor");
  row.raw_shade = json_object_get_string(e, "rawShade");
  // A string "group" wins over the raw text: {"group":"B","rawGroup":"gr. b"} gives "B", and
  // without "group" the same element gives "gr. b".
  if (auto group = json_object_get_string(e, "group")) row.group_name = std::move(*group);
  else row.group_name = json_text_or_empty(e, "rawGroup");
  row.raw_model = json_text_or_empty(e, "rawModel");
  row.raw_fabric = json_text_or_empty(e, "rawFabric");
  row.purchase_price = json_amount(e, "purchasePrice");
  return row;
}

// Missing or non-array rows give an empty list, and an element that yields no row is dropped
// without failing the fact. Three elements of which the second has no rowId give two rows, so
// positions here need not match those in the fact.
std::vector<PriceListRow> fact_rows(const nlohmann::json& data) {
  std::vector<PriceListRow> out;
  const nlohmann::json* rows = json_object_get(data, "rows");
  if (!rows || !rows->is_array()) return out;
  for (const nlohmann::json& e : rows->get_ref<const nlohmann::json::array_t&>())
    if (auto row = price_list_row_from_json(e)) out.push_back(std::move(*row));
  return out;
}

// Fetch the index through this function rather than from the store's field: ensure sees the
// current imports before any position is looked up.
PriceRowIndex& row_index(ProjectionStore& store) {
  store.price_row_index.ensure(store.price_imports);
  return store.price_row_index;
}

// Records the import as it now stands.
Result<void> record_import(FactContext& fact, const PriceImportView& import) {
  // The change points at the import instead of holding its own copy, so callers finish their edits
  // before they call this.
  ProjectionChange change;
  change.price_imports = &import;
  return fact.record(change);
}

// The file keeps an our price set after an import was written in
// price_row_prices, under the row id alone, and lays it over the first row of
// that id in every import it loads. Before a row id reaches an import without
// a price (a staging, a row appended by a confirmation), or when a
// publication writes a price that another holder of the row does not have,
// the kept prices of those row ids leave the file; every other import that
// holds a priced row of such an id is written whole first, so that its rows
// carry their price themselves.
Result<void> release_row_prices(FactContext& fact, std::vector<std::string> row_ids, std::string_view import_id) {
  if (row_ids.empty()) return {};
  ProjectionStore& store = fact.store;
  const PriceRowIndex& index = row_index(store);
  // A set, so that an import holding several of the ids is written once: with r1 and r2 both
  // priced in import A, A is recorded a single time. The import named by import_id is left out
  // because callers have just recorded it themselves.
  std::set<std::string_view> holders;
  for (const std::string& row_id : row_ids)
    for (const PriceRowIndex::Place& p : index.find(row_id))
      if (p.import_id != import_id && store.price_imports.find(p.import_id)->second.rows[p.row].our_price)
        holders.insert(p.import_id);
  for (std::string_view holder : holders)
    if (auto written = record_import(fact, store.price_imports.find(holder)->second); !written) return written;
  ProjectionChange change;
  // The drop goes last, after every holder was recorded. A failed holder write returns earlier and
  // leaves the kept prices alone.
  change.price_row_prices_dropped = &row_ids;
  return fact.record(change);
}

// Sets the price level of one product for one price-list row.
Result<ProjectionOutcome> set_row_price_level(FactContext& fact, std::string_view import_id,
                                              std::string_view product_id, std::string_view row_id,
                                              const std::optional<std::string>& firm_id, double our_price,
                                              const std::optional<std::string>& currency) {
  // Shared by publication and by a changed our price. Import and row are looked up only to fill in
  // a new level; when either is unknown both pointers stay null and the level is made from the
  // arguments alone.
  ProjectionStore& store = fact.store;
  const PriceListRow* details = nullptr;
  const PriceImportView* import = nullptr;
  if (auto it = store.price_imports.find(import_id); it != store.price_imports.end()) {
    const std::size_t at = row_index(store).position(row_id, import_id);
    if (at != PriceRowIndex::npos) {
      import = &it->second;
      details = &import->rows[at];
    }
  }

  // The row price is part of the change even when the product is unknown. In that case it is
  // recorded by itself and the outcome is Skipped, which is not an error to the caller.
  ProjectionChange change;
  change.price_row_prices = ProjectionChange::RowPrice{import_id, row_id, our_price};
  auto product = store.products.find(product_id);
  if (product == store.products.end()) return after(fact.record(change), ProjectionOutcome::Skipped);

  ProductView& row = product->second;
  auto& levels = row.price_levels;
  // A product has its level for a row found by row id, so pricing the same row again edits that
  // level instead of adding a second one. Its group, firm code and purchase price stay as they
  // were when the level was added.
  auto level = std::find_if(levels.begin(), levels.end(), [&](const PriceLevel& l) { return l.row_id == row_id; });
  if (level != levels.end()) {
    level->our_price = our_price;
    if (firm_id) level->firm_id = firm_id;
  } else {
    PriceLevel added;
    added.row_id = std::string(row_id);
    // The firm given by the caller comes first, then the firm of the import. An existing level, by
    // contrast, keeps its firm when the caller gives none.
    if (firm_id) added.firm_id = firm_id;
    else if (import) added.firm_id = import->firm_id;
    if (details) {
      added.group_name = details->group_name;
      added.firm_code = details->firm_code;
      added.purchase_price = details->purchase_price;
    }
    added.our_price = our_price;
    levels.push_back(std::move(added));
  }
  // An absent or empty currency leaves the product's currency as it is.
  if (currency && !currency->empty()) row.currency = *currency;
  change.products = ProjectionChange::Product{product->first, &row};
  return after(fact.record(change));
}

// Creates or replaces a draft import, brings the row index in line with it, records it, and then
// releases the kept prices of its row ids. A missing or empty importId skips the fact before
// anything is touched.
Result<ProjectionOutcome> staged(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  const auto id = arm::nonempty_text(d, "importId");
  if (!id) return fact.skip();
  ProjectionStore& store = fact.store;
  PriceRowIndex& index = row_index(store);

  PriceImportView import;
  import.import_id = std::string(*id);
  import.firm_id = json_text_or_empty(d, "firmId");
  import.file_name = json_text_or_empty(d, "fileName");
  import.status = "draft";
  import.rows = fact_rows(d);
  if (const nlohmann::json* warnings = json_object_get(d, "warnings"))
    import.report = nlohmann::json{{"warnings", json_value_clone(*warnings)}};

  // A second staging replaces the import whole, its rows included.
  auto it = store.price_imports.find(*id);
  if (it != store.price_imports.end()) {
    // The old rows must leave the index while they can still be read; after the assignment their
    // ids are gone and stale positions would remain.
    index.drop_import(it->second);
    it->second = std::move(import);
  } else {
    it = store.price_imports.emplace(std::string(*id), std::move(import)).first;
  }
  index.add_rows(it->second, 0);
  if (auto written = record_import(fact, it->second); !written) return std::unexpected(std::move(written.error()));
  // Every staged row lacks an our price, so all of their ids are released, not just those new to
  // the store.
  std::vector<std::string> row_ids;
  row_ids.reserve(it->second.rows.size());
  for (const PriceListRow& row : it->second.rows) row_ids.push_back(row.row_id);
  return after(release_row_prices(fact, std::move(row_ids), it->second.import_id));
}

// Merges the confirmed rows into the staged ones by row id. Staged rows that the fact does not
// name stay in the import unchanged.
Result<ProjectionOutcome> imported(FactContext& fact, PriceImportView& import) {
  const nlohmann::json& d = fact.data;
  PriceRowIndex& index = row_index(fact.store);
  import.status = "confirmed";
  import.version_no = json_int64(json_object_get(d, "versionNo"));
  import.valid_from = json_object_get_string(d, "validFrom");

  // The staging warnings stay with the report unless it brings its own.
  std::optional<nlohmann::json> warnings;
  // Copied out before the report is replaced below, as the warnings live inside the old report.
  if (import.report && import.report->is_object())
    if (const nlohmann::json* w = json_object_get(*import.report, "warnings")) warnings = *w;
  const nlohmann::json* report = json_object_get(d, "report");
  import.report = report ? std::optional<nlohmann::json>(json_value_clone(*report)) : std::nullopt;
  // A staged {"warnings":[w]} and a fact report {"rows":5} end as both members together. Without a
  // report in the fact the import ends with none, and the warnings go with it.
  if (warnings && import.report && import.report->is_object() && !import.report->contains("warnings"))
    (*import.report)["warnings"] = std::move(*warnings);

  std::vector<std::string> appended;
  for (PriceListRow& incoming : fact_rows(d)) {
    const std::size_t at = index.position(incoming.row_id, import.import_id);
    if (at == PriceRowIndex::npos) {
      // The id is copied before the row is moved from. Only appended rows are collected, because a
      // merged row keeps the our price it already had.
      appended.push_back(incoming.row_id);
      import.rows.push_back(std::move(incoming));
      // Starting at the last position indexes just the new row. Doing so inside the loop lets a
      // repeated id later in the same fact be found and merged rather than appended twice.
      index.add_rows(import, import.rows.size() - 1);
      continue;
    }
    PriceListRow& row = import.rows[at];
    // These four fields take the incoming value even when it is absent, so a confirmation can
    // clear a product link. Raw texts, our price and the active and published flags are not
    // touched.
    row.product_id = std::move(incoming.product_id);
    row.fabric_variant_id = std::move(incoming.fabric_variant_id);
    row.group_name = std::move(incoming.group_name);
    row.firm_code = std::move(incoming.firm_code);
    // Zero counts as "not given": a stored 12.5 survives an incoming 0 but becomes 14 when 14
    // comes in.
    if (incoming.purchase_price != 0) row.purchase_price = incoming.purchase_price;
  }
  if (auto written = record_import(fact, import); !written) return std::unexpected(std::move(written.error()));
  return after(release_row_prices(fact, std::move(appended), import.import_id));
}

Result<ProjectionOutcome> voided(FactContext& fact, PriceImportView& import) {
  ProjectionStore& store = fact.store;
  import.status = "void";
  // The views point into the import's own rows, which are neither added to nor removed while the
  // set is in use.
  std::unordered_set<std::string_view> row_ids;
  for (PriceListRow& row : import.rows) {
    row.active = false;
    row_ids.insert(row.row_id);
  }
  if (auto written = record_import(fact, import); !written) return std::unexpected(std::move(written.error()));

  // The voided list's levels leave every product that had them.
  for (auto& [id, product] : store.products) {
    const std::size_t removed = std::erase_if(
        product.price_levels, [&](const PriceLevel& l) { return row_ids.contains(std::string_view(l.row_id)); });
    // Products that lost no level are not recorded, so the change set holds only products that
    // really changed.
    if (removed == 0) continue;
    ProjectionChange change;
    change.products = ProjectionChange::Product{id, &product};
    if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
    arm::touch_collection(store, ViewCollection::Products, id);
  }
  return ProjectionOutcome::Applied;
}

// Marks the named rows as published, records the import, then carries their prices to the
// products. With no usable rows in the fact the status still changes, but no row is marked.
Result<ProjectionOutcome> published(FactContext& fact, PriceImportView& import) {
  import.status = "published";
  std::unordered_set<std::string> row_ids;
  if (const nlohmann::json* rows = json_object_get(fact.data, "rows"); rows && rows->is_array())
    for (const nlohmann::json& e : rows->get_ref<const nlohmann::json::array_t&>())
      if (auto id = json_object_get_string(e, "rowId")) row_ids.insert(std::move(*id));

  // Holds its own copies, so the later steps work from the prices as they stood when the rows were
  // marked.
  struct Priced {
    std::string product_id;
    std::string row_id;
    double our_price;
  };
  std::vector<Priced> priced;
  for (PriceListRow& row : import.rows) {
    if (!row_ids.contains(row.row_id)) continue;
    row.published = true;
    // A row without a product or with a price of 0 is published all the same; it just gives no
    // price level.
    if (row.product_id && row.our_price && *row.our_price > 0)
      priced.push_back({*row.product_id, row.row_id, *row.our_price});
  }
  if (auto written = record_import(fact, import); !written) return std::unexpected(std::move(written.error()));

  const std::string import_id = import.import_id;
  for (const Priced& p : priced) {
    // No firm and no currency are passed, so an existing level keeps its firm and the product its
    // currency. Only a failed write stops the loop; a Skipped outcome for an unknown product lets
    // the next row go on.
    auto set = set_row_price_level(fact, import_id, p.product_id, p.row_id, std::nullopt, p.our_price, std::nullopt);
    if (!set) return set;
  }
  // A price written here must hold for every import with the row; where
  // another holder has none or another one, it is kept in the rows instead.
  std::vector<std::string> disputed;
  const PriceRowIndex& index = row_index(fact.store);
  // An absent price differs from any number. With r1 at 10 here, another import holding r1 at 10
  // raises no dispute, while one with 12 or no price does. One differing holder is enough, hence
  // the break.
  for (const Priced& p : priced)
    for (const PriceRowIndex::Place& place : index.find(p.row_id))
      if (place.import_id != import_id &&
          fact.store.price_imports.find(place.import_id)->second.rows[place.row].our_price != p.our_price) {
        disputed.push_back(p.row_id);
        break;
      }
  return after(release_row_prices(fact, std::move(disputed), import_id));
}

Result<ProjectionOutcome> mapping_updated(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  auto it = fact.store.firms.find(json_text_or_empty(d, "firmId"));
  if (it == fact.store.firms.end()) return fact.skip();
  const nlohmann::json* mappings = json_object_get(d, "mappings");
  // The firm's mappings are replaced whole, not merged with the old ones. A fact without mappings
  // leaves an empty array, so the member is there either way.
  nlohmann::json value = nlohmann::json::object();
  value["mappings"] = mappings ? json_value_clone(*mappings) : nlohmann::json::array();
  value["sheet"] = arm::copy_or_null(d, "sheet");
  it->second.mappings = std::move(value);
  ProjectionChange change;
  change.firms = ProjectionChange::Firm{it->first, &it->second};
  return after(fact.record(change));
}

Result<ProjectionOutcome> row_archived(FactContext& fact) {
  ProjectionStore& store = fact.store;
  const std::string row_id = json_text_or_empty(fact.data, "rowId");
  const auto places = row_index(store).find(row_id);
  // A row id that no import holds changes nothing and is skipped.
  if (places.empty()) return fact.skip();
  // Every import that holds the row is written, so that the file keeps what
  // the model shows.
  for (const PriceRowIndex::Place& p : places) {
    PriceImportView& import = store.price_imports.find(p.import_id)->second;
    import.rows[p.row].active = false;
    if (auto written = record_import(fact, import); !written) return std::unexpected(std::move(written.error()));
  }
  return ProjectionOutcome::Applied;
}

// The same price goes to every import that holds the row. A product's price level follows only if
// a published holder names a product and the price is above zero.
Result<ProjectionOutcome> our_price_changed(FactContext& fact) {
  ProjectionStore& store = fact.store;
  const nlohmann::json& d = fact.data;
  const std::string row_id = json_text_or_empty(d, "rowId");
  const double value = json_amount(d, "ourPrice");
  const auto places = row_index(store).find(row_id);
  if (places.empty()) return fact.skip();

  std::string last_import;
  std::optional<std::string> product_id;
  for (const PriceRowIndex::Place& p : places) {
    PriceListRow& row = store.price_imports.find(p.import_id)->second.rows[p.row];
    row.our_price = value;
    last_import = p.import_id;
    // When several published holders name a product, the last one visited decides. A value of 0
    // never sets the product, so it reaches the rows and the kept row price but no price level.
    if (row.published && row.product_id && value > 0) product_id = row.product_id;
  }
  if (product_id)
    return set_row_price_level(fact, last_import, *product_id, row_id, json_object_get_string(d, "firmId"), value,
                               json_object_get_string(d, "currency"));
  // One row price is enough for all holders, since it is kept under the row id alone.
  ProjectionChange change;
  change.price_row_prices = ProjectionChange::RowPrice{last_import, row_id, value};
  return after(fact.record(change));
}

}  // namespace

Result<ProjectionOutcome> decode_price_list_fact(FactContext& fact) {
  // These four topics find their own target: staging may create the import, and the others look up
  // a firm or a row id. The remaining ones need an import that is already stored.
  switch (fact.topic) {
    case Topic::WarehousePriceListStaged: return staged(fact);
    case Topic::WarehousePriceListMappingUpdated: return mapping_updated(fact);
    case Topic::WarehousePriceRowArchived: return row_archived(fact);
    case Topic::WarehouseOurPriceChanged: return our_price_changed(fact);
    default: break;
  }
  // The list facts that change a stored import.
  std::string import_id;
  // A rejection must carry importId as a string, or it is skipped. The other topics turn a missing
  // id into the empty text and go on to the lookup.
  if (fact.topic == Topic::WarehousePriceListRejected) {
    auto id = json_string_view(fact.data, "importId");
    if (!id) return fact.skip();
    import_id = std::string(*id);
  } else {
    import_id = json_text_or_empty(fact.data, "importId");
  }
  auto it = fact.store.price_imports.find(import_id);
  // The handlers below take the import by reference, so an unknown one ends here and none of them
  // has to check.
  if (it == fact.store.price_imports.end()) return fact.skip();
  PriceImportView& import = it->second;
  switch (fact.topic) {
    case Topic::WarehousePriceListImported: return imported(fact, import);
    case Topic::WarehousePriceListVoided: return voided(fact, import);
    case Topic::WarehousePriceListPublished: return published(fact, import);
    case Topic::WarehousePriceListRejected:
      import.status = "rejected";
      return after(record_import(fact, import));
    default: return fact.skip();
  }
}

}  // namespace brovask
