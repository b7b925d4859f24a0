/*
 * Builds and publishes the commands that create, change, categorize and delete products. A record
 * is decoded into a plain struct, a builder checks it and writes the JSON data, and the handler
 * passes the result on under a topic. Optional values that were not given are mostly left out of
 * the data instead of being sent as null. Patching and categorizing share the update topic, so
 * their payloads differ in their keys alone.
 */
#include "warehouse/product_commands.h"

#include "base/unicode.h"
#include "base/uuid.h"
#include "base/record_read.h"
#include "envelope/envelope.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {
namespace {

using nlohmann::json;

constexpr std::size_t kFullDescriptionCap = 20000;

// Zero and negative days are dropped silently, not refused. A lead time of 14 is written, while 0
// gives the same payload as no lead time, so a patch with 0 does not ask for a change.
void put_lead_time(json& data, const std::optional<std::int64_t>& days) {
  if (days && *days > 0) data["leadTimeDays"] = *days;
}

// The percentages of a pricing object: only a number is tested.
Result<void> check_percent(const json& pricing, const char* key) {
  // A missing key, a null or a text passes this check, and product_patch_data then copies what is
  // present as it stands. Both ends of the range are allowed: 0 and 100 pass.
  auto it = pricing.find(key);
  if (it == pricing.end() || !it->is_number()) return {};
  const double value = it->get<double>();
  if (value < 0 || value > 100) return fail(wh_text::percent_range(key));
  return {};
}

}  // namespace

// The empty tag argument picks this overload by record type, since C++ cannot overload on the
// return type alone. The order of the calls below is the order of the positional form, so a new
// field belongs at the end; inserting one in the middle would shift the values after it.
Result<WhProductInput> read_record(const json& value, std::type_identity<WhProductInput>) {
  WhProductInput out;
  FieldReader r(value, "WhProductInput");
  r.required("code", out.code)
      .required("name", out.name)
      .optional("productId", out.product_id)
      .optional("categoryId", out.category_id)
      .optional("description", out.description)
      .optional("modelId", out.model_id)
      .optional("fabricVariantId", out.fabric_variant_id)
      .optional("leadTimeDays", out.lead_time_days)
      .optional("firmId", out.firm_id)
      .optional("versionKey", out.version_key)
      .optional("images", out.images)
      .optional("fullDescription", out.full_description);
  return r.finish(std::move(out));
}

// The checks come first and the data is written after them, so a failure leaves nothing half
// built. The order of the checks decides which error a caller sees when several fields are bad.
Result<json> product_create_data(const WhProductInput& in) {
  std::optional<std::string> product_id;
  // A blank id is treated like an absent one and is replaced further down. A given one goes
  // through the canonical form, unlike the other ids here, which keep the caller's spelling.
  if (in.product_id && !wh::is_blank(*in.product_id)) {
    auto id = wh::id_canonical("productId", *in.product_id);
    if (!id) return std::unexpected(id.error());
    product_id = std::move(*id);
  }
  auto category_id = wh::optional_id_as_given("categoryId", in.category_id);
  if (!category_id) return std::unexpected(category_id.error());
  if (auto capped = wh::check_cap("fullDescription", in.full_description, kFullDescriptionCap); !capped)
    return std::unexpected(capped.error());
  auto model_id = wh::optional_id_as_given("modelId", in.model_id);
  if (!model_id) return std::unexpected(model_id.error());
  auto fabric_variant_id = wh::optional_id_as_given("fabricVariantId", in.fabric_variant_id);
  if (!fabric_variant_id) return std::unexpected(fabric_variant_id.error());
  auto firm_id = wh::optional_id_as_given("firmId", in.firm_id);
  if (!firm_id) return std::unexpected(firm_id.error());
  json images = json::array();
  if (in.images) {
    // The whole list is checked before an entry is copied, so one bad path rejects the product. An
    // empty list passes through and leaves the images key out, just as an absent list does.
    if (auto checked = wh::check_image_paths(*in.images); !checked) return std::unexpected(checked.error());
    for (const auto& entry : *in.images) images.push_back(wh::trimmed(entry));
  }
  // Making the id is left until the other checks have passed, so refused input uses none up. From
  // here on product_id holds a value, which the dereference below relies on.
  if (!product_id) {
    auto fresh = new_uuid_text();
    if (!fresh) return std::unexpected(fresh.error());
    product_id = std::move(*fresh);
  }

  json data = json::object();
  data["productId"] = *product_id;
  data["code"] = wh::trimmed(in.code);
  data["name"] = wh::trimmed(in.name);
  wh::put_given(data, "categoryId", *category_id);
  wh::put_given(data, "description", wh::left_out(in.description));
  wh::put_given(data, "fullDescription", wh::left_out(in.full_description));
  wh::put_given(data, "modelId", *model_id);
  wh::put_given(data, "fabricVariantId", *fabric_variant_id);
  wh::put_given(data, "firmId", *firm_id);
  put_lead_time(data, in.lead_time_days);
  wh::put_given(data, "versionKey", wh::left_out(in.version_key));
  if (!images.empty()) data["images"] = std::move(images);
  return data;
}

