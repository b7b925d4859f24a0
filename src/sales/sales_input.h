#pragma once
// The checks the sales commands share: the orders permission, UUID texts,
// money strings and the optional texts of a deal.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "state/app_state.h"

namespace brovask {

// The (orders, <action>) permission of the signed-in operator: "not signed
// in", or "permission denied: orders.<action> required".
Result<void> require_orders_permission(AppState& state, std::string_view action);

// The text without Unicode white space at either end.
std::string trimmed_text(std::string_view text);

// The trimmed text when it is a UUID in one of its four text forms (either
// letter case); the text itself is kept as given, never rewritten.
std::optional<std::string> trimmed_uuid(std::string_view text);

// A money string as given, untrimmed: one or more decimal digits (any
// Unicode decimal digit), optionally a point and one or two more.
bool is_money_string(std::string_view text);
// "<text> is not a valid money string", the text unchanged.
std::string money_string_refusal(std::string_view text);

// Sets object[key] to the trimmed text when one is given and it is not
// blank; otherwise leaves the key out (never null, never empty).
void put_optional_text(nlohmann::json& object, const char* key, const std::optional<std::string>& value);

}  // namespace brovask
