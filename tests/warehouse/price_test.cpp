// Prices and the price configuration as the page calls them: the first
// failing text, or the queued `data`.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "road_cases.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using test::kId;
using test::kUpper;
using test::quoted;
using test::RoadCase;

// Differs from kId, so a command that mixed up the firm and the fabric would fail the comparison.
const std::string kFabric = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// A std::string because a string_view cannot be joined to a literal with `+`. The rows append the
// topic, the version and ": ", the ending by which expect_outcome knows to compare only the
// beginning.
const std::string kSchema(test::kSchemaRefusal);

class Prices : public test::ManagerRoad {};

// Arguments for wh_producer_fabric_price_set. The group is sent as JSON text, whereas `price` is
// pasted in raw, so a row can send 12, -0.0 or null; an empty `price` leaves the key out.
// fabric_price("II", "null") thus ends in "group":"II","priceEur":null}.
std::string fabric_price(const std::string& group, const std::string& price = "") {
  return "{" + quoted("firmId", kId) + "," + quoted("fabricId", kFabric) + "," + quoted("group", group) +
         (price.empty() ? "" : R"(,"priceEur":)" + price) + "}";
}

// The expected data for fabric_price, with the quoting the other way round: `group` is raw JSON,
// so that it can be null, and `price` becomes a text. The arguments " III " and 12 are answered by
// a quoted III and a quoted 12.00.
std::string fabric_data(const std::string& group, const std::string& price = "") {
  return R"({"fabricId":")" + kFabric + R"(","firmId":")" + kId + R"(","group":)" + group +
         (price.empty() ? "" : R"(,"priceEur":")" + price + R"(")") + "}";
}

