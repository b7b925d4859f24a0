#pragma once
// Fabric commands: fabrics with their price group and price, and their
// colour variants. Each has a pure builder of its `data` and a handler that
// hands the data to the shared permission-and-publish step.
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

// The record of wh_fabric_create; the positional form lists the fields in
// this order.
struct WhFabricInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> parent_id;
  std::optional<std::string> fabric_id;
  std::optional<std::vector<std::string>> images;
  std::optional<std::string> price_group;
  std::optional<double> price_eur;
};

// The record of wh_fabric_variant_create, likewise.
struct WhFabricVariantInput {
  std::string fabric_id;
  std::string exact_color;
  std::optional<std::string> code;
  std::optional<std::string> variant_id;
  std::optional<std::vector<std::string>> images;
};

Result<WhFabricInput> read_record(const nlohmann::json& value, std::type_identity<WhFabricInput>);
Result<WhFabricVariantInput> read_record(const nlohmann::json& value, std::type_identity<WhFabricVariantInput>);

// warehouse.fabric.create: fabricId canonical (a new one when absent or
// blank), parentId as given, the price unchecked.
Result<nlohmann::json> fabric_create_data(const WhFabricInput& input);
// warehouse.fabric.update: blank parent and group cleared, blank name left out.
Result<nlohmann::json> fabric_update_data(std::string_view fabric_id, const std::optional<std::string>& name,
                                          const std::optional<std::string>& parent_id,
                                          const std::optional<std::string>& price_group);
// warehouse.fabric.delete.
Result<nlohmann::json> fabric_delete_data(std::string_view fabric_id);
// warehouse.fabric.variant.create: variantId canonical (a new one when absent
// or blank), fabricId as given.
Result<nlohmann::json> fabric_variant_create_data(const WhFabricVariantInput& input);
// warehouse.fabric.variant.update: a blank colour name left out.
Result<nlohmann::json> fabric_variant_update_data(std::string_view variant_id, const std::optional<std::string>& exact_color);

Result<CommandReceipt> wh_fabric_create(AppState& state, WhFabricInput input);
Result<CommandReceipt> wh_fabric_update(AppState& state, std::string fabric_id, std::optional<std::string> name,
                                        std::optional<std::string> parent_id, std::optional<std::string> price_group);
Result<CommandReceipt> wh_fabric_delete(AppState& state, std::string fabric_id);
Result<CommandReceipt> wh_fabric_variant_create(AppState& state, WhFabricVariantInput input);
Result<CommandReceipt> wh_fabric_variant_update(AppState& state, std::string variant_id,
                                                std::optional<std::string> exact_color);

}  // namespace brovask
