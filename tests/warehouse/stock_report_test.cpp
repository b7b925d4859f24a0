// The stock reports as the page calls them: the first failing text, or the
// queued `data` with its new report identifier.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "road_cases.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::kId;
using test::kUpper;
using test::quoted;
using test::repeat;
using test::RoadCase;

class StockReports : public test::ManagerRoad {};

// One piece of the arguments, without braces. A row can pass an id of its own, such as kUpper
// between blanks, to see it trimmed with its case kept.
std::string pid(const std::string& id = kId) { return quoted("productId", id); }

// Rows with two faults fix the order of the checks: productId before the description, the outcome
// before the note, the buyer before the price. The required texts are measured after trimming, so
// two letters among blanks are too short, while a blank returnedBy or note is simply left out of
// the data.
TEST_F(StockReports, AnswerTheFirstFailingCheckOrQueueTheirData) {
  // Ж takes two bytes in UTF-8: 300 of them are 600 bytes and still pass, so the limits of 3 and
  // 300 count characters.
  const std::string ж3 = repeat("Ж", 3), ж300 = repeat("Ж", 300);
  // Expected data can put this piece at the front or in the middle, since expect_outcome sorts the
  // keys before it compares.
  const std::string product = R"("productId":")" + kId + R"(")";
  // A std::string so that the rows can append the topic and version with `+`; the ": " at the end
  // of such a row makes the comparison stop there.
  const std::string schema = std::string(test::kSchemaRefusal);
  // The last column names the key of the new identifier: reportId, reofferId or saleId; refusals
  // need none. The price is tested before rounding: 0.004 is above 0, passes and is sent as 0.00.
  // The double nearest to 0.005 lies just above it and becomes 0.01. The command sets no upper
  // limit; the schema takes 9999999999.99 and refuses 1e10. A 32-digit productId and a reportedBy
  // of 201 characters likewise pass the command's checks and stop at the schema.
  std::vector<RoadCase> cases = {
      // Damage, return and stale: the required text, 3-300 characters.
      {"description of 2 letters", "wh_stock_damage_report", "{" + pid() + R"(,"description":" ЖЖ "})",
       "description must be 3-300 characters"},
      {"description of 3 letters, blanks around", "wh_stock_damage_report",
       "{" + pid() + "," + quoted("description", "  " + ж3 + " ") + "}",
       R"({"description":")" + ж3 + R"(",)" + product + R"(,"reportId":"NEW"})", "reportId"},
      {"description of 300 letters", "wh_stock_damage_report", "{" + pid() + "," + quoted("description", ж300) + "}",
       R"({"description":")" + ж300 + R"(",)" + product + R"(,"reportId":"NEW"})", "reportId"},
      {"description of 301 letters", "wh_stock_damage_report",
       "{" + pid() + "," + quoted("description", ж300 + "Ж") + "}", "description must be 3-300 characters"},
      {"bad id before an empty description", "wh_stock_damage_report", R"({"productId":"x","description":""})",
       "productId is not a valid UUID"},
      {"id trimmed, upper case kept; reportedBy trimmed", "wh_stock_damage_report",
       "{" + pid(" " + kUpper + " ") + R"(,"description":"scratched","reportedBy":" Ana "})",
       R"({"description":"scratched","productId":")" + kUpper + R"(","reportId":"NEW","reportedBy":"Ana"})", "reportId"},
      {"reportedBy of 201 characters meets the schema", "wh_stock_damage_report",
       "{" + pid() + R"(,"description":"scratched",)" + quoted("reportedBy", repeat("a", 201)) + "}",
       schema + "warehouse.stock.damage.report v1: "},
      {"a blank returnedBy is left out", "wh_stock_return_report", "{" + pid() + R"(,"reason":"wrong colour","returnedBy":"   "})",
       R"({)" + product + R"(,"reason":"wrong colour","reportId":"NEW"})", "reportId"},
      {"return reason of 2 letters", "wh_stock_return_report", "{" + pid() + R"(,"reason":"no"})",
       "reason must be 3-300 characters"},
      {"stale without reportedBy", "wh_stock_stale_report", "{" + pid() + R"(,"reason":"two years on the shelf"})",
       R"({)" + product + R"(,"reason":"two years on the shelf","reportId":"NEW"})", "reportId"},
      {"stale reason blank", "wh_stock_stale_report", "{" + pid() + R"(,"reason":"   "})",
       "reason must be 3-300 characters"},
      {"a number for the reason", "wh_stock_stale_report", "{" + pid() + R"(,"reason":5})",
       "invalid args `reason` for command `wh_stock_stale_report`: invalid type: integer `5`, expected a string"},
      // Re-offer: the outcome, exactly, then the note.
      {"outcome Sellable", "wh_stock_reoffer_report", "{" + pid() + R"(,"outcome":"Sellable"})",
       "outcome must be 'sellable' or 'scrapped'"},
      {"outcome scrapped with blanks", "wh_stock_reoffer_report", "{" + pid() + R"(,"outcome":" scrapped ","note":"  "})",
       R"({"outcome":"scrapped",)" + product + R"(,"reofferId":"NEW"})", "reofferId"},
      {"bad outcome before a 301-character note", "wh_stock_reoffer_report",
       "{" + pid() + R"(,"outcome":"sold",)" + quoted("note", repeat("n", 301)) + "}",
       "outcome must be 'sellable' or 'scrapped'"},
      {"note of 301 characters", "wh_stock_reoffer_report",
       "{" + pid() + R"(,"outcome":"sellable",)" + quoted("note", repeat("Ж", 301)) + "}",
       "note must be at most 300 characters"},
      {"note of 300 characters", "wh_stock_reoffer_report",
       "{" + pid() + R"(,"outcome":"sellable",)" + quoted("note", ж300) + "}",
       R"({"note":")" + ж300 + R"(","outcome":"sellable",)" + product + R"(,"reofferId":"NEW"})", "reofferId"},
      // Resale: the buyer, then the price above 0, unrounded; the price goes
      // out as the text of its whole cents.
      {"product alone", "wh_stock_resale_report", "{" + pid() + "}", "{" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"price 0", "wh_stock_resale_report", "{" + pid() + R"(,"price":0})", "price must be a positive number"},
      {"price -10", "wh_stock_resale_report", "{" + pid() + R"(,"price":-10})", "price must be a positive number"},
      {"price 0.004 passes and is sent as 0.00", "wh_stock_resale_report", "{" + pid() + R"(,"price":0.004})",
       R"({"price":"0.00",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"price 0.005", "wh_stock_resale_report", "{" + pid() + R"(,"price":0.005})",
       R"({"price":"0.01",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"price 19.999 and a buyer", "wh_stock_resale_report", "{" + pid() + R"(,"buyer":" Мебели ООД ","price":19.999})",
       R"({"buyer":"Мебели ООД","price":"20.00",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"price 7", "wh_stock_resale_report", "{" + pid() + R"(,"price":7,"buyer":null})",
       R"({"price":"7.00",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"price 9999999999.99", "wh_stock_resale_report", "{" + pid() + R"(,"price":9999999999.99})",
       R"({"price":"9999999999.99",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"price 1e10 meets the schema", "wh_stock_resale_report", "{" + pid() + R"(,"price":1e10})",
       schema + "warehouse.stock.resale.report v1: "},
      {"price 1e300 meets the schema", "wh_stock_resale_report", "{" + pid() + R"(,"price":1e300})",
       schema + "warehouse.stock.resale.report v1: "},
      {"price as text", "wh_stock_resale_report", "{" + pid() + R"(,"price":"12"})",
       "invalid args `price` for command `wh_stock_resale_report`: invalid type: string \"12\", expected f64"},
      {"buyer of 201 before price 0", "wh_stock_resale_report",
       "{" + pid() + "," + quoted("buyer", repeat("Ж", 201)) + R"(,"price":0})", "buyer must be at most 200 characters"},
      {"buyer of 200", "wh_stock_resale_report", "{" + pid() + "," + quoted("buyer", repeat("Ж", 200)) + "}",
       R"({"buyer":")" + repeat("Ж", 200) + R"(",)" + product + R"(,"saleId":"NEW"})", "saleId"},
      {"a 32-digit product id meets the schema", "wh_stock_resale_report",
       R"({"productId":"0b0d6a4e8a394c439f3e2d1c5b6a7e81"})", schema + "warehouse.stock.resale.report v1: "},
  };
  // Accepted rows stay in the outbox while the table runs; a case is judged only by the change it
  // makes itself, so cases can be added or moved without touching the others.
  expect_outcomes(cases);
}

// The table above sees each new identifier as NEW and could not tell if two reports shared one;
// here the stored identifiers themselves are compared.
TEST_F(StockReports, EachReportGetsItsOwnIdentifier) {
  const std::string args = "{" + pid() + R"(,"description":"scratched"})";
  // Data starts with a brace and a refusal's text does not, so a refused call stops the test here
  // and not later at the missing row.
  ASSERT_EQ(outcome("wh_stock_damage_report", args).front(), '{');
  ASSERT_EQ(outcome("wh_stock_damage_report", args).front(), '{');
  auto rows = fx.rows();
  // This has to stop the test on failure, since both rows are read by index next.
  ASSERT_EQ(rows.size(), 2u);
  // The arguments are the same, so the identifiers differ only if the command draws one for each
  // call. The order in which the rows are listed does not matter.
  EXPECT_NE(json::parse(rows[0].payload)["data"]["reportId"], json::parse(rows[1].payload)["data"]["reportId"]);
}

}  // namespace
}  // namespace brovask
