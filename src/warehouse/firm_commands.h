#pragma once
// Firms: creating one under a new identifier, renaming one, and setting any
// part of a firm's price profile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// The record of wh_firm_create; the positional form is [name, slug].
struct FirmCreateInput {
  std::string name;
  std::string slug;
};
Result<FirmCreateInput> read_record(const nlohmann::json& value, std::type_identity<FirmCreateInput>);

// The settings of wh_firm_price_profile_set, in decoding order.
struct FirmProfileSettings {
  std::string firm_id;
  std::optional<std::string> transport_source;
  std::optional<double> transport_value;
  std::optional<double> markup_pct;
  std::optional<double> vat_pct;
  std::optional<double> promo_pct;
  std::optional<std::int64_t> doubling_count;
  std::optional<bool> bgn_peg;
};

// warehouse.firm.create: a new firmId always; name 1-200, slug 1-120
// characters (the slug's grammar is the schema's).
Result<nlohmann::json> firm_create_data(const FirmCreateInput& input);
// warehouse.firm.updated: the firm's new name, 1-200 characters.
Result<nlohmann::json> firm_update_data(std::string_view firm_id, std::string_view name);
// warehouse.firm.price.profile.set: the firm and the settings given, each
// within its bounds; nothing is sent as null.
Result<nlohmann::json> firm_price_profile_data(const FirmProfileSettings& profile);

Result<CommandReceipt> wh_firm_create(AppState& state, FirmCreateInput input);
Result<CommandReceipt> wh_firm_update(AppState& state, std::string firm_id, std::string name);
Result<CommandReceipt> wh_firm_price_profile_set(AppState& state, std::string firm_id,
                                                 std::optional<std::string> transport_source,
                                                 std::optional<double> transport_value,
                                                 std::optional<double> markup_pct, std::optional<double> vat_pct,
                                                 std::optional<double> promo_pct,
                                                 std::optional<std::int64_t> doubling_count,
                                                 std::optional<bool> bgn_peg);

}  // namespace brovask
