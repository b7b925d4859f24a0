/*
 * Builds and publishes the create, update and delete commands for categories. Each builder checks
 * its input in turn and returns the first error, and its handler forwards the outcome to
 * wh::publish_warehouse. Create and update treat blank input differently: a new category needs a
 * name, while an update may come without one.
 */
#include "warehouse/category_commands.h"

#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {
namespace {

using nlohmann::json;

constexpr std::size_t kNameMax = 120;

}  // namespace

Result<json> category_create_data(std::string_view name, const std::optional<std::string>& parent_id) {
  auto trimmed_name = wh::text_of_length("name", name, 1, kNameMax);
  if (!trimmed_name) return std::unexpected(trimmed_name.error());
  auto parent = wh::optional_id_as_given("parentId", parent_id);
  if (!parent) return std::unexpected(parent.error());
  // Drawn once name and parent have passed, so refused input uses up no id.
  auto category_id = new_uuid_text();
  if (!category_id) return std::unexpected(category_id.error());
  json data{{"categoryId", std::move(*category_id)}, {"name", std::move(*trimmed_name)}};
  wh::put_given(data, "parentId", *parent);
  return data;
}

// The parent comes before the name here, while category_create_data takes the name first. Both are
// optional strings, so swapping them still compiles.
Result<json> category_update_data(std::string_view category_id, const std::optional<std::string>& parent_id,
                                  const std::optional<std::string>& name) {
  auto id = wh::id_as_given("categoryId", category_id);
  if (!id) return std::unexpected(id.error());
  // The lower bound is 0 because a name that trims to nothing is accepted and left out below:
  // three spaces pass, a length of 121 fails.
  if (name && !wh::length_within(wh::trimmed(*name), 0, kNameMax)) return fail(wh_text::length_between("name", 1, kNameMax));
  // Just the error of this check is used. The value sent is read again from parent_id through
  // wh::cleared, since a blank parent means a move to the top level and must stay distinct from
  // one not given.
  if (auto parent = wh::optional_id_as_given("parentId", parent_id); !parent) return std::unexpected(parent.error());
  json data{{"categoryId", std::move(*id)}};
  wh::put_given(data, "name", wh::left_out(name));
  wh::put_given(data, "parentId", wh::cleared(parent_id));
  return data;
}

// The id's form is the one thing checked; whether the category exists or has children is not
// looked at here.
Result<json> category_delete_data(std::string_view category_id) {
  auto id = wh::id_as_given("categoryId", category_id);
  if (!id) return std::unexpected(id.error());
  return json{{"categoryId", std::move(*id)}};
}

Result<CommandReceipt> wh_category_create(AppState& state, std::string name, std::optional<std::string> parent_id) {
  return wh::publish_warehouse(state, Topic::WarehouseCategoryCreate, category_create_data(name, parent_id));
}

Result<CommandReceipt> wh_category_update(AppState& state, std::string category_id, std::optional<std::string> parent_id,
                                          std::optional<std::string> name) {
  return wh::publish_warehouse(state, Topic::WarehouseCategoryUpdate,
                               category_update_data(category_id, parent_id, name));
}

Result<CommandReceipt> wh_category_delete(AppState& state, std::string category_id) {
  return wh::publish_warehouse(state, Topic::WarehouseCategoryDelete, category_delete_data(category_id));
}

}  // namespace brovask
