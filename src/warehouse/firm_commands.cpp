/*
 * Builds and publishes the commands that create a firm, rename it and set its price profile. Each
 * handler passes its builder's Result straight to wh::publish_warehouse, so a failed check ends
 * the command there. The price profile handler first packs its loose arguments into one record,
 * and its builder writes only the settings that were given.
 */
#include "warehouse/firm_commands.h"

#include <cmath>

#include "base/record_read.h"
#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

namespace {

constexpr std::size_t kNameMax = 200;
constexpr std::size_t kSlugMax = 120;
constexpr std::int64_t kDoublingMax = 4;

}  // namespace

Result<FirmCreateInput> read_record(const json& value, std::type_identity<FirmCreateInput>) {
  FirmCreateInput out;
  FieldReader r(value, "FirmCreateInput");
  r.required("name", out.name).required("slug", out.slug);
  return r.finish(std::move(out));
}

Result<json> firm_create_data(const FirmCreateInput& input) {
  auto name = wh::text_of_length("name", input.name, 1, kNameMax);
  if (!name) return std::unexpected(name.error());
  auto slug = wh::text_of_length("slug", input.slug, 1, kSlugMax);
  if (!slug) return std::unexpected(slug.error());
  // The id is made after both texts have passed, and a failure to make one is handed on like a
  // failed check.
  auto firm = new_uuid_text();
  if (!firm) return std::unexpected(firm.error());
  return json{{"firmId", *firm}, {"name", *name}, {"slug", *slug}};
}

Result<json> firm_update_data(std::string_view firm_id, std::string_view name) {
  auto firm = wh::id_as_given("firmId", firm_id);
  if (!firm) return std::unexpected(firm.error());
  // A blank name is refused here, unlike in fabric_update_data, where it is left out.
  auto new_name = wh::text_of_length("name", name, 1, kNameMax);
  if (!new_name) return std::unexpected(new_name.error());
  return json{{"firmId", *firm}, {"name", *new_name}};
}

Result<json> firm_price_profile_data(const FirmProfileSettings& p) {
  auto firm = wh::id_as_given("firmId", p.firm_id);
  if (!firm) return std::unexpected(firm.error());
  json data = {{"firmId", *firm}};
  if (auto source = wh::left_out(p.transport_source)) {
    // The match is exact once trimmed: " flat " passes and "Flat" is refused. A blank source never
    // gets here, because wh::left_out turns it into none.
    if (*source != "perRow" && *source != "flat" && *source != "percent")
      return fail(std::string(wh_text::kTransportSource));
    data["transportSource"] = std::move(*source);
  }
  struct Bounded {
    const char* key;
    std::optional<double> value;
    std::size_t max;
  };
  // Each row gives a key, its value and its upper bound; the lower bound is 0 for all. The order
  // of the rows decides which error is reported when several values are out of range.
  const Bounded settings[] = {{"transportValue", p.transport_value, 100000},
                              {"markupPct", p.markup_pct, 1000},
                              {"vatPct", p.vat_pct, 100},
                              {"promoPct", p.promo_pct, 100}};
  for (const auto& s : settings) {
    if (!s.value) continue;
    // NaN and infinity must stop here, since nlohmann::json would write them as null. For vatPct,
    // 0 and 100 pass and 100.5 fails.
    if (!(std::isfinite(*s.value) && *s.value >= 0 && *s.value <= static_cast<double>(s.max)))
      return fail(wh_text::zero_to(s.key, s.max));
    data[s.key] = *s.value;
  }
  if (p.doubling_count) {
    if (*p.doubling_count < 0 || *p.doubling_count > kDoublingMax) return fail(std::string(wh_text::kDoublingCount));
    data["doublingCount"] = *p.doubling_count;
  }
  // put_given tests presence and not the value, so a given false is sent as false.
  wh::put_given(data, "bgnPeg", p.bgn_peg);
  return data;
}

Result<CommandReceipt> wh_firm_create(AppState& state, FirmCreateInput input) {
  return wh::publish_warehouse(state, Topic::WarehouseFirmCreate, firm_create_data(input));
}

Result<CommandReceipt> wh_firm_update(AppState& state, std::string firm_id, std::string name) {
  return wh::publish_warehouse(state, Topic::WarehouseFirmUpdated, firm_update_data(firm_id, name));
}

Result<CommandReceipt> wh_firm_price_profile_set(AppState& state, std::string firm_id,
                                                 std::optional<std::string> transport_source,
                                                 std::optional<double> transport_value,
                                                 std::optional<double> markup_pct, std::optional<double> vat_pct,
                                                 std::optional<double> promo_pct,
                                                 std::optional<std::int64_t> doubling_count,
                                                 std::optional<bool> bgn_peg) {
  // The values are matched to the fields by position. Four neighbours are optional doubles, so
  // swapping two of them would still compile and would send each under the wrong key.
  FirmProfileSettings profile{std::move(firm_id), std::move(transport_source), transport_value, markup_pct,
                           vat_pct,            promo_pct,                   doubling_count,  bgn_peg};
  return wh::publish_warehouse(state, Topic::WarehouseFirmPriceProfileSet, firm_price_profile_data(profile));
}

}  // namespace brovask
