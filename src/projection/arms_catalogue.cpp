// Categories, products, compositions, fabrics and fabric variants.
#include <array>

#include "projection/arm_support.h"

namespace brovask {

namespace {

using arm::after;
using arm::list_or_unchanged;
using arm::nonempty_text;
using arm::text_else_cleared;
using arm::text_or_unchanged;

// ---- categories ---------------------------------------------------------------

Result<ProjectionOutcome> category_fact(FactContext& fact, std::string_view id) {
  // The binding below names the members by position, so a key added here needs a name at the same
  // place there. The assertion stops the build when the keys are out of order.
  static constexpr std::array<std::string_view, 2> kKeys = {"name", "parentId"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [name, parent_id] = json_members(fact.data, kKeys);
  auto& map = fact.store.categories;
  ProjectionChange change;
  switch (fact.topic) {
    case Topic::WarehouseCategoryCreated: {
      // A creation replaces the stored row whole: nothing of an earlier category with this id is
      // carried over.
      change.categories =
          &arm::store_row(map, id, CategoryView{std::string(id), json_text_of(name), json_optional_text_of(parent_id)});
      return after(fact.record(change));
    }
    case Topic::WarehouseCategoryUpdated: {
      // An update may name a category the store does not hold. It then gets a row with the id
      // alone, filled from what the fact carries.
      CategoryView& row = arm::find_or_insert(map, id, [&] { return CategoryView{std::string(id), {}, {}}; });
      text_or_unchanged(row.name, name);
      // The two fields treat null differently: a null parentId clears the parent, while a null
      // name leaves the stored name.
      text_else_cleared(row.parent_id, parent_id);
      change.categories = &row;
      return after(fact.record(change));
    }
    default: {  // deleted
      // The map entry is gone by the time the change is recorded, so the change set points at this
      // local, which must live until record returns. It starts from the fact's id and name, for a
      // category that was never stored, and is overwritten by the stored row when there is one.
      CategoryView removed{std::string(id), json_text_of(name), std::nullopt};
      if (auto it = map.find(id); it != map.end()) {
        // The row has to be moved out before the erase, which destroys the entry.
        removed = std::move(it->second);
        map.erase(it);
      }
      change.categories = &removed;
      change.categories_deleted = true;
      return after(fact.record(change));
    }
  }
}

// ---- products -----------------------------------------------------------------

Result<ProjectionOutcome> product_created(FactContext& fact, std::string_view id) {
  static constexpr std::array<std::string_view, 14> kKeys = {
      "categoryId", "categoryName", "code",         "colorTagName", "description", "exactColor", "fabricName",
      "fabricVariantId", "firmId", "images",       "leadTimeDays", "modelId",     "modelName",  "name"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [category_id, category_name, code, color_tag_name, description, exact_color, fabric_name,
              fabric_variant_id, firm_id, images, lead_time_days, model_id, model_name, name] =
      json_members(fact.data, kKeys);
  // The key is looked up once: a new product's place is taken at once, left
  // empty until its change set was written and given up should that fail.
  auto& map = fact.store.products;
  const auto [it, inserted] = map.try_emplace(std::string(id));

  // Commercial, stock and after-sale fields belong to other facts and are
  // carried over; the descriptive fields come from this fact alone.
  ProductView row = inserted ? ProductView{} : clone_product_view(it->second);
  // Set here because a new row starts empty; for a stored product it is the same id again.
  row.product_id.assign(id);
  json_text_into(row.code, code);
  json_text_into(row.name, name);
  json_optional_text_into(row.description, description);
  json_optional_text_into(row.model_id, model_id);
  json_optional_text_into(row.fabric_variant_id, fabric_variant_id);
  json_optional_text_into(row.category_id, category_id);
  json_optional_text_into(row.firm_id, firm_id);
  json_optional_text_into(row.model_name, model_name);
  json_optional_text_into(row.fabric_name, fabric_name);
  json_optional_text_into(row.exact_color, exact_color);
  json_optional_text_into(row.color_tag_name, color_tag_name);
  json_optional_text_into(row.category_name, category_name);
  // Assigned without testing for the key, so a repeated creation without a lead time drops the
  // earlier one. product_merged tests for the key first.
  row.lead_time_days = json_int64(lead_time_days);
  // Without an images array, a product already stored keeps its earlier list.
  list_or_unchanged(row.images, images);
  // A deleted product stays in the map with its flag set, so a later creation under the same id
  // has to clear it.
  row.deleted = false;

  ProjectionChange change;
  // The change points at the local row, not at the map entry, so a failed write leaves a stored
  // product as it was.
  change.products = ProjectionChange::Product{id, &row};
  if (auto written = fact.record(change); !written) {
    // Only the place taken by this fact is given up. An entry that was there before has not been
    // touched yet and stays.
    if (inserted) map.erase(it);
    return std::unexpected(std::move(written.error()));
  }
  // This waits until record has returned, because the change set points at the row until then and
  // a moved-from row would be recorded half empty.
  it->second = std::move(row);
  return ProjectionOutcome::Applied;
}

// Updated and deleted: a merge into a stored product.
Result<ProjectionOutcome> product_merged(FactContext& fact) {
  // The order is alphabetical, and the binding below follows it: "productId" comes before
  // "promoPct", so product_id stands before promo_pct.
  static constexpr std::array<std::string_view, 11> kKeys = {
      "categoryId", "description", "firmId",   "images",        "leadTimeDays",  "markupPct",
      "name",       "productId",   "promoPct", "transportMode", "transportValue"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [category_id, description, firm_id, images, lead_time_days, markup_pct, name, product_id, promo_pct,
              transport_mode, transport_value] = json_members(fact.data, kKeys);
  // An absent or non-text id is the empty id.
  auto it = fact.store.products.find(json_string_view_of(product_id).value_or(std::string_view()));
  // Neither an update nor a deletion creates a product, so a fact for an unknown id is skipped.
  if (it == fact.store.products.end()) return fact.skip();
  ProductView& row = it->second;

  text_or_unchanged(row.name, name);
  text_else_cleared(row.description, description);
  // The presence of the key decides, not its value: an absent key keeps the stored number, while
  // an explicit null clears it. The transport value and the two percentages below follow the same
  // rule.
  if (lead_time_days) row.lead_time_days = json_int64(lead_time_days);
  list_or_unchanged(row.images, images);
  // The category and the firm can be replaced but not cleared by this fact: a null leaves them,
  // where a null description is cleared.
  text_or_unchanged(row.category_id, category_id);
  text_or_unchanged(row.firm_id, firm_id);
  text_else_cleared(row.transport_mode, transport_mode);
  if (transport_value) row.transport_value = json_number_or_numeric_text(transport_value);
  if (markup_pct) row.markup_pct = json_number(markup_pct);
  if (promo_pct) row.promo_pct = json_number(promo_pct);
  // A deletion keeps the row in the map and merges the rest of its data like an update. An update
  // does not reset the flag, so it cannot bring a deleted product back; product_created can.
  if (fact.topic == Topic::WarehouseProductDeleted) row.deleted = true;

  ProjectionChange change;
  change.products = ProjectionChange::Product{it->first, &row};
  return after(fact.record(change));
}

Result<ProjectionOutcome> composition_changed(FactContext& fact, std::string_view id) {
  const nlohmann::json* modules = json_object_get(fact.data, "modules");
  // An empty list is skipped like a missing one, so this fact can replace a stored composition but
  // never empty it.
  if (!modules || !modules->is_array() || modules->empty()) return fact.skip();
  CompositionView row{std::string(id), json_value_clone(*modules)};
  arm::store_row(fact.store.compositions, id, std::move(row));
  ProjectionChange change;
  // The change must point at the stored row, since the local one has been moved from.
  change.compositions = &fact.store.compositions.find(id)->second;
  return after(fact.record(change));
}

// ---- fabrics and variants ---------------------------------------------------------

FabricView new_fabric(std::string_view id, std::string name = {}) {
  FabricView row;
  row.fabric_id = std::string(id);
  row.name = std::move(name);
  return row;
}

Result<ProjectionOutcome> fabric_fact(FactContext& fact, std::string_view id) {
  const nlohmann::json& d = fact.data;
  auto& map = fact.store.fabrics;
  ProjectionChange change;
  // Deletions leave before find_or_insert below, which would otherwise add a row for a fabric the
  // store does not hold.
  if (fact.topic == Topic::WarehouseFabricDeleted) {
    // As in category_fact, the removed row lives in this local until record returns, and a fabric
    // that was never stored is still sent as deleted, with the fact's id and name.
    FabricView removed = new_fabric(id, json_text_or_empty(d, "name"));
    if (auto it = map.find(id); it != map.end()) {
      removed = std::move(it->second);
      map.erase(it);
    }
    change.fabrics = &removed;
    change.fabrics_deleted = true;
    return after(fact.record(change));
  }
  static constexpr std::array<std::string_view, 5> kKeys = {"description", "images", "name", "parentId",
                                                             "priceGroup"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [description, images, name, parent_id, price_group] = json_members(d, kKeys);
  // Unlike a category, a fabric that is created again is merged into its stored row: a name,
  // description or image list missing from the fact keeps its value.
  FabricView& row = arm::find_or_insert(map, id, [&] { return new_fabric(id); });
  text_or_unchanged(row.name, name);
  text_else_cleared(row.description, description);
  list_or_unchanged(row.images, images);
  if (fact.topic == Topic::WarehouseFabricCreated) {
    // A creation states the fabric's place whole: what it leaves out is cleared.
    json_optional_text_into(row.parent_id, parent_id);
    json_optional_text_into(row.price_group, price_group);
  } else {
    // For an update an absent key means no change. With a stored price group "B", a fact without
    // priceGroup keeps "B", whereas the same fact as a creation clears it.
    text_else_cleared(row.parent_id, parent_id);
    text_else_cleared(row.price_group, price_group);
  }
  change.fabrics = &row;
  return after(fact.record(change));
}

FabricVariantView new_variant(std::string_view id, const nlohmann::json& d) {
  FabricVariantView row;
  row.variant_id = std::string(id);
  // Read from the fact so that a row made for an unknown variant, on a merge or a deletion, still
  // names its fabric.
  row.fabric_id = json_text_or_empty(d, "fabricId");
  return row;
}

Result<ProjectionOutcome> variant_deleted(FactContext& fact) {
  // Never skipped: the empty id is removed (and sent) like any other.
  const std::string id = json_text_or_empty(fact.data, "variantId");
  auto& map = fact.store.fabric_variants;
  // This fallback is sent when the variant was never stored; otherwise the stored row replaces it.
  FabricVariantView removed = new_variant(id, fact.data);
  if (auto it = map.find(id); it != map.end()) {
    removed = std::move(it->second);
    map.erase(it);
  }
  ProjectionChange change;
  change.fabric_variants = &removed;
  change.fabric_variants_deleted = true;
  return after(fact.record(change));
}

Result<ProjectionOutcome> variant_merged(FactContext& fact, std::string_view id) {
  const nlohmann::json& d = fact.data;
  static constexpr std::array<std::string_view, 5> kKeys = {"code", "exactColor", "fabricId", "images",
                                                             "producerFirmId"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [code, exact_color, fabric_id, images, producer_firm_id] = json_members(d, kKeys);
  FabricVariantView& row = arm::find_or_insert(fact.store.fabric_variants, id, [&] { return new_variant(id, d); });
  text_or_unchanged(row.fabric_id, fabric_id);
  text_or_unchanged(row.producer_firm_id, producer_firm_id);
  // A null clears the code, but leaves the fabric, producer, colour and images as they were.
  text_else_cleared(row.code, code);
  text_or_unchanged(row.exact_color, exact_color);
  list_or_unchanged(row.images, images);
  ProjectionChange change;
  change.fabric_variants = &row;
  return after(fact.record(change));
}

// The default serves product creations and composition changes. A new topic keyed by another
// member needs its own case here, or decode_catalogue_fact would look for "productId" and skip the
// fact when it is absent.
std::string_view id_key(Topic topic) {
  switch (topic) {
    case Topic::WarehouseCategoryCreated:
    case Topic::WarehouseCategoryUpdated:
    case Topic::WarehouseCategoryDeleted: return "categoryId";
    case Topic::WarehouseFabricCreated:
    case Topic::WarehouseFabricUpdated:
    case Topic::WarehouseFabricDeleted: return "fabricId";
    case Topic::WarehouseFabricVariantCreated:
    case Topic::WarehouseFabricVariantUpdated: return "variantId";
    default: return "productId";
  }
}

}  // namespace

// Three topics are routed before the id check because they handle a missing id themselves:
// product_merged looks up the empty id and variant_deleted sends a deletion for it. The other
// topics need a non-empty id or are skipped.
Result<ProjectionOutcome> decode_catalogue_fact(FactContext& fact) {
  switch (fact.topic) {
    case Topic::WarehouseProductUpdated:
    case Topic::WarehouseProductDeleted: return product_merged(fact);
    case Topic::WarehouseFabricVariantDeleted: return variant_deleted(fact);
    default: break;
  }
  // The id is a view into the fact's data, so the arms copy it wherever a row has to keep it.
  const auto id = nonempty_text(fact.data, id_key(fact.topic));
  if (!id) return fact.skip();
  switch (fact.topic) {
    case Topic::WarehouseCategoryCreated:
    case Topic::WarehouseCategoryUpdated:
    case Topic::WarehouseCategoryDeleted: return category_fact(fact, *id);
    case Topic::WarehouseProductCreated: return product_created(fact, *id);
    case Topic::WarehouseProductCompositionChanged: return composition_changed(fact, *id);
    case Topic::WarehouseFabricCreated:
    case Topic::WarehouseFabricUpdated:
    case Topic::WarehouseFabricDeleted: return fabric_fact(fact, *id);
    case Topic::WarehouseFabricVariantCreated:
    case Topic::WarehouseFabricVariantUpdated: return variant_merged(fact, *id);
    default: return fact.skip();
  }
}

}  // namespace brovask
