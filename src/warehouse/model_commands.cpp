#include "warehouse/model_commands.h"

#include <cmath>

#include "base/record_read.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "envelope/envelope.h"
#include "warehouse/frame.h"
#include "warehouse/money.h"
#include "warehouse/texts.h"

namespace brovask {
namespace {

using nlohmann::json;

constexpr std::size_t kFreeTextCap = 2000;
constexpr std::size_t kMaxFunctions = 50;
constexpr std::size_t kMaxSpecs = 100;
constexpr std::size_t kMaxOptions = 20;
constexpr std::size_t kMaxOptionValues = 100;
constexpr std::size_t kMaxFabricRows = 5000;
constexpr std::size_t kMaxVariants = 5000;

Result<void> failed(std::string_view text) { return fail(std::string(text)); }

// The trimmed text when its length lies in [low, high]; none otherwise.
std::optional<std::string> bounded(std::string_view text, std::size_t low, std::size_t high) {
  std::string_view t = trim_white_space(text);
  if (!wh::length_within(t, low, high)) return std::nullopt;
  return std::string(t);
}

json trimmed_list(const std::vector<std::string>& entries) {
  json out = json::array();
  for (const auto& entry : entries) out.push_back(wh::trimmed(entry));
  return out;
}

// A model's image or sketch list: checked, then sent trimmed unless empty.
Result<void> put_paths(json& data, const char* key, const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return {};
  if (auto checked = wh::check_image_paths(*paths); !checked) return checked;
  if (!paths->empty()) data[key] = trimmed_list(*paths);
  return {};
}

Result<void> put_functions(json& data, const std::optional<std::vector<WhModelFunctionInput>>& functions) {
  if (!functions) return {};
  if (functions->size() > kMaxFunctions) return failed(wh_text::kTooManyFunctions);
  json out = json::array();
  for (const auto& f : *functions) {
    auto icon = bounded(f.icon, 1, 500);
    auto label = bounded(f.label, 1, 200);
    if (!icon || !label) return failed(wh_text::kFunction);
    out.push_back({{"icon", std::move(*icon)}, {"label", std::move(*label)}});
  }
  if (!out.empty()) data["functions"] = std::move(out);
  return {};
}

Result<void> put_specs(json& data, const std::optional<std::vector<WhModelSpecInput>>& specs) {
  if (!specs) return {};
  if (specs->size() > kMaxSpecs) return failed(wh_text::kTooManySpecs);
  json out = json::array();
  for (const auto& s : *specs) {
    auto label = bounded(s.label, 1, 200);
    auto value = bounded(s.value, 1, 2000);
    if (!label || !value) return failed(wh_text::kSpec);
    out.push_back({{"label", std::move(*label)}, {"value", std::move(*value)}});
  }
  if (!out.empty()) data["specs"] = std::move(out);
  return {};
}

Result<void> put_options(json& data, const std::optional<std::vector<WhModelOptionInput>>& options) {
  if (!options) return {};
  if (options->size() > kMaxOptions) return failed(wh_text::kTooManyOptions);
  json out = json::array();
  for (const auto& o : *options) {
    auto name = bounded(o.name, 1, 200);
    if (!name) return failed(wh_text::kOptionName);
    if (o.values.empty() || o.values.size() > kMaxOptionValues) return failed(wh_text::kOptionValues);
    json values = json::array();
    for (const auto& v : o.values) {
      auto value = bounded(v, 1, 200);
      if (!value) return failed(wh_text::kOptionValue);
      values.push_back(std::move(*value));
    }
    out.push_back({{"name", std::move(*name)}, {"values", std::move(values)}});
  }
  if (!out.empty()) data["options"] = std::move(out);
  return {};
}

// A price of a fabric row: null when absent or blank, else the two-decimal
// text of a finite, non-negative number.
Result<json> row_price(const char* key, const std::optional<std::string>& text) {
  if (!text || wh::is_blank(*text)) return json(nullptr);
  auto value = wh::read_price_text(*text);
  if (!value) return fail(wh_text::not_a_number(key));
  if (!std::isfinite(*value) || *value < 0) return fail(wh_text::not_non_negative(key));
  return json(two_decimal_text(*value));
}

Result<json> fabric_row(const WhModelFabricRowInput& row) {
  auto fabric_id = Uuid::parse(trim_white_space(row.fabric_id));
  if (!fabric_id) return fail(wh_text::listed_id_not_valid("fabricId", row.fabric_id));
  auto group = wh::text_of_length("group", row.group, 1, 60);
  if (!group) return std::unexpected(group.error());
  auto price = row_price("price", row.price);
  if (!price) return price;
  auto promo_price = row_price("promoPrice", row.promo_price);
  if (!promo_price) return promo_price;
  json surcharge(nullptr);
  if (row.surcharge_pct) {
    const double pct = *row.surcharge_pct;
    if (!std::isfinite(pct) || pct < 0 || pct > 100) return fail(wh_text::percent_range("surchargePct"));
    surcharge = pct;
  }
  return json{{"fabricId", fabric_id->to_string()},
              {"group", std::move(*group)},
              {"price", std::move(*price)},
              {"promoPrice", std::move(*promo_price)},
              {"surchargePct", std::move(surcharge)}};
}

}  // namespace

Result<WhModelFunctionInput> read_record(const json& value, std::type_identity<WhModelFunctionInput>) {
  WhModelFunctionInput out;
  FieldReader r(value, "WhModelFunctionInput");
  r.required("icon", out.icon).required("label", out.label);
  return r.finish(std::move(out));
}

Result<WhModelSpecInput> read_record(const json& value, std::type_identity<WhModelSpecInput>) {
  WhModelSpecInput out;
  FieldReader r(value, "WhModelSpecInput");
  r.required("label", out.label).required("value", out.value);
  return r.finish(std::move(out));
}

Result<WhModelOptionInput> read_record(const json& value, std::type_identity<WhModelOptionInput>) {
  WhModelOptionInput out;
  FieldReader r(value, "WhModelOptionInput");
  r.required("name", out.name).required("values", out.values);
  return r.finish(std::move(out));
}

Result<WhModelInput> read_record(const json& value, std::type_identity<WhModelInput>) {
  WhModelInput out;
  FieldReader r(value, "WhModelInput");
  r.required("modelId", out.model_id)
      .required("name", out.name)
      .optional("firmId", out.firm_id)
      .optional("categoryId", out.category_id)
      .optional("dimensions", out.dimensions)
      .optional("description", out.description)
      .optional("images", out.images)
      .optional("sketches", out.sketches)
      .optional("functions", out.functions)
      .optional("specs", out.specs)
      .optional("options", out.options);
  return r.finish(std::move(out));
}

Result<WhModelFabricRowInput> read_record(const json& value, std::type_identity<WhModelFabricRowInput>) {
  WhModelFabricRowInput out;
  FieldReader r(value, "WhModelFabricRowInput");
  r.required("fabricId", out.fabric_id)
      .required("group", out.group)
      .optional("price", out.price)
      .optional("promoPrice", out.promo_price)
      .optional("surchargePct", out.surcharge_pct);
  return r.finish(std::move(out));
}

Result<json> model_create_data(const WhModelInput& in) {
  json data = json::object();
  auto model_id = wh::id_as_given("modelId", in.model_id);
  if (!model_id) return std::unexpected(model_id.error());
  data["modelId"] = std::move(*model_id);
  auto name = bounded(in.name, 1, 200);
  if (!name) return fail(std::string(wh_text::kModelName));
  data["name"] = std::move(*name);
  auto firm_id = wh::optional_id_as_given("firmId", in.firm_id);
  if (!firm_id) return std::unexpected(firm_id.error());
  wh::put_given(data, "firmId", *firm_id);
  auto category_id = wh::optional_id_as_given("categoryId", in.category_id);
  if (!category_id) return std::unexpected(category_id.error());
  wh::put_given(data, "categoryId", *category_id);
  for (auto [key, text] : {std::pair{"dimensions", &in.dimensions}, std::pair{"description", &in.description}}) {
    if (auto capped = wh::check_cap(key, *text, kFreeTextCap); !capped) return std::unexpected(capped.error());
    wh::put_given(data, key, wh::left_out(*text));
  }
  for (auto [key, paths] : {std::pair{"images", &in.images}, std::pair{"sketches", &in.sketches}})
    if (auto put = put_paths(data, key, *paths); !put) return std::unexpected(put.error());
  if (auto put = put_functions(data, in.functions); !put) return std::unexpected(put.error());
  if (auto put = put_specs(data, in.specs); !put) return std::unexpected(put.error());
  if (auto put = put_options(data, in.options); !put) return std::unexpected(put.error());
  return data;
}

Result<json> model_images_data(std::string_view model_id, const std::optional<std::vector<std::string>>& images) {
  auto id = wh::id_as_given("modelId", model_id);
  if (!id) return std::unexpected(id.error());
  json data{{"modelId", std::move(*id)}};
  if (images) {
    if (auto checked = wh::check_image_paths(*images); !checked) return std::unexpected(checked.error());
    data["images"] = *images;
  }
  return data;
}

Result<json> model_categorize_data(std::string_view model_id, const std::optional<std::string>& category_id) {
  auto id = wh::id_as_given("modelId", model_id);
  if (!id) return std::unexpected(id.error());
  auto category = wh::optional_id_as_given("categoryId", category_id);
  if (!category) return std::unexpected(category.error());
  json data{{"modelId", std::move(*id)}};
  wh::put_given(data, "categoryId", *category);
  return data;
}

Result<json> model_fabrics_data(std::string_view model_id, const std::vector<WhModelFabricRowInput>& rows) {
  auto id = wh::id_as_given("modelId", model_id);
  if (!id) return std::unexpected(id.error());
  if (rows.empty() || rows.size() > kMaxFabricRows) return fail(std::string(wh_text::kFabricsTableSize));
  json out = json::array();
  for (const auto& row : rows) {
    auto built = fabric_row(row);
    if (!built) return built;
    out.push_back(std::move(*built));
  }
  return json{{"modelId", std::move(*id)}, {"rows", std::move(out)}};
}

Result<json> model_variants_data(std::string_view model_id, const std::vector<std::string>& variant_ids) {
  auto id = wh::id_as_given("modelId", model_id);
  if (!id) return std::unexpected(id.error());
  if (variant_ids.size() > kMaxVariants) return fail(std::string(wh_text::kTooManyVariants));
  json out = json::array();
  for (const auto& given : variant_ids) {
    auto variant = Uuid::parse(trim_white_space(given));
    if (!variant) return fail(wh_text::listed_id_not_valid("variantId", given));
    out.push_back(variant->to_string());
  }
  return json{{"modelId", std::move(*id)}, {"variantIds", std::move(out)}};
}

Result<CommandReceipt> wh_model_create(AppState& state, WhModelInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseModelCreate, model_create_data(input));
}

Result<CommandReceipt> wh_model_update(AppState& state, std::string model_id,
                                       std::optional<std::vector<std::string>> images) {
  return wh::publish_warehouse(state, Topic::WarehouseModelUpdate, model_images_data(model_id, images));
}

Result<CommandReceipt> wh_model_categorize(AppState& state, std::string model_id, std::optional<std::string> category_id) {
  return wh::publish_warehouse(state, Topic::WarehouseModelUpdate, model_categorize_data(model_id, category_id));
}

Result<CommandReceipt> wh_model_fabrics_define(AppState& state, std::string model_id,
                                               std::vector<WhModelFabricRowInput> rows) {
  return wh::publish_warehouse(state, Topic::WarehouseModelFabricsDefine, model_fabrics_data(model_id, rows));
}

Result<CommandReceipt> wh_model_variants_define(AppState& state, std::string model_id,
                                                std::vector<std::string> variant_ids) {
  return wh::publish_warehouse(state, Topic::WarehouseModelVariantsDefine, model_variants_data(model_id, variant_ids));
}

}  // namespace brovask
