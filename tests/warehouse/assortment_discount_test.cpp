// Assortment, transfers and discount codes as the page calls them: the
// first failing text, or the queued `data`.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "road_cases.h"
#include "warehouse/discount_code_commands.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::kId;
using test::kUpper;
using test::quoted;
using test::repeat;
using test::RoadCase;

// Held as a std::string so that a case can append the command's schema name with +. An expected
// text that starts with it marks input that gets past the command's own checks and is refused only
// by the schema.
const std::string kSchema(test::kSchemaRefusal);

// Adds nothing to its base. The name groups the two fixture tests below into one gtest suite.
class AssortmentAndCodes : public test::ManagerRoad {};

// Cases with two faults fix the order of the checks. Assign looks at the id before the shop, while
// transfer looks at the shop, then the id, then the quantity, so a bad id with a blank shop gets a
// different answer from each. Where a new id is made, its value cannot be known beforehand: the
// expected text has NEW there and the last member of the case names the field.
TEST_F(AssortmentAndCodes, AssortmentAndTransfersAnswerOrQueue) {
  // A bare "productId":"..." member without braces or commas, so each text that uses it supplies
  // its own.
  const std::string product = quoted("productId", kId);
  // Ids and shops are trimmed, but an id keeps its upper case. An id in braces passes the
  // command's UUID check and stops at the schema. Quantity 2.0 fails as a type before its value is
  // looked at, whereas 0 and -5 fail the positive check. 9007199254740992 is 2^53, one more than
  // the largest integer that a double can hold without ambiguity; it is positive, so only the
  // schema refuses it.
  std::vector<RoadCase> cases = {
      {"assign: bad id before blank shop", "wh_assortment_assign", R"({"productId":"x","magazine":" "})",
       "productId is not a valid UUID"},
      {"assign: upper-case id kept, shop trimmed", "wh_assortment_assign",
       "{" + quoted("productId", " " + kUpper + " ") + R"(,"magazine":" shop-varna "})",
       R"({"magazine":"shop-varna","productId":")" + kUpper + R"("})"},
      {"assign: blank shop", "wh_assortment_assign", "{" + product + R"(,"magazine":"   "})", "magazine is required"},
      {"revoke", "wh_assortment_revoke", "{" + product + R"(,"magazine":"shop-1"})",
       R"({"magazine":"shop-1",)" + product + "}"},
      {"revoke: a braces id meets the schema", "wh_assortment_revoke",
       "{" + quoted("productId", "{" + kId + "}") + R"(,"magazine":"shop-1"})", kSchema + "warehouse.assortment.revoke v1: "},
      {"transfer: blank shop before bad id", "wh_transfer_request", R"({"magazine":"","productId":"x","qty":1})",
       "magazine is required"},
      {"transfer: bad id before bad qty", "wh_transfer_request", R"({"magazine":"shop-1","productId":"x","qty":0})",
       "productId is not a valid UUID"},
      {"transfer: qty 1", "wh_transfer_request", R"({"magazine":" shop-1 ",)" + product + R"(,"qty":1})",
       R"({"lines":[{)" + product + R"(,"qty":1}],"magazine":"shop-1","transferId":"NEW"})", "transferId"},
      {"transfer: qty 0", "wh_transfer_request", R"({"magazine":"shop-1",)" + product + R"(,"qty":0})",
       "qty must be a positive integer"},
      {"transfer: qty -5", "wh_transfer_request", R"({"magazine":"shop-1",)" + product + R"(,"qty":-5})",
       "qty must be a positive integer"},
      {"transfer: qty 2.0", "wh_transfer_request", R"({"magazine":"shop-1",)" + product + R"(,"qty":2.0})",
       "invalid args `qty` for command `wh_transfer_request`: invalid type: floating point `2.0`, expected i64"},
      {"transfer: qty 2^53 meets the schema", "wh_transfer_request",
       R"({"magazine":"shop-1",)" + product + R"(,"qty":9007199254740992})", kSchema + "warehouse.transfer.request v1: "},
      {"transfer: a braces id meets the schema", "wh_transfer_request",
       R"({"magazine":"shop-1",)" + quoted("productId", "{" + kId + "}") + R"(,"qty":1})",
       kSchema + "warehouse.transfer.request v1: "},
  };
  expect_outcomes(cases);
}

