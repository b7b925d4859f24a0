#pragma once
// The module composition of a product, always sent whole.
#include <cstdint>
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

// One module of a composition; the positional form is [code, side, qty].
struct WhCompositionModuleInput {
  std::string code;
  std::optional<std::string> side;
  std::optional<std::uint32_t> qty;
};
Result<WhCompositionModuleInput> read_record(const nlohmann::json& value,
                                             std::type_identity<WhCompositionModuleInput>);

// warehouse.product.composition.set: the modules in their order, duplicates
// kept, each checked and converted before the next.
Result<nlohmann::json> product_composition_data(std::string_view product_id,
                                                const std::vector<WhCompositionModuleInput>& modules);

Result<CommandReceipt> wh_product_composition_set(AppState& state, std::string product_id,
                                                  std::vector<WhCompositionModuleInput> modules);

}  // namespace brovask
