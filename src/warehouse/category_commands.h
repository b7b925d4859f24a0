#pragma once
// Category commands: the category tree, built, changed and pruned. Each has
// a pure builder of its `data` and a handler that hands the data to the
// shared permission-and-publish step.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// warehouse.category.create under a new categoryId.
Result<nlohmann::json> category_create_data(std::string_view name, const std::optional<std::string>& parent_id);
// warehouse.category.update: a blank name left out, a blank parent cleared
// (the category goes to the top level).
Result<nlohmann::json> category_update_data(std::string_view category_id, const std::optional<std::string>& parent_id,
                                            const std::optional<std::string>& name);
// warehouse.category.delete.
Result<nlohmann::json> category_delete_data(std::string_view category_id);

Result<CommandReceipt> wh_category_create(AppState& state, std::string name, std::optional<std::string> parent_id);
Result<CommandReceipt> wh_category_update(AppState& state, std::string category_id, std::optional<std::string> parent_id,
                                          std::optional<std::string> name);
Result<CommandReceipt> wh_category_delete(AppState& state, std::string category_id);

}  // namespace brovask