// Builds an update that holds the productId and the fields to change. With nothing else given, the
// payload is the productId alone, and that is not an error here.
Result<json> product_patch_data(const WhProductPatch& p) {
  auto product_id = wh::id_as_given("productId", p.product_id);
  if (!product_id) return std::unexpected(product_id.error());
  if (auto capped = wh::check_cap("fullDescription", p.full_description, kFullDescriptionCap); !capped)
    return std::unexpected(capped.error());
  auto firm_id = wh::optional_id_as_given("firmId", p.firm_id);
  if (!firm_id) return std::unexpected(firm_id.error());
  // Only an object counts as pricing; any other value is ignored whole.
  const json* pricing = p.pricing && p.pricing->is_object() ? &*p.pricing : nullptr;
  if (pricing) {
    // The two percentages are tested before the data is started; the transport settings are passed
    // on without a check at this point.
    for (const char* key : {"markupPct", "promoPct"})
      if (auto in_range = check_percent(*pricing, key); !in_range) return std::unexpected(in_range.error());
  }

  json data = json::object();
  data["productId"] = *product_id;
  // A blank name is dropped, so a patch cannot empty the name. The two descriptions use a
  // different helper from the name and should not be switched to this one without thought.
  wh::put_given(data, "name", wh::left_out(p.name));
  wh::put_given(data, "description", wh::cleared(p.description));
  wh::put_given(data, "fullDescription", wh::cleared(p.full_description));
  wh::put_given(data, "categoryId", wh::left_out(p.category_id));
  put_lead_time(data, p.lead_time_days);
  wh::put_given(data, "firmId", *firm_id);
  if (pricing) {
    // A key that is present is copied with its value and type, null included. The payload thus
    // keeps an explicit null apart from a key that was left out.
    for (const char* key : {"transportMode", "markupPct", "promoPct"})
      if (auto it = pricing->find(key); it != pricing->end()) data[key] = *it;
    // Handled apart from the other settings because its numbers travel as text, while the
    // percentages stay numbers.
    if (auto it = pricing->find("transportValue"); it != pricing->end())
      data["transportValue"] = json_numbers_to_text(*it);
  }
  return data;
}

// Both ids are required here, whereas a patch may leave the category out.
Result<json> product_categorize_data(std::string_view product_id, std::string_view category_id) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  auto category = wh::id_as_given("categoryId", category_id);
  if (!category) return std::unexpected(category.error());
  return json{{"productId", *product}, {"categoryId", *category}};
}

// Unlike the void of a price list, a delete must give its reason, and a blank one fails the length
// check.
Result<json> product_delete_data(std::string_view product_id, std::string_view reason) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  auto why = wh::text_of_length("reason", reason, 3, 300);
  if (!why) return std::unexpected(why.error());
  return json{{"productId", *product}, {"reason", *why}};
}

Result<CommandReceipt> wh_product_create(AppState& state, WhProductInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseProductCreate, product_create_data(input));
}

Result<CommandReceipt> wh_product_patch(AppState& state, std::string product_id, std::optional<std::string> name,
                                        std::optional<std::string> description,
                                        std::optional<std::string> full_description,
                                        std::optional<std::string> category_id,
                                        std::optional<std::int64_t> lead_time_days, std::optional<std::string> firm_id,
                                        std::optional<nlohmann::json> pricing) {
  // The struct is filled by position, so this order must follow the fields of WhProductPatch.
  // Several neighbours have the same type, and swapping two of them, such as the name and the
  // description, would still compile and send the values under the wrong keys.
  WhProductPatch patch{std::move(product_id), std::move(name),          std::move(description),
                       std::move(full_description), std::move(category_id), lead_time_days,
                       std::move(firm_id),          std::move(pricing)};
  return wh::publish_warehouse(state, Topic::WarehouseProductUpdate, product_patch_data(patch));
}

Result<CommandReceipt> wh_product_categorize(AppState& state, std::string product_id, std::string category_id) {
  return wh::publish_warehouse(state, Topic::WarehouseProductUpdate, product_categorize_data(product_id, category_id));
}

Result<CommandReceipt> wh_product_delete(AppState& state, std::string product_id, std::string reason) {
  return wh::publish_warehouse(state, Topic::WarehouseProductDelete, product_delete_data(product_id, reason));
}

}  // namespace brovask
