/*
 * Turns a partial set of shop-wide price settings into one payload and hands it to the shared
 * publish step. The builder checks the settings in parameter order and returns at the first bad
 * one, so a single bad value stops the whole change. It touches no state, and the handler merely
 * pairs its result with a topic.
 */
#include "warehouse/price_config_commands.h"

#include <cmath>

#include "envelope/envelope.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

Result<json> price_config_set_data(const std::optional<std::string>& transport_mode,
                                   std::optional<double> transport_value, std::optional<double> markup_pct,
                                   std::optional<double> vat_pct, std::optional<double> promo_pct) {
  json data = json::object();
  if (auto mode = wh::left_out(transport_mode)) {
    if (*mode != "fixed" && *mode != "percent") return fail(std::string(wh_text::kTransportMode));
    data["transportMode"] = std::move(*mode);
  }
  if (transport_value) {
    // The finite test is needed because infinity would pass the comparison with zero. Zero itself
    // is accepted.
    if (!(std::isfinite(*transport_value) && *transport_value >= 0))
      return fail(wh_text::non_negative("transportValue"));
    data["transportValue"] = two_decimal_text(*transport_value);
  }
  const std::pair<const char*, std::optional<double>> percentages[] = {
      {"markupPct", markup_pct}, {"vatPct", vat_pct}, {"promoPct", promo_pct}};
  for (const auto& [key, value] : percentages) {
    if (!value) continue;
    if (!(std::isfinite(*value) && *value >= 0)) return fail(wh_text::non_negative(key));
    // The bound is inclusive: 100 passes and 100.5 fails. Infinity has already left with the
    // non-negative message.
    if (*value > 100) return fail(wh_text::percent_range(key));
    data[key] = *value;
  }
  // A markup of 0 still counts as a setting, because the optionals are tested for presence and not
  // for their value.
  if (data.empty()) return fail(std::string(wh_text::kPriceConfigEmpty));
  return data;
}

Result<CommandReceipt> wh_price_config_set(AppState& state, std::optional<std::string> transport_mode,
                                           std::optional<double> transport_value, std::optional<double> markup_pct,
                                           std::optional<double> vat_pct, std::optional<double> promo_pct) {
  return wh::publish_warehouse(state, Topic::WarehousePriceConfigSet,
                               price_config_set_data(transport_mode, transport_value, markup_pct, vat_pct, promo_pct));
}

}  // namespace brovask
