/*
 * Small helpers shared by the sales commands for permission, trimming, ids, amounts and optional
 * JSON keys.
 */
#include "sales/sales_input.h"

#include <re2/re2.h>

#include "base/unicode.h"
#include "base/uuid.h"
#include "outbox/publish.h"

namespace brovask {

Result<void> require_orders_permission(AppState& state, std::string_view action) {
  // Callers need only the yes or no, so the session is dropped and just the error is passed on.
  auto session = require_permission(state, "orders", action);
  if (!session) return std::unexpected(std::move(session.error()));
  return {};
}

std::string trimmed_text(std::string_view text) { return std::string(trim_white_space(text)); }

std::optional<std::string> trimmed_uuid(std::string_view text) {
  std::string_view inner = trim_white_space(text);
  if (!Uuid::parse(inner)) return std::nullopt;
  // Returns the text as written, letter case included, not a normalised form.
  return std::string(inner);
}

// Takes "12", "12.5" and "12.50"; refuses "12.", ".5", "-1" and "1,50". The pattern is static, so
// it is compiled once.
bool is_money_string(std::string_view text) {
  // \p{Nd}: every Unicode decimal digit, not ASCII alone.
  static const RE2 kMoney(R"(\p{Nd}+(\.\p{Nd}{1,2})?)");
  return RE2::FullMatch(text, kMoney);
}

std::string money_string_refusal(std::string_view text) {
  return std::string(text) + " is not a valid money string";
}

void put_optional_text(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
  if (!value) return;
  std::string_view inner = trim_white_space(*value);
  if (!inner.empty()) object[key] = std::string(inner);
}

}  // namespace brovask
