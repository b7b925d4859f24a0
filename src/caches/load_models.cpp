// Models, with their six JSON list columns.
#include <array>

#include "caches/cache_loaders.h"
#include "caches/cache_json.h"
#include "caches/json_columns.h"

namespace brovask {

namespace {

constexpr std::string_view kSelectModels =
    "SELECT model_id, name, category_id, images, variant_ids, sketches, functions, description, specs, "
    "options, dimensions, firm_id FROM models";

struct CachedFunction : ModelFunction {};
struct CachedSpec : ModelSpec {};
struct CachedOption : ModelOption {};

}  // namespace

template <>
struct JsonRecord<CachedFunction> {
  static constexpr std::string_view name = "ModelFunction";
  static constexpr auto fields = std::tuple{
      json_field("icon", &ModelFunction::icon),
      json_field("label", &ModelFunction::label),
  };
};

template <>
struct JsonRecord<CachedSpec> {
  static constexpr std::string_view name = "ModelSpec";
  static constexpr auto fields = std::tuple{
      json_field("label", &ModelSpec::label),
      json_field("value", &ModelSpec::value),
  };
};

template <>
struct JsonRecord<CachedOption> {
  static constexpr std::string_view name = "ModelOption";
  static constexpr auto fields = std::tuple{
      json_field("name", &ModelOption::name),
      json_field("values", &ModelOption::values),
  };
};

namespace {

ModelView read_model(RowReader& r) {
  ModelView m;
  m.model_id = r.text(0);
  m.name = r.text(1);
  m.category_id = r.optional_text(2);
  read_text_list(r.text_view(3), m.images);
  read_text_list(r.text_view(4), m.variant_ids);
  read_text_list(r.text_view(5), m.sketches);
  m.functions = json_list_or_empty<ModelFunction, CachedFunction>(r.text_view(6));
  m.description = r.optional_text(7);
  m.specs = json_list_or_empty<ModelSpec, CachedSpec>(r.text_view(8));
  m.options = json_list_or_empty<ModelOption, CachedOption>(r.text_view(9));
  m.dimensions = r.optional_text(10);
  m.firm_id = r.optional_text(11);
  return m;
}

}  // namespace

LoadResult<std::vector<ModelView>> cache_load_models(Database& db) {
  return load_table<ModelView>(db, kSelectModels, read_model);
}

}  // namespace brovask
