// Categories, products, compositions, fabrics and fabric variants.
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
  const nlohmann::json& d = fact.data;
  auto& map = fact.store.categories;
  ProjectionChange change;
  switch (fact.topic) {
    case Topic::WarehouseCategoryCreated: {
      CategoryView row{std::string(id), json_text_or_empty(d, "name"), json_object_get_string(d, "parentId")};
      arm::store_row(map, id, std::move(row));
      change.categories = &map.find(id)->second;
      return after(fact.record(change));
    }
    case Topic::WarehouseCategoryUpdated: {
      CategoryView& row = arm::find_or_insert(map, id, [&] { return CategoryView{std::string(id), {}, {}}; });
      text_or_unchanged(row.name, d, "name");
      text_else_cleared(row.parent_id, d, "parentId");
      change.categories = &row;
      return after(fact.record(change));
    }
    default: {  // deleted
      CategoryView removed{std::string(id), json_text_or_empty(d, "name"), std::nullopt};
      if (auto it = map.find(id); it != map.end()) {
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
  const nlohmann::json& d = fact.data;
  auto& map = fact.store.products;
  auto it = map.find(id);
  const ProductView* previous = it != map.end() ? &it->second : nullptr;

  // Commercial, stock and after-sale fields belong to other facts and are
  // carried over; the descriptive fields come from this fact alone.
  ProductView row = previous ? clone_product_view(*previous) : ProductView{};
  row.product_id = std::string(id);
  row.code = json_text_or_empty(d, "code");
  row.name = json_text_or_empty(d, "name");
  row.description = json_object_get_string(d, "description");
  row.model_id = json_object_get_string(d, "modelId");
  row.fabric_variant_id = json_object_get_string(d, "fabricVariantId");
  row.category_id = json_object_get_string(d, "categoryId");
  row.firm_id = json_object_get_string(d, "firmId");
  row.model_name = json_object_get_string(d, "modelName");
  row.fabric_name = json_object_get_string(d, "fabricName");
  row.exact_color = json_object_get_string(d, "exactColor");
  row.color_tag_name = json_object_get_string(d, "colorTagName");
  row.category_name = json_object_get_string(d, "categoryName");
  row.lead_time_days = json_int64(json_object_get(d, "leadTimeDays"));
  list_or_unchanged(row.images, d, "images");
  row.deleted = false;

  ProjectionChange change;
  change.products = ProjectionChange::Product{id, &row};
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  arm::store_row(map, id, std::move(row));
  return ProjectionOutcome::Applied;
}

// Updated and deleted: a merge into a stored product.
Result<ProjectionOutcome> product_merged(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  const std::string id = json_text_or_empty(d, "productId");
  auto it = fact.store.products.find(id);
  if (it == fact.store.products.end()) return fact.skip();
  ProductView& row = it->second;

  text_or_unchanged(row.name, d, "name");
  text_else_cleared(row.description, d, "description");
  if (const nlohmann::json* v = json_object_get(d, "leadTimeDays")) row.lead_time_days = json_int64(v);
  list_or_unchanged(row.images, d, "images");
  text_or_unchanged(row.category_id, d, "categoryId");
  text_or_unchanged(row.firm_id, d, "firmId");
  text_else_cleared(row.transport_mode, d, "transportMode");
  if (const nlohmann::json* v = json_object_get(d, "transportValue"))
    row.transport_value = json_number_or_numeric_text(v);
  if (const nlohmann::json* v = json_object_get(d, "markupPct")) row.markup_pct = json_number(v);
  if (const nlohmann::json* v = json_object_get(d, "promoPct")) row.promo_pct = json_number(v);
  if (fact.topic == Topic::WarehouseProductDeleted) row.deleted = true;

  ProjectionChange change;
  change.products = ProjectionChange::Product{it->first, &row};
  return after(fact.record(change));
}

Result<ProjectionOutcome> composition_changed(FactContext& fact, std::string_view id) {
  const nlohmann::json* modules = json_object_get(fact.data, "modules");
  if (!modules || !modules->is_array() || modules->empty()) return fact.skip();
  CompositionView row{std::string(id), json_value_clone(*modules)};
  arm::store_row(fact.store.compositions, id, std::move(row));
  ProjectionChange change;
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
  if (fact.topic == Topic::WarehouseFabricDeleted) {
    FabricView removed = new_fabric(id, json_text_or_empty(d, "name"));
    if (auto it = map.find(id); it != map.end()) {
      removed = std::move(it->second);
      map.erase(it);
    }
    change.fabrics = &removed;
    change.fabrics_deleted = true;
    return after(fact.record(change));
  }
  FabricView& row = arm::find_or_insert(map, id, [&] { return new_fabric(id); });
  text_or_unchanged(row.name, d, "name");
  text_else_cleared(row.description, d, "description");
  list_or_unchanged(row.images, d, "images");
  if (fact.topic == Topic::WarehouseFabricCreated) {
    // A creation states the fabric's place whole: what it leaves out is cleared.
    row.parent_id = json_object_get_string(d, "parentId");
    row.price_group = json_object_get_string(d, "priceGroup");
  } else {
    text_else_cleared(row.parent_id, d, "parentId");
    text_else_cleared(row.price_group, d, "priceGroup");
  }
  change.fabrics = &row;
  return after(fact.record(change));
}

FabricVariantView new_variant(std::string_view id, const nlohmann::json& d) {
  FabricVariantView row;
  row.variant_id = std::string(id);
  row.fabric_id = json_text_or_empty(d, "fabricId");
  return row;
}

Result<ProjectionOutcome> variant_deleted(FactContext& fact) {
  // Never skipped: the empty id is removed (and sent) like any other.
  const std::string id = json_text_or_empty(fact.data, "variantId");
  auto& map = fact.store.fabric_variants;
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
  FabricVariantView& row = arm::find_or_insert(fact.store.fabric_variants, id, [&] { return new_variant(id, d); });
  text_or_unchanged(row.fabric_id, d, "fabricId");
  text_or_unchanged(row.producer_firm_id, d, "producerFirmId");
  text_else_cleared(row.code, d, "code");
  text_or_unchanged(row.exact_color, d, "exactColor");
  list_or_unchanged(row.images, d, "images");
  ProjectionChange change;
  change.fabric_variants = &row;
  return after(fact.record(change));
}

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

Result<ProjectionOutcome> decode_catalogue_fact(FactContext& fact) {
  switch (fact.topic) {
    case Topic::WarehouseProductUpdated:
    case Topic::WarehouseProductDeleted: return product_merged(fact);
    case Topic::WarehouseFabricVariantDeleted: return variant_deleted(fact);
    default: break;
  }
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
