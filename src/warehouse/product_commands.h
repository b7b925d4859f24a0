#pragma once
// Product commands: create, patch (with the pricing settings), categorize
// and delete. Each has a pure builder of its `data` and a handler that hands
// the data to the shared permission-and-publish step.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// The record of wh_product_create; the positional form lists the fields in
// this order.
struct WhProductInput {
  std::string code;
  std::string name;
  std::optional<std::string> product_id;
  std::optional<std::string> category_id;
  std::optional<std::string> description;
  std::optional<std::string> model_id;
  std::optional<std::string> fabric_variant_id;
  std::optional<std::int64_t> lead_time_days;
  std::optional<std::string> firm_id;
  std::optional<std::string> version_key;
  std::optional<std::vector<std::string>> images;
  std::optional<std::string> full_description;
};
Result<WhProductInput> read_record(const nlohmann::json& value, std::type_identity<WhProductInput>);

// The fields of wh_product_patch, in decoding order.
struct WhProductPatch {
  std::string product_id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> full_description;
  std::optional<std::string> category_id;
  std::optional<std::int64_t> lead_time_days;
  std::optional<std::string> firm_id;
  std::optional<nlohmann::json> pricing;
};

// warehouse.product.create: productId canonical (a new one when absent or
// blank), the other ids as given.
Result<nlohmann::json> product_create_data(const WhProductInput& input);
// warehouse.product.update from a patch.
Result<nlohmann::json> product_patch_data(const WhProductPatch& patch);
// warehouse.product.update with the category alone.
Result<nlohmann::json> product_categorize_data(std::string_view product_id, std::string_view category_id);
// warehouse.product.delete.
Result<nlohmann::json> product_delete_data(std::string_view product_id, std::string_view reason);

Result<CommandReceipt> wh_product_create(AppState& state, WhProductInput input);
Result<CommandReceipt> wh_product_patch(AppState& state, std::string product_id, std::optional<std::string> name,
                                        std::optional<std::string> description,
                                        std::optional<std::string> full_description,
                                        std::optional<std::string> category_id,
                                        std::optional<std::int64_t> lead_time_days, std::optional<std::string> firm_id,
                                        std::optional<nlohmann::json> pricing);
Result<CommandReceipt> wh_product_categorize(AppState& state, std::string product_id, std::string category_id);
Result<CommandReceipt> wh_product_delete(AppState& state, std::string product_id, std::string reason);

}  // namespace brovask
