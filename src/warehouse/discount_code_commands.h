#pragma once
// Discount codes: creating one (a percentage or an amount off, optionally
// valid until a date) under a new identifier, and revoking one.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// The code's text in full upper case, by the language-neutral mapping,
// when every character of it maps to A-Z or 0-9 (ß becomes "SS", the ligature
// ﬁ "FI"); none otherwise. Never depends on the process locale.
std::optional<std::string> discount_code_text(std::string_view code);

// warehouse.discount.code.create: `code` trimmed and upper-cased, 3-40 of
// A-Z and 0-9; `kind` sent as `type`; a percent value as a whole JSON
// number 1-100, an amount as the two-decimal text of its whole cents;
// `validTo` of the shape YYYY-MM-DD and `createdBy` left out when blank.
Result<nlohmann::json> discount_code_create_data(std::string_view code, std::string_view kind, double value,
                                                 const std::optional<std::string>& valid_to,
                                                 const std::optional<std::string>& created_by);
// warehouse.discount.code.revoke: `reason` at most 300 characters, left out
// when blank.
Result<nlohmann::json> discount_code_revoke_data(std::string_view code_id, const std::optional<std::string>& reason);

Result<CommandReceipt> wh_discount_code_create(AppState& state, std::string code, std::string kind, double value,
                                               std::optional<std::string> valid_to,
                                               std::optional<std::string> created_by);
Result<CommandReceipt> wh_discount_code_revoke(AppState& state, std::string code_id, std::optional<std::string> reason);

}  // namespace brovask
