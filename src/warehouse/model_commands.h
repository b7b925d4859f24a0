#pragma once
// Model commands: a model with its descriptive content, its images, its
// category, and the two lists that are always sent whole, its fabric table
// and its list of fabric variants. Each has a pure builder of its `data` and
// a handler that hands the data to the shared permission-and-publish step.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// The element records of a model's content; positional forms list the
// fields in this order.
struct WhModelFunctionInput {
  std::string icon;
  std::string label;
};
struct WhModelSpecInput {
  std::string label;
  std::string value;
};
struct WhModelOptionInput {
  std::string name;
  std::vector<std::string> values;
};

// The record of wh_model_create.
struct WhModelInput {
  std::string model_id;
  std::string name;
  std::optional<std::string> firm_id;
  std::optional<std::string> category_id;
  std::optional<std::string> dimensions;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> images;
  std::optional<std::vector<std::string>> sketches;
  std::optional<std::vector<WhModelFunctionInput>> functions;
  std::optional<std::vector<WhModelSpecInput>> specs;
  std::optional<std::vector<WhModelOptionInput>> options;
};

// One row of a model's fabric table; prices come as text.
struct WhModelFabricRowInput {
  std::string fabric_id;
  std::string group;
  std::optional<std::string> price;
  std::optional<std::string> promo_price;
  std::optional<double> surcharge_pct;
};

Result<WhModelFunctionInput> read_record(const nlohmann::json& value, std::type_identity<WhModelFunctionInput>);
Result<WhModelSpecInput> read_record(const nlohmann::json& value, std::type_identity<WhModelSpecInput>);
Result<WhModelOptionInput> read_record(const nlohmann::json& value, std::type_identity<WhModelOptionInput>);
Result<WhModelInput> read_record(const nlohmann::json& value, std::type_identity<WhModelInput>);
Result<WhModelFabricRowInput> read_record(const nlohmann::json& value, std::type_identity<WhModelFabricRowInput>);

// warehouse.model.create: everything trimmed, no null sent, empty lists
// left out; modelId as given.
Result<nlohmann::json> model_create_data(const WhModelInput& input);
// warehouse.model.update with the image paths exactly as passed.
Result<nlohmann::json> model_images_data(std::string_view model_id, const std::optional<std::vector<std::string>>& images);
// warehouse.model.update with the category alone (none when blank).
Result<nlohmann::json> model_categorize_data(std::string_view model_id, const std::optional<std::string>& category_id);
// warehouse.model.fabrics.define: 1-5000 rows, every row with all five keys.
Result<nlohmann::json> model_fabrics_data(std::string_view model_id, const std::vector<WhModelFabricRowInput>& rows);
// warehouse.model.variants.define: at most 5000 ids, written canonical.
Result<nlohmann::json> model_variants_data(std::string_view model_id, const std::vector<std::string>& variant_ids);

Result<CommandReceipt> wh_model_create(AppState& state, WhModelInput input);
Result<CommandReceipt> wh_model_update(AppState& state, std::string model_id,
                                       std::optional<std::vector<std::string>> images);
Result<CommandReceipt> wh_model_categorize(AppState& state, std::string model_id, std::optional<std::string> category_id);
Result<CommandReceipt> wh_model_fabrics_define(AppState& state, std::string model_id,
                                               std::vector<WhModelFabricRowInput> rows);
Result<CommandReceipt> wh_model_variants_define(AppState& state, std::string model_id,
                                                std::vector<std::string> variant_ids);

}  // namespace brovask
