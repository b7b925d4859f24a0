// Models, with their six JSON list columns.
#include <array>

#include "caches/cache_loaders.h"
#include "caches/json_columns.h"

namespace brovask {

namespace {

// Adapts read_model_row, which fills a model in place, to the form load_table takes: a function
// that returns the row.
ModelView read_model(RowReader& r) {
  ModelView m;
  read_model_row(r, m);
  return m;
}

}  // namespace

// The positions of these twelve columns are fixed by the indexes in read_model_row; change the two
// together.
const std::string_view kSelectModelRows =
    "SELECT model_id, name, category_id, images, variant_ids, sketches, functions, description, specs, "
    "options, dimensions, firm_id FROM models";

// The list columns are parsed straight from views of the row's text, and each view is used up
// within its own statement, before the next column is read.
void read_model_row(RowReader& r, ModelView& m) {
  r.read(0, m.model_id);
  r.read(1, m.name);
  r.read(2, m.category_id);
  read_text_list(r.text_view(3), m.images);
  read_text_list(r.text_view(4), m.variant_ids);
  read_text_list(r.text_view(5), m.sketches);
  read_model_functions(r.text_view(6), m.functions);
  r.read(7, m.description);
  read_model_specs(r.text_view(8), m.specs);
  read_model_options(r.text_view(9), m.options);
  r.read(10, m.dimensions);
  r.read(11, m.firm_id);
}

LoadResult<std::vector<ModelView>> cache_load_models(Database& db) {
  return load_table<ModelView>(db, kSelectModelRows, read_model);
}

}  // namespace brovask