// A row whose label puts one fault before another sends both at once, so the text that comes back
// shows which check runs first: productId before price, firmId before fabricId, group before
// priceEur. With only one fault left in it, such a row would no longer prove the order.
TEST_F(Prices, AnswerTheFirstFailingCheckOrQueueTheirData) {
  const std::string product = quoted("productId", kId);
  const std::string row = quoted("rowId", kId);
  // Texts that begin with "invalid args" come from decoding; the schema refuses last, on data
  // already built. Whole numbers come back as 0.0 or 100.0 because they are decoded as f64. The
  // group's limit counts bytes: ⅦⅦⅦ is three characters of 3 bytes each, 9 in all, and fails the
  // command's check, while the 8 bytes of VIIIIIII pass it and are left to the schema. -0.0 is not
  // below 0, so it passes the range check and only its text is refused.
  std::vector<RoadCase> cases = {
      {"price 0 in EUR", "wh_price_set", "{" + product + R"(,"price":0,"currency":"EUR"})",
       R"({"currency":"EUR","price":0.0,)" + product + "}"},
      {"price 12.5, id trimmed, case kept", "wh_price_set",
       "{" + quoted("productId", " " + kUpper + " ") + R"(,"price":12.5,"currency":"BGN"})",
       R"({"currency":"BGN","price":12.5,"productId":")" + kUpper + R"("})"},
      {"price -0.01", "wh_price_set", "{" + product + R"(,"price":-0.01,"currency":"EUR"})",
       "price must be a non-negative number"},
      {"bad id before a bad price", "wh_price_set", R"({"productId":"x","price":-1,"currency":"EUR"})",
       "productId is not a valid UUID"},
      {"currency eur", "wh_price_set", "{" + product + R"(,"price":1,"currency":"eur"})",
       "currency must be a 3-letter uppercase ISO code"},
      {"currency with a blank", "wh_price_set", "{" + product + R"(,"price":1,"currency":" EUR"})",
       "currency must be a 3-letter uppercase ISO code"},
      {"currency EURO", "wh_price_set", "{" + product + R"(,"price":1,"currency":"EURO"})",
       "currency must be a 3-letter uppercase ISO code"},
      {"currency with a Cyrillic Е", "wh_price_set", "{" + product + R"(,"price":1,"currency":"ЕUR"})",
       "currency must be a 3-letter uppercase ISO code"},
      {"price as text", "wh_price_set", "{" + product + R"(,"price":"1","currency":"EUR"})",
       "invalid args `price` for command `wh_price_set`: invalid type: string \"1\", expected f64"},
      {"our price 0", "wh_our_price_set", "{" + row + R"(,"ourPrice":0})", R"({"ourPrice":0.0,)" + row + "}"},
      {"our price negative", "wh_our_price_set", "{" + row + R"(,"ourPrice":-3})", "ourPrice must be a non-negative number"},
      {"a blank rowId", "wh_our_price_set", R"({"rowId":"  ","ourPrice":1})", "rowId is not a valid UUID"},
      {"promo false is sent", "wh_price_row_promo_set", "{" + row + R"(,"promo":false})", R"({"promo":false,)" + row + "}"},
      {"promo null", "wh_price_row_promo_set", "{" + row + R"(,"promo":null})",
       "invalid args `promo` for command `wh_price_row_promo_set`: invalid type: null, expected a boolean"},
      {"surcharge absent is null", "wh_price_row_surcharge_set", "{" + row + "}", "{" + row + R"(,"surchargePct":null})"},
      {"surcharge null is null", "wh_price_row_surcharge_set", "{" + row + R"(,"surchargePct":null})",
       "{" + row + R"(,"surchargePct":null})"},
      {"surcharge 100", "wh_price_row_surcharge_set", "{" + row + R"(,"surchargePct":100})",
       "{" + row + R"(,"surchargePct":100.0})"},
      {"surcharge 100.5 meets the schema", "wh_price_row_surcharge_set", "{" + row + R"(,"surchargePct":100.5})",
       kSchema + "warehouse.price.row.surcharge.set v1: "},
      {"surcharge -1 meets the schema", "wh_price_row_surcharge_set", "{" + row + R"(,"surchargePct":-1})",
       kSchema + "warehouse.price.row.surcharge.set v1: "},
      // Producer fabric prices: firm, fabric, group (bytes), price.
      {"group III with blanks", "wh_producer_fabric_price_set", fabric_price(" III ", "12"), fabric_data(R"("III")", "12.00")},
      {"a blank group is null", "wh_producer_fabric_price_set", fabric_price("  "), fabric_data("null")},
      {"an empty group is null", "wh_producer_fabric_price_set", fabric_price(""), fabric_data("null")},
      {"a group of 8 bytes meets the schema", "wh_producer_fabric_price_set", fabric_price("VIIIIIII"),
       kSchema + "warehouse.producer.fabric.price.set v1: "},
      {"a group of 9 bytes", "wh_producer_fabric_price_set", fabric_price("ⅦⅦⅦ"),
       "group must be a roman numeral (I\u2013VII) or empty"},
      {"bad group before a bad price", "wh_producer_fabric_price_set", fabric_price("VIIIIIIII", "-1"),
       "group must be a roman numeral (I\u2013VII) or empty"},
      {"bad firm before a bad fabric", "wh_producer_fabric_price_set", R"({"firmId":"x","fabricId":"y","group":""})",
       "firmId is not a valid UUID"},
      {"bad fabric", "wh_producer_fabric_price_set", "{" + quoted("firmId", kId) + R"(,"fabricId":"y","group":""})",
       "fabricId is not a valid UUID"},
      {"a null group", "wh_producer_fabric_price_set",
       "{" + quoted("firmId", kId) + "," + quoted("fabricId", kFabric) + R"(,"group":null})",
       "invalid args `group` for command `wh_producer_fabric_price_set`: invalid type: null, expected a string"},
      {"priceEur 100000", "wh_producer_fabric_price_set", fabric_price("I", "100000"), fabric_data(R"("I")", "100000.00")},
      {"priceEur 100000.01", "wh_producer_fabric_price_set", fabric_price("I", "100000.01"),
       "priceEur must be a number between 0 and 100000"},
      {"priceEur 0", "wh_producer_fabric_price_set", fabric_price("I", "0"), fabric_data(R"("I")", "0.00")},
      {"priceEur -0.0 passes and the schema refuses -0.00", "wh_producer_fabric_price_set", fabric_price("I", "-0.0"),
       kSchema + "warehouse.producer.fabric.price.set v1: "},
      {"priceEur 2.675 ties to even", "wh_producer_fabric_price_set", fabric_price("II", "2.675"),
       fabric_data(R"("II")", "2.67")},
      {"priceEur null is left out", "wh_producer_fabric_price_set", fabric_price("II", "null"), fabric_data(R"("II")")},
  };
  // The rows share one fixture and their queued commands pile up, which is why outcome() compares
  // the counts before and after each call and not against fixed numbers. A failed comparison is
  // reported and the next row still runs.
  expect_outcomes(cases);
}

