/*
 * Checks and normalises discount codes, then publishes their creation or revocation. Creation
 * brings the code to upper-case ASCII, checks its kind, value, end date and author in that order,
 * and draws an id last. The kind decides both the range of the value and its JSON form. Each
 * builder returns its first error, which the handler passes on to wh::publish_warehouse in place
 * of data.
 */
#include "warehouse/discount_code_commands.h"

#include <cmath>
#include <cstdint>

#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/money.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

namespace {

constexpr std::size_t kCodeMin = 3;
constexpr std::size_t kCodeMax = 40;
constexpr double kAmountMax = 99999999;
constexpr std::size_t kCreatedByMax = 200;
constexpr std::size_t kReasonMax = 300;

// The characters beyond ASCII whose full upper case is all ASCII letters.
struct AsciiUpper {
  std::string_view utf8;
  std::string_view upper;
};
// Each key is one whole character in UTF-8, so no key is a prefix of another and at most one entry
// can match at a given position.
constexpr AsciiUpper kAsciiUppers[] = {
    {"\u00DF", "SS"},  {"\u0131", "I"},  {"\u017F", "S"},   {"\uFB00", "FF"}, {"\uFB01", "FI"}, {"\uFB02", "FL"},
    {"\uFB03", "FFI"}, {"\uFB04", "FFL"}, {"\uFB05", "ST"}, {"\uFB06", "ST"},
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Tests the shape alone: ten characters, dashes at indexes 4 and 7, digits elsewhere. Calendar
// ranges are not tested, so a month of 99 has a valid shape.
bool is_iso_date_shape(std::string_view t) {
  if (t.size() != 10) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? t[i] != '-' : !is_ascii_digit(t[i])) return false;
  }
  return true;
}

// The percent as a whole number 1-100, or the amount as whole cents' text.
Result<json> discount_value(std::string_view kind, double value) {
  if (kind == "percent") {
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // 12.5 fails because truncation gives 12; a value that passes converts to an integer exactly.
    if (!(value >= 1 && value <= 100 && value == std::trunc(value))) return fail(std::string(wh_text::kDiscountPercent));
    return json(static_cast<std::int64_t>(value));
  }
  // The lower limit applies after rounding to cents: 0.01 gives 1 and passes, 0.004 gives 0.4,
  // rounds to 0 and fails. NaN and infinity fail the upper comparison.
  if (!(value <= kAmountMax && std::round(value * 100.0) >= 1)) return fail(std::string(wh_text::kDiscountAmount));
  return json(wh::cents_text(value));
}

}  // namespace

// Consumes the text from the front, one character per turn, and gives up at the first that is
// neither an ASCII letter or digit nor in the table, such as a dash or an inner space. "straße1"
// becomes "STRASSE1", one character longer. Empty input gives an empty string, not nullopt, so the
// caller has to check the length.
std::optional<std::string> discount_code_text(std::string_view code) {
  std::string out;
  while (!code.empty()) {
    const char c = code.front();
    if ((c >= 'A' && c <= 'Z') || is_ascii_digit(c)) {
      out.push_back(c);
      code.remove_prefix(1);
      continue;
    }
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
      code.remove_prefix(1);
      continue;
    }
    const AsciiUpper* mapped = nullptr;
    for (const auto& m : kAsciiUppers)
      if (code.starts_with(m.utf8)) mapped = &m;
    if (!mapped) return std::nullopt;
    out.append(mapped->upper);
    // Removes all the bytes of the matched character; dropping just one would leave the next turn
    // in the middle of it.
    code.remove_prefix(mapped->utf8.size());
  }
  return out;
}

Result<json> discount_code_create_data(std::string_view code, std::string_view kind, double value,
                                       const std::optional<std::string>& valid_to,
                                       const std::optional<std::string>& created_by) {
  auto text = discount_code_text(wh::trimmed(code));
  // The length is that of the converted text, where a byte equals a character because it is all
  // ASCII. "aß" becomes "ASS" and so reaches the minimum of 3.
  if (!text || text->size() < kCodeMin || text->size() > kCodeMax) return fail(std::string(wh_text::kDiscountCode));
  std::string type = wh::trimmed(kind);
  if (type != "percent" && type != "amount") return fail(std::string(wh_text::kDiscountKind));
  auto amount = discount_value(type, value);
  if (!amount) return amount;
  // A blank end date counts as not given, so the shape test applies just to text that remains.
  auto until = wh::left_out(valid_to);
  if (until && !is_iso_date_shape(*until)) return fail(std::string(wh_text::kDiscountValidTo));
  auto by = wh::left_out(created_by);
  if (by && !wh::length_within(*by, 0, kCreatedByMax)) return fail(wh_text::at_most_characters("createdBy", kCreatedByMax));
  auto id = new_uuid_text();
  if (!id) return std::unexpected(id.error());
  // `value` is a JSON integer for a percent but text for an amount, so a reader has to look at
  // `type` first.
  json data = {{"code", std::move(*text)}, {"codeId", *id}, {"type", std::move(type)}, {"value", std::move(*amount)}};
  wh::put_given(data, "validTo", until);
  wh::put_given(data, "createdBy", by);
  return data;
}

Result<json> discount_code_revoke_data(std::string_view code_id, const std::optional<std::string>& reason) {
  auto id = wh::id_as_given("codeId", code_id);
  if (!id) return std::unexpected(id.error());
  auto why = wh::left_out(reason);
  // A blank reason was already dropped above, so only the upper limit of 300 can fail here.
  if (why && !wh::length_within(*why, 0, kReasonMax)) return fail(wh_text::at_most_characters("reason", kReasonMax));
  json data = {{"codeId", *id}};
  wh::put_given(data, "reason", why);
  return data;
}

// The builder borrows these strings as views and copies what it needs into the JSON, so the
// parameters need to live just for this call.
Result<CommandReceipt> wh_discount_code_create(AppState& state, std::string code, std::string kind, double value,
                                               std::optional<std::string> valid_to,
                                               std::optional<std::string> created_by) {
  return wh::publish_warehouse(state, Topic::WarehouseDiscountCodeCreate,
                               discount_code_create_data(code, kind, value, valid_to, created_by));
}

Result<CommandReceipt> wh_discount_code_revoke(AppState& state, std::string code_id, std::optional<std::string> reason) {
  return wh::publish_warehouse(state, Topic::WarehouseDiscountCodeRevoke, discount_code_revoke_data(code_id, reason));
}

}  // namespace brovask
