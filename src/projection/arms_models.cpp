// Models and their fabric prices, producer fabric prices, the price
// configuration, firm price profiles, company catalogues, product prices and
// firms.
#include <algorithm>
#include <array>

#include "projection/arm_support.h"

namespace brovask {

namespace {

using arm::after;
using arm::nonempty_text;

// A non-empty text replaces the field, an empty one clears it, anything else
// leaves it.
void nonempty_or_cleared(OptText& field, const nlohmann::json* value) {
  auto text = json_string_view_of(value);
  // A null value stops here and keeps the field. This is the opposite of text_else_cleared, where
  // null clears, so swapping the two helpers changes what a fact can erase.
  if (!text) return;
  if (text->empty()) field.reset();
  else if (field) field->assign(*text);
  else field.emplace(*text);
}

// An array value (null: absent) replaces the list by what `take` makes of
// its object elements; anything else leaves the list.
template <class Element, class Take>
void list_of(std::vector<Element>& field, const nlohmann::json* v, Take&& take) {
  if (!v || !v->is_array()) return;
  const auto& elements = v->get_ref<const nlohmann::json::array_t&>();
  std::vector<Element> out;
  out.reserve(elements.size());
  for (const nlohmann::json& e : elements)
    if (e.is_object())
      if (std::optional<Element> element = take(e)) out.push_back(std::move(*element));
  // The new list replaces the old one whole, so an empty array, or one whose elements are all
  // refused, empties the field.
  field = std::move(out);
}

// Both texts of a pair of members of `e`, or none when either is not a string.
std::optional<std::pair<std::string, std::string>> text_pair(const nlohmann::json& e,
                                                             const std::array<std::string_view, 2>& keys) {
  // The pair follows the order of the keys given, so the caller's first key fills the first text.
  const auto [first, second] = json_members(e, keys);
  auto a = json_string_view_of(first);
  auto b = json_string_view_of(second);
  if (!a || !b) return std::nullopt;
  // The views point into the fact's data, so the texts are copied for the row that outlives it.
  return std::pair<std::string, std::string>(std::string(*a), std::string(*b));
}

ModelView new_model(std::string_view id) {
  ModelView row;
  row.model_id = std::string(id);
  return row;
}

Result<ProjectionOutcome> model_merged(FactContext& fact, std::string_view id) {
  // These keys must stay in order, and the binding below must list its names in the same order, as
  // each name takes the value at its position.
  static constexpr std::array<std::string_view, 10> kKeys = {
      "categoryId", "description", "dimensions", "firmId", "functions",
      "images",     "name",        "options",    "sketches", "specs"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [category_id, description, dimensions, firm_id, functions, images, name, options, sketches, specs] =
      json_members(fact.data, kKeys);
  // Creations and updates share this merge. A creation for a stored model therefore keeps the
  // fields it leaves out, and an update for an unknown model inserts one.
  ModelView& row = arm::find_or_insert(fact.store.models, id, [&] { return new_model(id); });
  arm::text_or_unchanged(row.name, name);
  // For these three fields the empty text is the way to clear: "" removes the stored firm, while
  // null or an absent key keeps it.
  nonempty_or_cleared(row.firm_id, firm_id);
  nonempty_or_cleared(row.dimensions, dimensions);
  nonempty_or_cleared(row.description, description);
  // The category follows the other rule: null clears it.
  arm::text_else_cleared(row.category_id, category_id);
  arm::list_or_unchanged(row.images, images);
  arm::list_or_unchanged(row.sketches, sketches);
  static constexpr std::array<std::string_view, 2> kFunctionKeys = {"icon", "label"};
  static constexpr std::array<std::string_view, 2> kSpecKeys = {"label", "value"};
  static constexpr std::array<std::string_view, 2> kOptionKeys = {"name", "values"};
  // The nested keys are read with json_members too, so they need the same order as the outer ones.
  static_assert(json_member_keys_in_order(kFunctionKeys) && json_member_keys_in_order(kSpecKeys) &&
                json_member_keys_in_order(kOptionKeys));
  // An element lacking either text is dropped and the rest keep their order:
  // [{"icon":"bed","label":"Sleep"},{"icon":"box"}] leaves one function.
  list_of(row.functions, functions, [](const nlohmann::json& e) -> std::optional<ModelFunction> {
    auto texts = text_pair(e, kFunctionKeys);
    if (!texts) return std::nullopt;
    return ModelFunction{std::move(texts->first), std::move(texts->second)};
  });
  list_of(row.specs, specs, [](const nlohmann::json& e) -> std::optional<ModelSpec> {
    auto texts = text_pair(e, kSpecKeys);
    if (!texts) return std::nullopt;
    return ModelSpec{std::move(texts->first), std::move(texts->second)};
  });
  list_of(row.options, options, [](const nlohmann::json& e) -> std::optional<ModelOption> {
    const auto [name, values] = json_members(e, kOptionKeys);
    auto text = json_string_view_of(name);
    // An option needs a text name and an array of values; an empty array is accepted and gives an
    // option without values.
    if (!text || !values || !values->is_array()) return std::nullopt;
    return ModelOption{std::string(*text), json_string_list(*values)};
  });
  ProjectionChange change;
  change.models = &row;
  return after(fact.record(change));
}

Result<ProjectionOutcome> model_variants(FactContext& fact, std::string_view id) {
  // The variants may arrive for a model the store does not hold. The row then has only its id and
  // this list until model_merged fills in the rest.
  ModelView& row = arm::find_or_insert(fact.store.models, id, [&] { return new_model(id); });
  const nlohmann::json* ids = json_object_get(fact.data, "variantIds");
  // An absent key empties the list instead of keeping it, unlike the lists in model_merged.
  row.variant_ids = ids ? json_string_list(*ids) : TextList{};
  ProjectionChange change;
  change.models = &row;
  return after(fact.record(change));
}

Result<ProjectionOutcome> model_fabrics(FactContext& fact, std::string_view id) {
  // Built anew and stored over any earlier row, so prices from an earlier fact do not remain. When
  // "rows" is missing or not an array, the model ends with an empty list.
  ModelFabricsView row;
  row.model_id = std::string(id);
  if (const nlohmann::json* rows = json_object_get(fact.data, "rows"); rows && rows->is_array()) {
    for (const nlohmann::json& e : rows->get_ref<const nlohmann::json::array_t&>()) {
      auto fabric = json_object_get_string(e, "fabricId");
      auto group = json_object_get_string(e, "group");
      // A row without its fabric or group is left out, while a missing price, promotional price or
      // surcharge does not exclude it.
      if (!fabric || !group) continue;
      row.rows.push_back(ModelFabricRow{std::move(*fabric), std::move(*group),
                                        json_number_or_numeric_text(json_object_get(e, "price")),
                                        json_number_or_numeric_text(json_object_get(e, "promoPrice")),
                                        json_number(json_object_get(e, "surchargePct"))});
    }
  }
  arm::store_row(fact.store.model_fabrics, id, std::move(row));
  ProjectionChange change;
  // Looked up again because the local row was moved into the map.
  change.model_fabrics = &fact.store.model_fabrics.find(id)->second;
  return after(fact.record(change));
}

Result<ProjectionOutcome> producer_fabric_price(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  ProducerFabricPriceView row;
  row.firm_id = json_text_or_empty(d, "firmId");
  row.fabric_id = json_text_or_empty(d, "fabricId");
  // Both ids make up the key, so the fact is skipped when either is missing or empty, before a key
  // is built from them.
  if (row.firm_id.empty() || row.fabric_id.empty()) return fact.skip();
  const std::string key = producer_fabric_price_key(row.firm_id, row.fabric_id);
  auto& map = fact.store.producer_fabric_prices;
  ProjectionChange change;
  // An empty group counts as none, so {"group":""} withdraws the price just as an absent group
  // does.
  if (auto group = nonempty_text(d, "group")) {
    row.group = std::string(*group);
    row.price_eur = json_number_or_numeric_text(json_object_get(d, "priceEur"));
    arm::store_row(map, key, std::move(row));
    change.producer_fabric_prices = &map.find(key)->second;
    return after(fact.record(change));
  }
  // Without a usable group the price is withdrawn.
  map.erase(key);
  // The local row, holding the two ids but neither group nor price, tells the sink what to remove.
  // It is sent even when the map held no such price.
  change.producer_fabric_prices = &row;
  change.producer_fabric_prices_deleted = true;
  return after(fact.record(change));
}

Result<ProjectionOutcome> price_config(FactContext& fact) {
  static constexpr std::array<std::string_view, 5> kMembers = {"transportMode", "transportValue", "markupPct",
                                                                "vatPct", "promoPct"};
  ProjectionStore& store = fact.store;
  nlohmann::json config = nlohmann::json::object();
  // The first configuration gets all five members, null where the fact gives nothing:
  // {"vatPct":20} alone yields vatPct 20 and four nulls.
  if (!store.price_config) {
    for (std::string_view m : kMembers) config[std::string(m)] = nullptr;
  } else if (store.price_config->is_object()) {
    // Later facts are laid over a copy of the stored object, members outside the five included. A
    // stored value that is not an object is dropped, and the configuration then starts empty,
    // without the nulls.
    config = *store.price_config;
  }
  // An explicit null in the fact overwrites the stored member; only an absent key keeps it.
  for (std::string_view m : kMembers)
    if (const nlohmann::json* v = json_object_get(fact.data, m)) config[std::string(m)] = json_value_clone(*v);
  store.price_config = std::move(config);
  // A change set does not mark the configuration; it is marked here, at once.
  arm::touch_collection(store, ViewCollection::PriceConfig, kPriceConfigKey);
  ProjectionChange change;
  // Points into the store, so it has to be taken after the new configuration was moved there.
  change.price_config = &*store.price_config;
  return after(fact.record(change));
}

Result<ProjectionOutcome> firm_profile(FactContext& fact, std::string_view id) {
  const nlohmann::json& d = fact.data;
  // The profile is replaced whole, not merged: a member the fact leaves out loses its earlier
  // value.
  FirmPriceProfile row;
  row.firm_id = std::string(id);
  row.transport_source = json_object_get_string(d, "transportSource");
  row.transport_value = json_number(json_object_get(d, "transportValue"));
  row.markup_pct = json_number(json_object_get(d, "markupPct"));
  row.vat_pct = json_number(json_object_get(d, "vatPct"));
  row.promo_pct = json_number(json_object_get(d, "promoPct"));
  row.doubling_count = json_int64(json_object_get(d, "doublingCount"));
  row.transport_doubling = json_int64(json_object_get(d, "transportDoubling"));
  // Anything but a boolean leaves the member as a fresh profile has it, not as the stored profile
  // had it.
  if (const nlohmann::json* v = json_object_get(d, "bgnPeg"); v && v->is_boolean()) row.bgn_peg = v->get<bool>();
  arm::store_row(fact.store.firm_profiles, id, std::move(row));
  ProjectionChange change;
  change.firm_profiles = &fact.store.firm_profiles.find(id)->second;
  return after(fact.record(change));
}

CompanyCatalogView catalog_row(std::string_view firm_id) {
  CompanyCatalogView row;
  row.firm_id = std::string(firm_id);
  row.company = nullptr;
  row.nodes = nullptr;
  // The same version that catalog_published takes when the fact gives none.
  row.template_version = 1;
  return row;
}

Result<ProjectionOutcome> catalog_published(FactContext& fact, std::string_view id) {
  const nlohmann::json& d = fact.data;
  auto& map = fact.store.company_catalogs;
  CompanyCatalogView row = catalog_row(id);
  row.company = arm::copy_or_null(d, "company");
  row.nodes = arm::copy_or_null(d, "nodes");
  // An explicit null display is treated like an absent one.
  if (const nlohmann::json* v = json_object_get(d, "display"); v && !v->is_null()) row.display = json_value_clone(*v);
  row.template_version = json_int64(json_object_get(d, "templateVersion")).value_or(1);
  // The catalogue keeps the sequence of the publication that made it.
  auto it = map.find(id);
  // Read before store_row replaces the entry. Published at sequence 40 and again at 55, the
  // catalogue keeps 40; deleted at 60 and published at 70, it gets 70, because catalog_deleted
  // removed the entry.
  row.seq = it != map.end() ? it->second.seq : static_cast<std::int64_t>(fact.sequence);
  row.published_at = std::string(fact.occurred_at);
  arm::store_row(map, id, std::move(row));
  ProjectionChange change;
  change.company_catalogs = &map.find(id)->second;
  change.company_catalogs_deleted = CatalogPart::Upsert;
  return after(fact.record(change));
}

Result<ProjectionOutcome> catalog_deleted(FactContext& fact, std::string_view id) {
  // Erasing an unknown firm does nothing, and the deletion is recorded all the same.
  fact.store.company_catalogs.erase(std::string(id));
  CompanyCatalogView row = catalog_row(id);
  // A deletion carries its own sequence, not the one the erased catalogue kept.
  row.seq = static_cast<std::int64_t>(fact.sequence);
  ProjectionChange change;
  change.company_catalogs = &row;
  change.company_catalogs_deleted = CatalogPart::Delete;
  return after(fact.record(change));
}

Result<ProjectionOutcome> price_changed(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  auto it = fact.store.products.find(json_text_or_empty(d, "productId"));
  // A price does not create a product: for an unknown one the fact is skipped and its level is not
  // kept.
  if (it == fact.store.products.end()) return fact.skip();
  ProductView& product = it->second;
  const std::optional<double> price = json_number_or_numeric_text(json_object_get(d, "price"));
  // Only a fact with a rowId touches the price levels; without one it changes just the product's
  // own price and currency.
  if (auto row_id = json_string_view(d, "rowId")) {
    PriceLevel level{std::string(*row_id),
                     json_object_get_string(d, "firmId"),
                     json_object_get_string(d, "firmName"),
                     json_object_get_string(d, "groupName"),
                     json_object_get_string(d, "firmCode"),
                     price.value_or(0.0),
                     json_number_or_numeric_text(json_object_get(d, "purchasePrice"))};
    auto& levels = product.price_levels;
    // At most one level per row id is kept this way: a repeated id replaces its level in place,
    // and a new one joins the end.
    auto same = std::find_if(levels.begin(), levels.end(), [&](const PriceLevel& l) { return l.row_id == *row_id; });
    if (same != levels.end()) *same = std::move(level);
    else levels.push_back(std::move(level));
  }
  // Without a usable price the product keeps its own, though a level stored above then holds 0.0.
  if (price) product.price = *price;
  arm::text_or_unchanged(product.currency, d, "currency");
  ProjectionChange change;
  change.products = ProjectionChange::Product{it->first, &product};
  return after(fact.record(change));
}

FirmView new_firm(std::string_view id) {
  FirmView row;
  row.firm_id = std::string(id);
  return row;
}

Result<ProjectionOutcome> firm_merged(FactContext& fact, std::string_view id) {
  static constexpr std::array<std::string_view, 3> kKeys = {"name", "role", "slug"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [name, role, slug] = json_members(fact.data, kKeys);
  auto& map = fact.store.firms;
  auto it = map.find(id);
  // Done by hand instead of with find_or_insert, since the change below needs the entry's key as
  // well as its row.
  if (it == map.end()) it = map.emplace(std::string(id), new_firm(id)).first;
  FirmView& row = it->second;
  arm::text_or_unchanged(row.name, name);
  arm::text_or_unchanged(row.slug, slug);
  // A null role is cleared, while a null name or slug leaves the stored text.
  arm::text_else_cleared(row.role, role);
  ProjectionChange change;
  change.firms = ProjectionChange::Firm{it->first, &row};
  return after(fact.record(change));
}

}  // namespace

// The first three topics do not depend on a single modelId or firmId: a producer price needs two
// ids, the configuration has none, and a price change goes by product. They are routed before the
// id check, which would skip them.
Result<ProjectionOutcome> decode_models_firms_fact(FactContext& fact) {
  switch (fact.topic) {
    case Topic::WarehouseProducerFabricPriceChanged: return producer_fabric_price(fact);
    case Topic::WarehousePriceConfigChanged: return price_config(fact);
    case Topic::WarehousePriceChanged: return price_changed(fact);
    default: break;
  }
  const bool model = fact.topic == Topic::WarehouseModelCreated || fact.topic == Topic::WarehouseModelUpdated ||
                     fact.topic == Topic::WarehouseModelVariantsDefined ||
                     fact.topic == Topic::WarehouseModelFabricsDefined;
  // One lookup serves both groups, so a new model topic must be added to the test above, or its id
  // would be sought under "firmId".
  const auto id = nonempty_text(fact.data, model ? "modelId" : "firmId");
  if (!id) return fact.skip();
  switch (fact.topic) {
    case Topic::WarehouseModelCreated:
    case Topic::WarehouseModelUpdated: return model_merged(fact, *id);
    case Topic::WarehouseModelVariantsDefined: return model_variants(fact, *id);
    case Topic::WarehouseModelFabricsDefined: return model_fabrics(fact, *id);
    case Topic::WarehouseFirmPriceProfileChanged: return firm_profile(fact, *id);
    case Topic::WarehouseCompanyCatalogPublished: return catalog_published(fact, *id);
    case Topic::WarehouseCompanyCatalogDeleted: return catalog_deleted(fact, *id);
    case Topic::WarehouseFirmCreated:
    case Topic::WarehouseFirmUpdated: return firm_merged(fact, *id);
    default: return fact.skip();
  }
}

}  // namespace brovask
