/*
 * Turns a product's list of modules into the JSON of one command and publishes it. Modules arrive
 * as JSON records through read_record, are converted one by one by module_object, and are
 * collected in input order by product_composition_data. A single bad module fails the whole
 * command, so no partial composition is returned.
 */
#include "warehouse/composition_commands.h"

#include "base/record_read.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxModules = 40;
constexpr std::size_t kCodeMax = 40;
constexpr std::uint32_t kQtyMax = 20;

// The match is exact and case-sensitive: "left" passes, "Left" does not.
bool is_side(std::string_view side) { return side == "left" || side == "right" || side == "none"; }

Result<json> module_object(const WhCompositionModuleInput& module) {
  std::string code = wh::trimmed(module.code);
  if (!wh::length_within(code, 1, kCodeMax)) return fail(std::string(wh_text::kModuleCodeLength));
  // An absent or blank side is sent as an explicit null, so `side` is present in each module's
  // object.
  json side = nullptr;
  if (auto given = wh::left_out(module.side)) {
    if (!is_side(*given)) return fail(std::string(wh_text::kModuleSide));
    side = std::move(*given);
  }
  // An absent quantity passes; a given one must be 1 to 20, so 0 and 21 both fail.
  if (module.qty && (*module.qty < 1 || *module.qty > kQtyMax)) return fail(std::string(wh_text::kModuleQty));
  json out = {{"code", std::move(code)}, {"side", std::move(side)}};
  wh::put_given(out, "qty", module.qty);
  return out;
}

}  // namespace

// The type_identity argument carries no data; it selects this overload by the type to be read.
Result<WhCompositionModuleInput> read_record(const json& value, std::type_identity<WhCompositionModuleInput>) {
  WhCompositionModuleInput out;
  FieldReader r(value, "WhCompositionModuleInput");
  // The fields are read in the order of the positional form, code, side, qty; keep the two in
  // step.
  r.required("code", out.code).optional("side", out.side).optional("qty", out.qty);
  return r.finish(std::move(out));
}

Result<json> product_composition_data(std::string_view product_id, const std::vector<WhCompositionModuleInput>& modules) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  // The count is checked before any module is converted: 1 to 40 pass, while an empty list is
  // refused and so cannot serve to clear a composition.
  if (modules.empty() || modules.size() > kMaxModules) return fail(std::string(wh_text::kCompositionSize));
  json objects = json::array();
  for (const auto& module : modules) {
    auto object = module_object(module);
    if (!object) return std::unexpected(object.error());
    objects.push_back(std::move(*object));
  }
  return json{{"productId", *product}, {"modules", std::move(objects)}};
}

Result<CommandReceipt> wh_product_composition_set(AppState& state, std::string product_id,
                                                  std::vector<WhCompositionModuleInput> modules) {
  return wh::publish_warehouse(state, Topic::WarehouseProductCompositionSet,
                               product_composition_data(product_id, modules));
}

}  // namespace brovask