// An argument that is absent, null or, for the mode, blank counts as not given. A call with
// nothing given is refused, so a blank mode alone gets the same answer as {}.
TEST_F(Prices, TheConfigurationSendsOnlyWhatWasGiven) {
  // transportValue leaves as text with two decimals, the percentages as numbers. A markupPct below
  // 0 and one above 100 have different texts, as -5 and 100.01 show. transportValue has no upper
  // limit of its own, even in percent mode, where 150 passes; 1e10 passes too and is refused by
  // the schema. 0.125 is exact in binary, so it is a real tie and goes to 0.12. The mode is
  // checked before markupPct, and markupPct before vatPct.
  std::vector<RoadCase> cases = {
      {"no argument", "wh_price_config_set", "{}", "price.config.set: send at least one field"},
      {"every argument null", "wh_price_config_set",
       R"({"transportMode":null,"transportValue":null,"markupPct":null,"vatPct":null,"promoPct":null})",
       "price.config.set: send at least one field"},
      {"a blank mode alone", "wh_price_config_set", R"({"transportMode":"  "})", "price.config.set: send at least one field"},
      {"mode percent with blanks", "wh_price_config_set", R"({"transportMode":" percent "})",
       R"({"transportMode":"percent"})"},
      {"mode Fixed", "wh_price_config_set", R"({"transportMode":"Fixed"})", "transportMode must be fixed or percent"},
      {"transportValue 25", "wh_price_config_set", R"({"transportValue":25})", R"({"transportValue":"25.00"})"},
      {"transportValue 0.125 ties to even", "wh_price_config_set", R"({"transportValue":0.125})",
       R"({"transportValue":"0.12"})"},
      {"transportValue 150 in percent mode", "wh_price_config_set", R"({"transportMode":"percent","transportValue":150})",
       R"({"transportMode":"percent","transportValue":"150.00"})"},
      {"transportValue -1", "wh_price_config_set", R"({"transportValue":-1})", "transportValue must be non-negative"},
      {"transportValue 1e10 meets the schema", "wh_price_config_set", R"({"transportValue":1e10})",
       kSchema + "warehouse.price.config.set v1: "},
      {"markupPct 100", "wh_price_config_set", R"({"markupPct":100})", R"({"markupPct":100.0})"},
      {"markupPct 100.01", "wh_price_config_set", R"({"markupPct":100.01})", "markupPct must be 0-100"},
      {"markupPct -5", "wh_price_config_set", R"({"markupPct":-5})", "markupPct must be non-negative"},
      {"vatPct 20 alone", "wh_price_config_set", R"({"vatPct":20})", R"({"vatPct":20.0})"},
      {"promoPct 101", "wh_price_config_set", R"({"promoPct":101,"vatPct":20})", "promoPct must be 0-100"},
      {"markupPct 150 before vatPct -1", "wh_price_config_set", R"({"markupPct":150,"vatPct":-1})",
       "markupPct must be 0-100"},
      {"bad mode before bad markup", "wh_price_config_set", R"({"transportMode":"flat","markupPct":-1})",
       "transportMode must be fixed or percent"},
      {"every setting", "wh_price_config_set",
       R"({"transportMode":"fixed","transportValue":7.5,"markupPct":12.5,"vatPct":20,"promoPct":0})",
       R"({"markupPct":12.5,"promoPct":0.0,"transportMode":"fixed","transportValue":"7.50","vatPct":20.0})"},
  };
  // One bad setting stops the whole call: with promoPct 101 the good vatPct 20 is not queued
  // either, which outcome() confirms by the unchanged row count.
  expect_outcomes(cases);
}

}  // namespace
}  // namespace brovask
