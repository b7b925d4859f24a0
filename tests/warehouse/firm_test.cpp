// Firms and their price profiles as the page calls them: the first failing
// text, or the queued `data`.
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

// Held as a std::string so that + can join it to the command's name. The expected refusal built
// from it stops at "v2: ", so the schema's own detail after the colon is not spelled out here.
const std::string kSchema(test::kSchemaRefusal);

// Adds nothing to its base. It gives these tests their suite name, and through it they reach
// `outcome` and the outbox fixture `fx`.
class Firms : public test::ManagerRoad {};

// Builds the whole argument object by joining text: "Acme" and "acme" give
// {"input":{"name":"Acme","slug":"acme"}}. Callers pass blanks and over-long text through it
// unchanged, because trimming and length checks are what the cases examine.
std::string firm_input(const std::string& name, const std::string& slug) {
  return R"({"input":{)" + quoted("name", name) + "," + quoted("slug", slug) + "}}";
}

// A case is a label, a command, its arguments and the expected answer. The optional fifth text
// names the key whose value the command makes up, and the expected data then holds NEW in that
// place. Cases with two faults fix the order of the checks: a blank name is reported before a
// blank slug, and a bad firm id before a blank name. ACME passes the length check and is stopped
// later by the schema, so its answer has a different form.
TEST_F(Firms, AnswerTheFirstFailingCheckOrQueueTheirData) {
  // Each of these letters takes two bytes in UTF-8, so 200 of them are 400 bytes. Accepting this
  // name and refusing it with one more letter shows that the limit counts characters, not bytes.
  const std::string ж200 = repeat("Ж", 200);
  // Serves both as an argument and as part of the expected data. The data is dumped with its keys
  // in alphabetical order, so this pair comes after bgnPeg and doublingCount but before markupPct,
  // whatever order the arguments had.
  const std::string firm = quoted("firmId", kId);
  // Bounds are inclusive: a transportValue of 100000 passes and 100000.5 does not. Decimal
  // settings come back as floating point, so 100000 is expected as 100000.0, while doublingCount
  // stays an integer and 2.0 already fails at decoding. Null settings and a blank transportSource
  // are missing from the data instead of being sent as null. With vatPct 101 and doublingCount 9
  // together, the VAT text is the one expected.
  std::vector<RoadCase> cases = {
      {"name of 200 Cyrillic letters, both trimmed", "wh_firm_create", firm_input(" " + ж200 + " ", " acme-bg "),
       R"({"firmId":"NEW","name":")" + ж200 + R"(","slug":"acme-bg"})", "firmId"},
      {"name of 201", "wh_firm_create", firm_input(ж200 + "Ж", "acme"), "name must be 1-200 characters"},
      {"blank name before blank slug", "wh_firm_create", firm_input("  ", " "), "name must be 1-200 characters"},
      {"slug of 121", "wh_firm_create", firm_input("Acme", repeat("a", 121)), "slug must be 1-120 characters"},
      {"slug in capitals meets the schema", "wh_firm_create", firm_input("Acme", "ACME"),
       kSchema + "warehouse.firm.create v2: "},
      {"input as a two-element array, an extra key ignored elsewhere", "wh_firm_create",
       R"({"input":["Acme","acme"]})", R"({"firmId":"NEW","name":"Acme","slug":"acme"})", "firmId"},
      {"input with an extra key", "wh_firm_create", R"({"input":{"name":"Acme","slug":"acme","role":"x"}})",
       R"({"firmId":"NEW","name":"Acme","slug":"acme"})", "firmId"},
      {"input as a one-element array", "wh_firm_create", R"({"input":["Acme"]})",
       "invalid args `input` for command `wh_firm_create`: invalid length 1, expected struct FirmCreateInput with 2 "
       "elements"},
      {"input without a slug", "wh_firm_create", R"({"input":{"name":"Acme"}})",
       "invalid args `input` for command `wh_firm_create`: missing field `slug`"},
      {"update: bad id before blank name", "wh_firm_update", R"({"firmId":"x","name":" "})", "firmId is not a valid UUID"},
      {"update: 150 Cyrillic letters, id case kept", "wh_firm_update",
       "{" + quoted("firmId", " " + kUpper) + "," + quoted("name", " " + repeat("Б", 150) + " ") + "}",
       R"({"firmId":")" + kUpper + R"(","name":")" + repeat("Б", 150) + R"("})"},
      {"update: blank name", "wh_firm_update", "{" + firm + R"(,"name":""})", "name must be 1-200 characters"},
      // Price profiles: every setting within its bounds, nothing null.
      {"profile: firm alone", "wh_firm_price_profile_set", "{" + firm + "}", "{" + firm + "}"},
      {"profile: nulls are not given", "wh_firm_price_profile_set",
       "{" + firm + R"(,"transportSource":null,"transportValue":null,"doublingCount":null,"bgnPeg":null})", "{" + firm + "}"},
      {"profile: perRow with blanks", "wh_firm_price_profile_set", "{" + firm + R"(,"transportSource":" perRow "})",
       "{" + firm + R"(,"transportSource":"perRow"})"},
      {"profile: PerRow", "wh_firm_price_profile_set", "{" + firm + R"(,"transportSource":"PerRow"})",
       "transportSource must be perRow, flat or percent"},
      {"profile: a blank source is left out", "wh_firm_price_profile_set", "{" + firm + R"(,"transportSource":"  "})",
       "{" + firm + "}"},
      {"profile: transportValue 100000 as a number", "wh_firm_price_profile_set",
       "{" + firm + R"(,"transportValue":100000})", "{" + firm + R"(,"transportValue":100000.0})"},
      {"profile: transportValue 100000.5", "wh_firm_price_profile_set", "{" + firm + R"(,"transportValue":100000.5})",
       "transportValue must be 0-100000"},
      {"profile: transportValue -1", "wh_firm_price_profile_set", "{" + firm + R"(,"transportValue":-1})",
       "transportValue must be 0-100000"},
      {"profile: markupPct 1000", "wh_firm_price_profile_set", "{" + firm + R"(,"markupPct":1000})",
       "{" + firm + R"(,"markupPct":1000.0})"},
      {"profile: markupPct 1000.01", "wh_firm_price_profile_set", "{" + firm + R"(,"markupPct":1000.01})",
       "markupPct must be 0-1000"},
      {"profile: vatPct 100.5", "wh_firm_price_profile_set", "{" + firm + R"(,"vatPct":100.5})", "vatPct must be 0-100"},
      {"profile: promoPct 101", "wh_firm_price_profile_set", "{" + firm + R"(,"promoPct":101})", "promoPct must be 0-100"},
      {"profile: doublingCount 4 and bgnPeg false", "wh_firm_price_profile_set",
       "{" + firm + R"(,"doublingCount":4,"bgnPeg":false})", R"({"bgnPeg":false,"doublingCount":4,)" + firm + "}"},
      {"profile: doublingCount 0", "wh_firm_price_profile_set", "{" + firm + R"(,"doublingCount":0})",
       R"({"doublingCount":0,)" + firm + "}"},
      {"profile: doublingCount 5", "wh_firm_price_profile_set", "{" + firm + R"(,"doublingCount":5})",
       "doublingCount must be 0-4"},
      {"profile: doublingCount -1", "wh_firm_price_profile_set", "{" + firm + R"(,"doublingCount":-1})",
       "doublingCount must be 0-4"},
      {"profile: doublingCount 2.0", "wh_firm_price_profile_set", "{" + firm + R"(,"doublingCount":2.0})",
       "invalid args `doublingCount` for command `wh_firm_price_profile_set`: invalid type: floating point `2.0`, "
       "expected i64"},
      {"profile: bad VAT before bad doubling", "wh_firm_price_profile_set", "{" + firm + R"(,"vatPct":101,"doublingCount":9})",
       "vatPct must be 0-100"},
      {"profile: bad source before bad markup", "wh_firm_price_profile_set",
       "{" + firm + R"(,"transportSource":"per-row","markupPct":-1})", "transportSource must be perRow, flat or percent"},
      {"profile: bad firm", "wh_firm_price_profile_set", R"({"firmId":"","vatPct":20})", "firmId is not a valid UUID"},
      {"profile: every setting", "wh_firm_price_profile_set",
       "{" + firm +
           R"(,"transportSource":"flat","transportValue":12.5,"markupPct":30,"vatPct":20,"promoPct":5,"doublingCount":1,"bgnPeg":true})",
       R"({"bgnPeg":true,"doublingCount":1,)" + firm +
           R"(,"markupPct":30.0,"promoPct":5.0,"transportSource":"flat","transportValue":12.5,"vatPct":20.0})"},
  };
  expect_outcomes(cases);
}

// Both calls send the same name and slug, so the identifier is what must tell the two queued rows
// apart.
TEST_F(Firms, EachCreatedFirmGetsANewIdentifier) {
  // Data begins with a brace and a refusal is plain text, so the first character is enough to tell
  // them apart. ASSERT ends the test here, before any rows are compared.
  ASSERT_EQ(outcome("wh_firm_create", firm_input("Acme", "acme"), "firmId").front(), '{');
  ASSERT_EQ(outcome("wh_firm_create", firm_input("Acme", "acme"), "firmId").front(), '{');
  auto rows = fx.rows();
  // Guards the two index accesses below, which would read past the end if a call had queued
  // nothing.
  ASSERT_EQ(rows.size(), 2u);
  // A missing firmId would read as null on both sides and compare equal, so this also fails when
  // neither row carries an identifier.
  EXPECT_NE(json::parse(rows[0].payload)["data"]["firmId"], json::parse(rows[1].payload)["data"]["firmId"]);
}

}  // namespace
}  // namespace brovask
