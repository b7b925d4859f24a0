#include "warehouse/price_commands.h"

#include <cmath>

#include "envelope/envelope.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

namespace {

constexpr std::size_t kGroupMaxBytes = 8;
constexpr double kPriceEurMax = 100000;

bool non_negative(double value) { return std::isfinite(value) && value >= 0; }

}  // namespace

Result<json> price_set_data(std::string_view product_id, double price, std::string_view currency) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  if (!non_negative(price)) return fail(std::string(wh_text::kPriceNegative));
  if (!is_currency_code(currency)) return fail(std::string(wh_text::kCurrency));
  return json{{"productId", *product}, {"price", price}, {"currency", currency}};
}

Result<json> our_price_set_data(std::string_view row_id, double our_price) {
  auto row = wh::id_as_given("rowId", row_id);
  if (!row) return std::unexpected(row.error());
  if (!non_negative(our_price)) return fail(std::string(wh_text::kOurPriceNegative));
  return json{{"rowId", *row}, {"ourPrice", our_price}};
}

Result<json> price_row_promo_set_data(std::string_view row_id, bool promo) {
  auto row = wh::id_as_given("rowId", row_id);
  if (!row) return std::unexpected(row.error());
  return json{{"rowId", *row}, {"promo", promo}};
}

Result<json> price_row_surcharge_set_data(std::string_view row_id, std::optional<double> surcharge_pct) {
  auto row = wh::id_as_given("rowId", row_id);
  if (!row) return std::unexpected(row.error());
  return json{{"rowId", *row}, {"surchargePct", surcharge_pct ? json(*surcharge_pct) : json(nullptr)}};
}

Result<json> producer_fabric_price_set_data(std::string_view firm_id, std::string_view fabric_id,
                                            std::string_view group, std::optional<double> price_eur) {
  auto firm = wh::id_as_given("firmId", firm_id);
  if (!firm) return std::unexpected(firm.error());
  auto fabric = wh::id_as_given("fabricId", fabric_id);
  if (!fabric) return std::unexpected(fabric.error());
  std::string price_group = wh::trimmed(group);
  if (price_group.size() > kGroupMaxBytes) return fail(std::string(wh_text::kFabricPriceGroup));
  if (price_eur && !(std::isfinite(*price_eur) && *price_eur >= 0 && *price_eur <= kPriceEurMax))
    return fail(std::string(wh_text::kFabricPriceEur));
  json data = {{"firmId", *firm}, {"fabricId", *fabric}};
  data["group"] = price_group.empty() ? json(nullptr) : json(std::move(price_group));
  if (price_eur) data["priceEur"] = two_decimal_text(*price_eur);
  return data;
}

Result<CommandReceipt> wh_price_set(AppState& state, std::string product_id, double price, std::string currency) {
  return wh::publish_warehouse(state, Topic::WarehousePriceSet, price_set_data(product_id, price, currency));
}

Result<CommandReceipt> wh_our_price_set(AppState& state, std::string row_id, double our_price) {
  return wh::publish_warehouse(state, Topic::WarehouseOurPriceSet, our_price_set_data(row_id, our_price));
}

Result<CommandReceipt> wh_price_row_promo_set(AppState& state, std::string row_id, bool promo) {
  return wh::publish_warehouse(state, Topic::WarehousePriceRowPromoSet, price_row_promo_set_data(row_id, promo));
}

Result<CommandReceipt> wh_price_row_surcharge_set(AppState& state, std::string row_id,
                                                  std::optional<double> surcharge_pct) {
  return wh::publish_warehouse(state, Topic::WarehousePriceRowSurchargeSet,
                               price_row_surcharge_set_data(row_id, surcharge_pct));
}

Result<CommandReceipt> wh_producer_fabric_price_set(AppState& state, std::string firm_id, std::string fabric_id,
                                                    std::string group, std::optional<double> price_eur) {
  return wh::publish_warehouse(state, Topic::WarehouseProducerFabricPriceSet,
                               producer_fabric_price_set_data(firm_id, fabric_id, group, price_eur));
}

}  // namespace brovask
