#pragma once
// The shop-wide price configuration: any subset of the transport mode and
// value, markup, VAT and promotion percentages.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// warehouse.price.config.set: only the settings given; a blank mode counts
// as not given; `transportValue` non-negative, sent as a two-decimal text;
// the percentages 0-100, sent as numbers; at least one setting.
Result<nlohmann::json> price_config_set_data(const std::optional<std::string>& transport_mode,
                                             std::optional<double> transport_value, std::optional<double> markup_pct,
                                             std::optional<double> vat_pct, std::optional<double> promo_pct);

Result<CommandReceipt> wh_price_config_set(AppState& state, std::optional<std::string> transport_mode,
                                           std::optional<double> transport_value, std::optional<double> markup_pct,
                                           std::optional<double> vat_pct, std::optional<double> promo_pct);

}  // namespace brovask
