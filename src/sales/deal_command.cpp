/*
 * Reads a deal from JSON, checks it and publishes it as one fact. The record readers only bring
 * the fields into the input structs; create_deal then applies the rules on their content. Its
 * checks run in a fixed order and the first failure is the answer, so nothing is published until
 * the last amount has passed. Texts are trimmed on the way out, while amounts are passed on
 * unchanged.
 */
#include "sales/deal_command.h"


#include "auth/account_commands.h"
#include "base/record_read.h"
#include "sales/sales_input.h"

namespace brovask {

// Here name and address only have to be present; create_deal refuses them when they are blank
// after trimming.
Result<DealClientInput> read_record(const nlohmann::json& value, std::type_identity<DealClientInput>) {
  DealClientInput out;
  FieldReader r(value, "DealClientInput");
  r.required("name", out.name)
      .required("address", out.address)
      .optional("block", out.block)
      .optional("entrance", out.entrance)
      .optional("floor", out.floor)
      .optional("apartment", out.apartment)
      .optional("gsm", out.gsm);
  return r.finish(std::move(out));
}

// The keys are the same ones deal_lines_data writes, so a renamed or added field has to be changed
// in both places.
Result<DealLineInput> read_record(const nlohmann::json& value, std::type_identity<DealLineInput>) {
  DealLineInput out;
  FieldReader r(value, "DealLineInput");
  r.required("productId", out.productId)
      .required("qty", out.qty)
      .required("unitPrice", out.unitPrice)
      .required("discount", out.discount)
      .required("lineTotal", out.lineTotal)
      .optional("description", out.description)
      .optional("fabric", out.fabric)
      .optional("woodColor", out.woodColor);
  return r.finish(std::move(out));
}

// The type_identity argument carries no data. It selects the overload by the record wanted, since
// functions cannot be overloaded on their return type alone.
Result<CreateDealInput> read_record(const nlohmann::json& value, std::type_identity<CreateDealInput>) {
  CreateDealInput out;
  FieldReader r(value, "CreateDealInput");
  r.required("dealId", out.dealId)
      .required("orderId", out.orderId)
      .required("customerEmail", out.customerEmail)
      .required("client", out.client)
      .required("lines", out.lines)
      .required("deposit", out.deposit)
      .required("subtotal", out.subtotal)
      .required("discountTotal", out.discountTotal)
      .required("total", out.total);
  return r.finish(std::move(out));
}

nlohmann::json deal_lines_data(const std::vector<DealLineInput>& lines) {
  // Starts as an array, because a default-constructed json is null and an empty input would then
  // give null instead of [].
  nlohmann::json out = nlohmann::json::array();
  for (const DealLineInput& line : lines) {
    nlohmann::json item = {
        {"productId", line.productId},
        {"qty", line.qty},
        {"unitPrice", line.unitPrice},
        {"discount", line.discount},
        {"lineTotal", line.lineTotal},
    };
    // Absent and blank texts leave their key out, with no null written: a line whose description
    // is two spaces and that has no fabric or woodColor ends up with just the five keys above.
    put_optional_text(item, "description", line.description);
    put_optional_text(item, "fabric", line.fabric);
    put_optional_text(item, "woodColor", line.woodColor);
    out.push_back(std::move(item));
  }
  return out;
}

Result<CommandReceipt> create_deal(AppState& state, CreateDealInput input) {
  if (auto allowed = require_orders_permission(state, "create"); !allowed) return std::unexpected(allowed.error());
  // The trimmed id is what gets published further down; the text in input.dealId may still carry
  // spaces around it.
  const auto deal_id = trimmed_uuid(input.dealId);
  if (!deal_id) return fail("dealId is not a valid UUID");
  const auto order_id = trimmed_uuid(input.orderId);
  if (!order_id) return fail("orderId is not a valid UUID");
  const std::string email = trimmed_text(input.customerEmail);
  if (!validate_email(email)) return fail("customerEmail is not a valid email");
  const std::string name = trimmed_text(input.client.name);
  const std::string address = trimmed_text(input.client.address);
  // Tested after trimming, so an address of spaces alone counts as missing.
  if (name.empty() || address.empty()) return fail("client name and address are required");
  if (input.lines.empty()) return fail("a deal needs at least one line");

  // The totals first, then each line's amounts, in input order.
  for (const std::string* money : {&input.deposit, &input.subtotal, &input.discountTotal, &input.total})
    if (!is_money_string(*money)) return fail(money_string_refusal(*money));
  // Amounts are matched whole and untrimmed: "5.12" passes, while "5.125" and " 5.12" are refused.
  // The refusal quotes the amount but not its line, and the first bad one ends the call.
  for (const DealLineInput& line : input.lines)
    for (const std::string* money : {&line.unitPrice, &line.discount, &line.lineTotal})
      if (!is_money_string(*money)) return fail(money_string_refusal(*money));

  // Built ahead of the data object because the optional keys can only be added once the object
  // exists.
  nlohmann::json client = {{"name", name}, {"address", address}};
  put_optional_text(client, "block", input.client.block);
  put_optional_text(client, "entrance", input.client.entrance);
  put_optional_text(client, "floor", input.client.floor);
  put_optional_text(client, "apartment", input.client.apartment);
  put_optional_text(client, "gsm", input.client.gsm);

  // Amounts stay strings, so no rounding through floating point can creep in. The client object is
  // moved in and must not be used after this.
  const nlohmann::json data = {
      {"client", std::move(client)},
      {"currency", "EUR"},
      {"customerEmail", email},
      {"dealId", *deal_id},
      {"deposit", input.deposit},
      {"discountTotal", input.discountTotal},
      {"lines", deal_lines_data(input.lines)},
      {"orderId", *order_id},
      {"subtotal", input.subtotal},
      {"total", input.total},
  };
  return bus_publish(state, Topic::OrdersDealCreated, data);
}

}  // namespace brovask
