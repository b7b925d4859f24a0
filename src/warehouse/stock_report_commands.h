#pragma once
// Stock reports: damage, return, stale, re-offer and resale. Each report
// gets a new identifier of its own (travelling only in `data`); the product
// id travels trimmed, as the caller wrote it; blank optional texts are left
// out.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// warehouse.stock.damage.report: `description` 3-300 characters.
Result<nlohmann::json> stock_damage_report_data(std::string_view product_id, std::string_view description,
                                                const std::optional<std::string>& reported_by);
// warehouse.stock.return.report: `reason` 3-300 characters.
Result<nlohmann::json> stock_return_report_data(std::string_view product_id, std::string_view reason,
                                                const std::optional<std::string>& returned_by);
// warehouse.stock.stale.report: `reason` 3-300 characters.
Result<nlohmann::json> stock_stale_report_data(std::string_view product_id, std::string_view reason,
                                               const std::optional<std::string>& reported_by);
// warehouse.stock.reoffer.report: `outcome` "sellable" or "scrapped", `note`
// at most 300 characters.
Result<nlohmann::json> stock_reoffer_report_data(std::string_view product_id, std::string_view outcome,
                                                 const std::optional<std::string>& note);
// warehouse.stock.resale.report: `buyer` at most 200 characters; `price`
// tested above 0 unrounded, sent as the two-decimal text of its whole cents.
Result<nlohmann::json> stock_resale_report_data(std::string_view product_id, const std::optional<std::string>& buyer,
                                                std::optional<double> price);

Result<CommandReceipt> wh_stock_damage_report(AppState& state, std::string product_id, std::string description,
                                              std::optional<std::string> reported_by);
Result<CommandReceipt> wh_stock_return_report(AppState& state, std::string product_id, std::string reason,
                                              std::optional<std::string> returned_by);
Result<CommandReceipt> wh_stock_stale_report(AppState& state, std::string product_id, std::string reason,
                                             std::optional<std::string> reported_by);
Result<CommandReceipt> wh_stock_reoffer_report(AppState& state, std::string product_id, std::string outcome,
                                               std::optional<std::string> note);
Result<CommandReceipt> wh_stock_resale_report(AppState& state, std::string product_id, std::optional<std::string> buyer,
                                              std::optional<double> price);

}  // namespace brovask
