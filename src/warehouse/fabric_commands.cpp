/*
 * Turns requests about fabrics and their colour variants into the JSON `data` of five bus commands
 * and publishes them. Control runs one way: a handler calls its builder and hands the Result,
 * success or failure, to wh::publish_warehouse, which stops on a failure before the permission
 * step. Builders return at the first failing check, so the order of the checks decides which error
 * text a caller sees. The two create builders can make up an identifier, while update and delete
 * need one from the caller. Nothing is shared between calls.
 */
#include "warehouse/fabric_commands.h"

#include <array>
#include <algorithm>

#include "base/record_read.h"
#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxImages = 24;
constexpr std::array<std::string_view, 6> kPriceGroups = {"I", "II", "III", "IV", "V", "VI"};

bool is_price_group(std::string_view text) {
  return std::find(kPriceGroups.begin(), kPriceGroups.end(), text) != kPriceGroups.end();
}

// A given, non-blank group must be one of the six, byte for byte.
Result<void> check_price_group(const std::optional<std::string>& group, std::string_view failure) {
  // Absent and blank groups pass, because the builders decide later what they mean: create leaves
  // the key out, update sends null. " IV " passes once trimmed, while "iv" gets the caller's
  // failure text.
  if (group && !wh::is_blank(*group) && !is_price_group(wh::trimmed(*group))) return fail(std::string(failure));
  return {};
}

// The image rule of fabrics and their variants: entries trimmed, blank ones
// dropped, then at most 24; nothing left sends no key.
Result<void> put_fabric_images(json& data, const std::optional<std::vector<std::string>>& images) {
  if (!images) return {};
  json kept = json::array();
  for (const auto& entry : *images)
    if (!wh::is_blank(entry)) kept.push_back(wh::trimmed(entry));
  // The count is taken after blank entries are dropped, so 26 entries with two blank ones pass and
  // 25 real ones fail. wh::check_image_paths differs: it counts the paths before it looks at them.
  if (kept.size() > kMaxImages) return fail(std::string(wh_text::kFabricImages));
  if (!kept.empty()) data["images"] = std::move(kept);
  return {};
}

// A caller's identifier rewritten canonical, or a new one when absent or blank.
Result<std::string> chosen_or_new_id(std::string_view key, const std::optional<std::string>& given) {
  // A given identifier that does not parse is an error and is not replaced by a new one, so a
  // typing mistake cannot create a record under an unexpected id.
  if (given && !wh::is_blank(*given)) return wh::id_canonical(key, *given);
  return new_uuid_text();
}

}  // namespace

Result<WhFabricInput> read_record(const json& value, std::type_identity<WhFabricInput>) {
  WhFabricInput out;
  FieldReader r(value, "WhFabricInput");
  // Keep these calls in the order of the struct's fields, which is also the order of the
  // positional form.
  r.required("name", out.name)
      .optional("description", out.description)
      .optional("parentId", out.parent_id)
      .optional("fabricId", out.fabric_id)
      .optional("images", out.images)
      .optional("priceGroup", out.price_group)
      .optional("priceEur", out.price_eur);
  return r.finish(std::move(out));
}

Result<WhFabricVariantInput> read_record(const json& value, std::type_identity<WhFabricVariantInput>) {
  WhFabricVariantInput out;
  FieldReader r(value, "WhFabricVariantInput");
  r.required("fabricId", out.fabric_id)
      .required("exactColor", out.exact_color)
      .optional("code", out.code)
      .optional("variantId", out.variant_id)
      .optional("images", out.images);
  return r.finish(std::move(out));
}

Result<json> fabric_create_data(const WhFabricInput& in) {
  auto name = wh::text_of_length("name", in.name, 1, 200);
  if (!name) return std::unexpected(name.error());
  auto fabric_id = chosen_or_new_id("fabricId", in.fabric_id);
  if (!fabric_id) return std::unexpected(fabric_id.error());
  // Unlike fabricId, the parent is never made up: absent and blank both give an empty optional
  // inside a successful Result.
  auto parent_id = wh::optional_id_as_given("parentId", in.parent_id);
  if (!parent_id) return std::unexpected(parent_id.error());
  // The object must exist before the image check, which writes into it. If a later check fails,
  // the half-filled object is dropped with the function's locals and only the error leaves.
  json data = json::object();
  if (auto put = put_fabric_images(data, in.images); !put) return std::unexpected(put.error());
  if (auto group = check_price_group(in.price_group, wh_text::kPriceGroupOnCreate); !group)
    return std::unexpected(group.error());

  data["fabricId"] = std::move(*fabric_id);
  data["name"] = std::move(*name);
  wh::put_given(data, "description", wh::left_out(in.description));
  // One dereference opens the Result and leaves the optional, so put_given can still skip the key
  // when there is no parent.
  wh::put_given(data, "parentId", *parent_id);
  wh::put_given(data, "priceGroup", wh::left_out(in.price_group));
  wh::put_given(data, "priceEur", in.price_eur);
  return data;
}

