/*
 * Builds and publishes reports on single products: damage, return, stale stock, the outcome of a
 * reoffer, and resale. The builders check their input first, then let a shared helper start the
 * payload with the product and a new identifier, and add the remaining fields last. The damage,
 * return and stale reports go through one common builder and differ in key names and topic. Since
 * the identifier is made inside the builder, sending the same report twice yields two identifiers.
 */
#include "warehouse/stock_report_commands.h"

#include <cmath>

#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/money.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

namespace {

constexpr std::size_t kReportTextMax = 300;
constexpr std::size_t kBuyerMax = 200;

// The checked product id and a new identifier under `id_key`.
Result<json> report_head(std::string product_id, const char* id_key) {
  // Called after the caller's checks, so refused input makes no identifier. The key varies with
  // the report: reportId, reofferId or saleId.
  auto id = new_uuid_text();
  if (!id) return std::unexpected(id.error());
  return json{{"productId", std::move(product_id)}, {id_key, std::move(*id)}};
}

// An optional text of at most `high` characters, left out when blank.
Result<std::optional<std::string>> short_note(std::string_view key, const std::optional<std::string>& value,
                                              std::size_t high) {
  // The result has two layers. An error means that the text is too long, while a success holding
  // an empty optional means that there was no text. With a limit of 300, a note of 300 characters
  // passes and one of 301 fails.
  auto text = wh::left_out(value);
  if (text && !wh::length_within(*text, 0, high)) return fail(wh_text::at_most_characters(key, high));
  return text;
}

// The damage, return and stale reports: a required text of 3-300
// characters and an optional text that the schema bounds.
Result<json> plain_report_data(std::string_view product_id, const char* text_key, std::string_view text,
                               const char* by_key, const std::optional<std::string>& by) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  auto checked = wh::text_of_length(text_key, text, 3, kReportTextMax);
  if (!checked) return std::unexpected(checked.error());
  // The product id is moved away here, so it must not be read after this call.
  auto data = report_head(std::move(*product), "reportId");
  if (!data) return data;
  (*data)[text_key] = std::move(*checked);
  // The name of the person is left out when blank and gets no length check here, unlike the note
  // and buyer texts of the other two reports.
  wh::put_given(*data, by_key, wh::left_out(by));
  return data;
}

}  // namespace

// The one report of the three whose text travels as "description"; the other two send a "reason".
Result<json> stock_damage_report_data(std::string_view product_id, std::string_view description,
                                      const std::optional<std::string>& reported_by) {
  return plain_report_data(product_id, "description", description, "reportedBy", reported_by);
}

// Names the person as "returnedBy", where the damage and stale reports use "reportedBy".
Result<json> stock_return_report_data(std::string_view product_id, std::string_view reason,
                                      const std::optional<std::string>& returned_by) {
  return plain_report_data(product_id, "reason", reason, "returnedBy", returned_by);
}

Result<json> stock_stale_report_data(std::string_view product_id, std::string_view reason,
                                     const std::optional<std::string>& reported_by) {
  return plain_report_data(product_id, "reason", reason, "reportedBy", reported_by);
}

Result<json> stock_reoffer_report_data(std::string_view product_id, std::string_view outcome,
                                       const std::optional<std::string>& note) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  // Trimmed before the comparison, which is exact and case-sensitive: " scrapped " passes and
  // "Scrapped" fails. The trimmed text is what gets sent.
  std::string result = wh::trimmed(outcome);
  if (result != "sellable" && result != "scrapped") return fail(std::string(wh_text::kReofferOutcome));
  // Checked before the head is built, so a note that is too long stops the report before an
  // identifier exists.
  auto remark = short_note("note", note, kReportTextMax);
  if (!remark) return std::unexpected(remark.error());
  auto data = report_head(std::move(*product), "reofferId");
  if (!data) return data;
  (*data)["outcome"] = std::move(result);
  wh::put_given(*data, "note", *remark);
  return data;
}

// Buyer and price are both optional, so a report with just the product is valid and carries the
// productId and the saleId.
Result<json> stock_resale_report_data(std::string_view product_id, const std::optional<std::string>& buyer,
                                      std::optional<double> price) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  auto who = short_note("buyer", buyer, kBuyerMax);
  if (!who) return std::unexpected(who.error());
  // An absent price passes, but a given one must be above zero, so 0 is refused here although the
  // price configuration accepts a transport value of 0. The finite test keeps infinity away from
  // the conversion to text.
  if (price && !(std::isfinite(*price) && *price > 0)) return fail(std::string(wh_text::kResalePrice));
  auto data = report_head(std::move(*product), "saleId");
  if (!data) return data;
  // The dereferenced value is itself an optional, and an empty one leaves the key out.
  wh::put_given(*data, "buyer", *who);
  // The schema takes the price as a money text only.
  if (price) (*data)["price"] = wh::cents_text(*price);
  return data;
}

// The builder runs before publish_warehouse is entered, and its error, if there is one, is handed
// over in the same Result as the data would be. The other handlers below work the same way.
Result<CommandReceipt> wh_stock_damage_report(AppState& state, std::string product_id, std::string description,
                                              std::optional<std::string> reported_by) {
  return wh::publish_warehouse(state, Topic::WarehouseStockDamageReport,
                               stock_damage_report_data(product_id, description, reported_by));
}

Result<CommandReceipt> wh_stock_return_report(AppState& state, std::string product_id, std::string reason,
                                              std::optional<std::string> returned_by) {
  return wh::publish_warehouse(state, Topic::WarehouseStockReturnReport,
                               stock_return_report_data(product_id, reason, returned_by));
}

Result<CommandReceipt> wh_stock_stale_report(AppState& state, std::string product_id, std::string reason,
                                             std::optional<std::string> reported_by) {
  return wh::publish_warehouse(state, Topic::WarehouseStockStaleReport,
                               stock_stale_report_data(product_id, reason, reported_by));
}

Result<CommandReceipt> wh_stock_reoffer_report(AppState& state, std::string product_id, std::string outcome,
                                               std::optional<std::string> note) {
  return wh::publish_warehouse(state, Topic::WarehouseStockReofferReport,
                               stock_reoffer_report_data(product_id, outcome, note));
}

// The price stays a number up to the builder, which turns it into text; converting it earlier
// would bypass the check for a positive, finite value.
Result<CommandReceipt> wh_stock_resale_report(AppState& state, std::string product_id, std::optional<std::string> buyer,
                                              std::optional<double> price) {
  return wh::publish_warehouse(state, Topic::WarehouseStockResaleReport,
                               stock_resale_report_data(product_id, buyer, price));
}

}  // namespace brovask
