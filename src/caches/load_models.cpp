// Models, with their six JSON list columns.
#include <array>

#include "caches/cache_loaders.h"
#include "caches/json_columns.h"

namespace brovask {

namespace {

constexpr std::string_view kSelectModels =
    "SELECT model_id, name, category_id, images, variant_ids, sketches, functions, description, specs, "
    "options, dimensions, firm_id FROM models";

ModelView read_model(RowReader& r) {
  ModelView m;
  m.model_id = r.text(0);
  m.name = r.text(1);
  m.category_id = r.optional_text(2);
  read_text_list(r.text_view(3), m.images);
  read_text_list(r.text_view(4), m.variant_ids);
  read_text_list(r.text_view(5), m.sketches);
  read_model_functions(r.text_view(6), m.functions);
  m.description = r.optional_text(7);
  read_model_specs(r.text_view(8), m.specs);
  read_model_options(r.text_view(9), m.options);
  m.dimensions = r.optional_text(10);
  m.firm_id = r.optional_text(11);
  return m;
}

}  // namespace

LoadResult<std::vector<ModelView>> cache_load_models(Database& db) {
  return load_table<ModelView>(db, kSelectModels, read_model);
}

}  // namespace brovask