// Each optional argument has up to three outcomes. For parentId, absent leaves the key out, "  "
// sends null, and a UUID with spaces around it is sent trimmed.
Result<json> fabric_update_data(std::string_view fabric_id, const std::optional<std::string>& name,
                                const std::optional<std::string>& parent_id,
                                const std::optional<std::string>& price_group) {
  auto id = wh::id_as_given("fabricId", fabric_id);
  if (!id) return std::unexpected(id.error());
  if (auto group = check_price_group(price_group, wh_text::kPriceGroupOnUpdate); !group)
    return std::unexpected(group.error());
  // Blank names are let through first because their trimmed length of 0 would fail the lower bound
  // of 1; wh::left_out then drops them.
  if (name && !wh::is_blank(*name) && !wh::length_within(wh::trimmed(*name), 1, 200))
    return fail(wh_text::length_between("name", 1, 200));
  // The parsed parent serves only as a check. It is empty for both absent and blank, so the value
  // sent is taken from the original argument by wh::cleared, which keeps the two apart.
  if (auto parent = wh::optional_id_as_given("parentId", parent_id); !parent) return std::unexpected(parent.error());

  json data{{"fabricId", std::move(*id)}};
  wh::put_given(data, "name", wh::left_out(name));
  wh::put_given(data, "parentId", wh::cleared(parent_id));
  wh::put_given(data, "priceGroup", wh::cleared(price_group));
  return data;
}

Result<json> fabric_delete_data(std::string_view fabric_id) {
  auto id = wh::id_as_given("fabricId", fabric_id);
  if (!id) return std::unexpected(id.error());
  return json{{"fabricId", std::move(*id)}};
}

Result<json> fabric_variant_create_data(const WhFabricVariantInput& in) {
  auto fabric_id = wh::id_as_given("fabricId", in.fabric_id);
  if (!fabric_id) return std::unexpected(fabric_id.error());
  auto colour = wh::text_of_length("exactColor", in.exact_color, 1, 200);
  if (!colour) return std::unexpected(colour.error());
  // A new variantId is made only after the fabric and the colour have passed.
  auto variant_id = chosen_or_new_id("variantId", in.variant_id);
  if (!variant_id) return std::unexpected(variant_id.error());
  // The lower bound of 0 lets a blank code through, to be left out below. Spaces around the code
  // do not count towards the 64.
  if (in.code && !wh::length_within(wh::trimmed(*in.code), 0, 64)) return fail(wh_text::at_most_characters("code", 64));
  json data = json::object();
  if (auto put = put_fabric_images(data, in.images); !put) return std::unexpected(put.error());

  data["variantId"] = std::move(*variant_id);
  data["fabricId"] = std::move(*fabric_id);
  data["exactColor"] = std::move(*colour);
  wh::put_given(data, "code", wh::left_out(in.code));
  return data;
}

Result<json> fabric_variant_update_data(std::string_view variant_id, const std::optional<std::string>& exact_color) {
  auto id = wh::id_as_given("variantId", variant_id);
  if (!id) return std::unexpected(id.error());
  // A blank colour has length 0 and passes; its key is then left out and the data holds only
  // variantId.
  if (exact_color && !wh::length_within(wh::trimmed(*exact_color), 0, 200))
    return fail(std::string(wh_text::kColourName));
  json data{{"variantId", std::move(*id)}};
  wh::put_given(data, "exactColor", wh::left_out(exact_color));
  return data;
}

Result<CommandReceipt> wh_fabric_create(AppState& state, WhFabricInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricCreate, fabric_create_data(input));
}

Result<CommandReceipt> wh_fabric_update(AppState& state, std::string fabric_id, std::optional<std::string> name,
                                        std::optional<std::string> parent_id, std::optional<std::string> price_group) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricUpdate,
                               fabric_update_data(fabric_id, name, parent_id, price_group));
}

Result<CommandReceipt> wh_fabric_delete(AppState& state, std::string fabric_id) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricDelete, fabric_delete_data(fabric_id));
}

Result<CommandReceipt> wh_fabric_variant_create(AppState& state, WhFabricVariantInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricVariantCreate, fabric_variant_create_data(input));
}

Result<CommandReceipt> wh_fabric_variant_update(AppState& state, std::string variant_id,
                                                std::optional<std::string> exact_color) {
  return wh::publish_warehouse(state, Topic::WarehouseFabricVariantUpdate,
                               fabric_variant_update_data(variant_id, exact_color));
}

}  // namespace brovask