// value is raw JSON text, so a case chooses both type and spelling: 15.0, 1e300, or "5" with its
// quotes for a string. A double parameter could not tell 15.0 from 15. extra must begin with its
// own comma.
std::string code_args(const std::string& code, const std::string& kind, const std::string& value,
                      const std::string& extra = "") {
  // For " vip10 ", "percent" and "10" this gives {"code":" vip10 ","kind":"percent","value":10}.
  return "{" + quoted("code", code) + "," + quoted("kind", kind) + R"(,"value":)" + value + extra + "}";
}

// extra goes between codeId and type because the members of the queued data are in byte order, and
// createdBy belongs there. validTo sorts after type, so the case that sends one writes out its
// whole text.
std::string code_data(const std::string& code, const std::string& type, const std::string& value,
                      const std::string& extra = "") {
  // The argument kind is queued under the key type. value is raw JSON here too, as a percent is
  // queued as a number, 10, and an amount as text, "0.13".
  return R"({"code":")" + code + R"(","codeId":"NEW")" + extra + R"(,"type":")" + type + R"(","value":)" + value + "}";
}

// A code of "A" with kind "x" and value 0 answers for the code, so the checks run code, kind,
// value. The text limits count characters and not bytes: 200 times Ж is 400 bytes in UTF-8 and
// still fits createdBy. A validTo is checked for shape alone, so 2025-13-45 passes while 2025-1-31
// does not. Optional texts that are blank are left out of the data, not sent empty.
TEST_F(AssortmentAndCodes, DiscountCodesAnswerOrQueue) {
  // ß becomes SS, so 38 letters and ß make 38 + 2 = 40 and pass. With one more S the input has 40
  // characters but maps to 41 and fails, which shows that the length is taken after the mapping.
  const std::string s38 = repeat("S", 38);
  // Amounts are rounded to cents before the sign check: 0.005 becomes 0.01 and passes, 0.004
  // becomes 0.00 and is refused. 2.675 must give 2.68 although the nearest double lies slightly
  // below it, so plain rounding of the binary value to two decimals would give 2.67. The top
  // amount is 99999999 itself, and one cent more fails. A percent may be spelled 15.0, since it is
  // whole, but not 15.5.
  std::vector<RoadCase> cases = {
      {"a lower-case code with blanks", "wh_discount_code_create", code_args(" vip10 ", "percent", "10"),
       code_data("VIP10", "percent", "10"), "codeId"},
      {"sharp s becomes SS", "wh_discount_code_create", code_args("straße1", "percent", "10"),
       code_data("STRASSE1", "percent", "10"), "codeId"},
      {"the fi ligature becomes FI", "wh_discount_code_create", code_args("ﬁx", "percent", "10"),
       code_data("FIX", "percent", "10"), "codeId"},
      {"38 letters and ß make 40", "wh_discount_code_create", code_args(s38 + "ß", "percent", "10"),
       code_data(s38 + "SS", "percent", "10"), "codeId"},
      {"39 letters and ß make 41", "wh_discount_code_create", code_args(s38 + "Sß", "percent", "10"),
       "code must be 3-40 uppercase letters and digits"},
      {"two characters", "wh_discount_code_create", code_args("AB", "percent", "10"),
       "code must be 3-40 uppercase letters and digits"},
      {"a hyphen", "wh_discount_code_create", code_args("VIP-10", "percent", "10"),
       "code must be 3-40 uppercase letters and digits"},
      {"a blank inside", "wh_discount_code_create", code_args("VIP 10", "percent", "10"),
       "code must be 3-40 uppercase letters and digits"},
      {"a Cyrillic letter", "wh_discount_code_create", code_args("ВИП10", "percent", "10"),
       "code must be 3-40 uppercase letters and digits"},
      {"code before kind before value", "wh_discount_code_create", code_args("A", "x", "0"),
       "code must be 3-40 uppercase letters and digits"},
      {"kind before value", "wh_discount_code_create", code_args("VIP10", "x", "0"), "type must be percent or amount"},
      {"kind Percent", "wh_discount_code_create", code_args("VIP10", "Percent", "10"), "type must be percent or amount"},
      {"a blank kind", "wh_discount_code_create", code_args("VIP10", " ", "10"), "type must be percent or amount"},
      {"percent 1, kind with blanks", "wh_discount_code_create", code_args("VIP10", " percent ", "1"),
       code_data("VIP10", "percent", "1"), "codeId"},
      {"percent 100", "wh_discount_code_create", code_args("VIP10", "percent", "100"),
       code_data("VIP10", "percent", "100"), "codeId"},
      {"percent 15.0 is sent as 15", "wh_discount_code_create", code_args("VIP10", "percent", "15.0"),
       code_data("VIP10", "percent", "15"), "codeId"},
      {"percent 0", "wh_discount_code_create", code_args("VIP10", "percent", "0"),
       "percent value must be a whole number 1-100"},
      {"percent 101", "wh_discount_code_create", code_args("VIP10", "percent", "101"),
       "percent value must be a whole number 1-100"},
      {"percent 15.5", "wh_discount_code_create", code_args("VIP10", "percent", "15.5"),
       "percent value must be a whole number 1-100"},
      {"percent 1e300", "wh_discount_code_create", code_args("VIP10", "percent", "1e300"),
       "percent value must be a whole number 1-100"},
      {"amount 99999999", "wh_discount_code_create", code_args("VIP10", "amount", "99999999"),
       code_data("VIP10", "amount", R"("99999999.00")"), "codeId"},
      {"amount 0.125 rounds half away", "wh_discount_code_create", code_args("VIP10", "amount", "0.125"),
       code_data("VIP10", "amount", R"("0.13")"), "codeId"},
      {"amount 2.675", "wh_discount_code_create", code_args("VIP10", "amount", "2.675"),
       code_data("VIP10", "amount", R"("2.68")"), "codeId"},
      {"amount 0.005", "wh_discount_code_create", code_args("VIP10", "amount", "0.005"),
       code_data("VIP10", "amount", R"("0.01")"), "codeId"},
      {"amount 99999999.01", "wh_discount_code_create", code_args("VIP10", "amount", "99999999.01"),
       "amount value must be a positive sum"},
      {"amount 0", "wh_discount_code_create", code_args("VIP10", "amount", "0"), "amount value must be a positive sum"},
      {"amount 0.004", "wh_discount_code_create", code_args("VIP10", "amount", "0.004"),
       "amount value must be a positive sum"},
      {"amount -1e300", "wh_discount_code_create", code_args("VIP10", "amount", "-1e300"),
       "amount value must be a positive sum"},
      {"value as text", "wh_discount_code_create", code_args("VIP10", "amount", R"("5")"),
       "invalid args `value` for command `wh_discount_code_create`: invalid type: string \"5\", expected f64"},
      {"validTo 2025-13-45, shape only, trimmed", "wh_discount_code_create",
       code_args("VIP10", "percent", "10", R"(,"validTo":" 2025-13-45 ")"),
       R"({"code":"VIP10","codeId":"NEW","type":"percent","validTo":"2025-13-45","value":10})", "codeId"},
      {"validTo 2025-1-31", "wh_discount_code_create", code_args("VIP10", "percent", "10", R"(,"validTo":"2025-1-31")"),
       "validTo must be an ISO date (YYYY-MM-DD)"},
      {"validTo 2025/12/31", "wh_discount_code_create", code_args("VIP10", "percent", "10", R"(,"validTo":"2025/12/31")"),
       "validTo must be an ISO date (YYYY-MM-DD)"},
      {"validTo in full-width digits", "wh_discount_code_create",
       code_args("VIP10", "percent", "10", R"(,"validTo":"２０２５-１２-３１")"), "validTo must be an ISO date (YYYY-MM-DD)"},
      {"a blank validTo and createdBy are left out", "wh_discount_code_create",
       code_args("VIP10", "percent", "10", R"(,"validTo":" ","createdBy":"  ")"), code_data("VIP10", "percent", "10"),
       "codeId"},
      {"createdBy of 200", "wh_discount_code_create",
       code_args("VIP10", "percent", "10", "," + quoted("createdBy", repeat("Ж", 200))),
       code_data("VIP10", "percent", "10", "," + quoted("createdBy", repeat("Ж", 200))), "codeId"},
      {"createdBy of 201", "wh_discount_code_create",
       code_args("VIP10", "percent", "10", "," + quoted("createdBy", repeat("Ж", 201))),
       "createdBy must be at most 200 characters"},
      // Revoking.
      {"revoke with a reason of 300", "wh_discount_code_revoke",
       "{" + quoted("codeId", kId) + "," + quoted("reason", repeat("Ж", 300)) + "}",
       "{" + quoted("codeId", kId) + "," + quoted("reason", repeat("Ж", 300)) + "}"},
      {"revoke with a reason of 301", "wh_discount_code_revoke",
       "{" + quoted("codeId", kId) + "," + quoted("reason", repeat("Ж", 301)) + "}", "reason must be at most 300 characters"},
      {"revoke with a one-letter reason", "wh_discount_code_revoke", "{" + quoted("codeId", kId) + R"(,"reason":"x"})",
       "{" + quoted("codeId", kId) + R"(,"reason":"x"})"},
      {"revoke with a blank reason", "wh_discount_code_revoke", "{" + quoted("codeId", kId) + R"(,"reason":"   "})",
       "{" + quoted("codeId", kId) + "}"},
      {"revoke a bad id", "wh_discount_code_revoke", R"({"codeId":"VIP10"})", "codeId is not a valid UUID"},
      {"revoke a braces id meets the schema", "wh_discount_code_revoke", "{" + quoted("codeId", "{" + kId + "}") + "}",
       kSchema + "warehouse.discount.code.revoke v1: "},
  };
  expect_outcomes(cases);
}

// Only the characters whose full upper case is ASCII map; every other
// letter, whatever its case rules in some language, fails.
TEST(DiscountCodeText, MapsOnlyToAsciiLettersAndDigits) {
  // Tests the mapping alone, without the length rule: an empty code maps to an empty text here,
  // though the command asks for at least three characters.
  struct Case {
    // One character can give several: ﬀ, ﬃ and ﬄ become FF, FFI and FFL, eight letters from three.
    // ǰ is refused because its full upper case is J with a combining caron, which is not ASCII,
    // and İ and the Kelvin sign are upper case already but outside ASCII.
    const char* code;
    // nullopt means that a character could not be mapped, which differs from an empty text.
    std::optional<std::string> text;
  } cases[] = {
      {"abc", "ABC"},       {"ı", "I"},          {"ſ", "S"},        {"ﬀﬃﬄ", "FFFFIFFL"}, {"ﬅﬆ", "STST"},
      {"İ", std::nullopt},  {"é", std::nullopt}, {"\u212A", std::nullopt}, {"ǰ", std::nullopt},    {"", ""},
  };
  // An empty optional does not equal one that holds "", so returning an empty text for é would
  // fail here.
  for (const auto& c : cases) EXPECT_EQ(discount_code_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace brovask
