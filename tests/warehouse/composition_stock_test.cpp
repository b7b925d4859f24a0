// The builders of the composition and stock commands: arguments, given as
// the page sends them, to the first failing text or the compact `data` text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record_read.h"
#include "warehouse/composition_commands.h"
#include "warehouse/stock_commands.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::kId;
using test::kUpper;
using test::outcome;
using test::repeat;

// Runs the two stages a list goes through: the JSON text is decoded into a vector of T, which is
// then handed to the builder. A failure to decode is marked with "decoding: ", so a case shows
// which stage refused, and the builder is not called.
template <class T>
std::string decoded_then(const std::string& list, auto build) {
  auto items = decode_value<std::vector<T>>(json::parse(list));
  if (!items) return "decoding: " + items.error().message;
  Result<json> data = build(*items);
  // dump() writes object keys in sorted order, so the expected texts below keep it too: modules
  // before productId, and code, qty, side within a module.
  return data ? data->dump() : data.error().message;
}

// Joins count copies of one module into a JSON array, with a comma before each but the first. It
// makes both the arguments and the expected text of the 40-module case.
std::string modules(std::size_t count, const std::string& module) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + module;
  return out + "]";
}

std::string composition(const std::string& product_id, const std::string& list) {
  return decoded_then<WhCompositionModuleInput>(
      list, [&](const auto& m) { return product_composition_data(product_id, m); });
}

// The builder checks productId, then that there are 1 to 40 modules, then the modules in order,
// each by code, side and qty, and the first failure is the answer. Blanks around code and side are
// trimmed. A missing or blank side is written as null, while a missing or null qty is left out.
// The word none is a value of its own and goes out as it is.
TEST(ProductComposition, BuildsItsDataOrAnswersTheFirstFailingCheck) {
  const std::string pid = R"("productId":")" + kId + R"(")";
  // Answers that begin with "decoding: " come from before the builder: qty is decoded as an
  // unsigned integer, so -1 and 2.0 stop there, while 0 and 21 decode and get the builder's 1-20
  // text. A positional module needs its three elements, with null for a side that is not given.
  struct Case {
    const char* label;
    std::string product_id;
    std::string modules;
    std::string answer;
  } cases[] = {
      {"modules in order, duplicates kept", kId,
       R"([{"code":" A1 ","side":" left ","qty":2},{"code":"A1"},{"code":"B","side":"  ","qty":null,"colour":"x"}])",
       R"({"modules":[{"code":"A1","qty":2,"side":"left"},{"code":"A1","side":null},{"code":"B","side":null}],)" + pid + "}"},
      {"the positional form", kId, R"([["C","right",20],["D",null,1]])",
       R"({"modules":[{"code":"C","qty":20,"side":"right"},{"code":"D","qty":1,"side":null}],)" + pid + "}"},
      {"productId trimmed, case kept", " " + kUpper + " ", R"([{"code":"A"}])",
       R"({"modules":[{"code":"A","side":null}],"productId":")" + kUpper + R"("})"},
      {"32 digits pass here", "0b0d6a4e8a394c439f3e2d1c5b6a7e81", R"([{"code":"A"}])",
       R"({"modules":[{"code":"A","side":null}],"productId":"0b0d6a4e8a394c439f3e2d1c5b6a7e81"})"},
      {"40 modules", kId, modules(40, R"({"code":"M"})"),
       R"({"modules":)" + modules(40, R"({"code":"M","side":null})") + "," + pid + "}"},
      {"41 modules", kId, modules(41, R"({"code":"M"})"), "a composition needs 1-40 modules"},
      {"no module", kId, "[]", "a composition needs 1-40 modules"},
      {"bad productId before an empty list", "nope", "[]", "productId is not a valid UUID"},
      {"a code of 40 characters", kId, R"([{"code":")" + repeat("Ж", 40) + R"("}])",
       R"({"modules":[{"code":")" + repeat("Ж", 40) + R"(","side":null}],)" + pid + "}"},
      {"a code of 41 characters", kId, R"([{"code":")" + repeat("Ж", 41) + R"("}])", "module code must be 1-40 characters"},
      {"a blank code", kId, R"([{"code":"   "}])", "module code must be 1-40 characters"},
      {"a side in capitals", kId, R"([{"code":"A","side":"Left"}])", "side must be left, right or none"},
      {"side none", kId, R"([{"code":"A","side":"none"}])", R"({"modules":[{"code":"A","side":"none"}],)" + pid + "}"},
      {"qty 0", kId, R"([{"code":"A","qty":0}])", "qty must be 1-20"},
      {"qty 21", kId, R"([{"code":"A","qty":21}])", "qty must be 1-20"},
      {"code checked before side before qty", kId, R"([{"code":"","side":"up","qty":0}])",
       "module code must be 1-40 characters"},
      {"side checked before qty", kId, R"([{"code":"A","side":"up","qty":0}])", "side must be left, right or none"},
      {"the first failing module decides", kId, R"([{"code":"A"},{"code":"B","side":"top"},{"code":" "}])",
       "side must be left, right or none"},
      {"qty -1 refused by the decoding", kId, R"([{"code":"A","qty":-1}])",
       "decoding: invalid value: integer `-1`, expected u32"},
      {"qty 2.0 refused by the decoding", kId, R"([{"code":"A","qty":2.0}])",
       "decoding: invalid type: floating point `2.0`, expected u32"},
      {"a missing code refused by the decoding", kId, R"([{"side":"left"}])", "decoding: missing field `code`"},
      {"a two-element array refused by the decoding", kId, R"([["A","left"]])",
       "decoding: invalid length 2, expected struct WhCompositionModuleInput with 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(composition(c.product_id, c.modules), c.answer);
  }
}

// Both builders check productId first. Receive then wants a qty of at least 1 and drops a blank
// reference. Adjust takes a delta of either sign but not 0, then counts the reason after trimming:
// abc with two blanks on both sides is 7 characters, 3 once trimmed, and passes. The letter ъ
// takes two bytes in UTF-8, so 300 of them, 600 bytes, still fit the limit.
TEST(StockReceiveAndAdjust, BuildTheirDataOrAnswerTheFirstFailingCheck) {
  // data is the builder's own result: the calls run while the table is being filled, and the loop
  // below just turns the results into text.
  struct Case {
    const char* label;
    Result<json> data;
    std::string answer;
  } cases[] = {
      {"receive, reference trimmed", stock_receive_data(" " + kUpper, 1, std::string(" DN-7 ")),
       R"({"productId":")" + kUpper + R"(","qty":1,"reference":"DN-7"})"},
      {"receive, a blank reference left out", stock_receive_data(kId, 3, std::string("  ")),
       R"({"productId":")" + kId + R"(","qty":3})"},
      {"receive, no reference", stock_receive_data(kId, 9007199254740991, std::nullopt),
       R"({"productId":")" + kId + R"(","qty":9007199254740991})"},
      {"receive qty 0", stock_receive_data(kId, 0, std::nullopt), "qty must be a positive integer"},
      {"receive qty -3", stock_receive_data(kId, -3, std::nullopt), "qty must be a positive integer"},
      {"receive checks productId first", stock_receive_data("p", 0, std::nullopt), "productId is not a valid UUID"},
      {"adjust by -5", stock_adjust_data(kId, -5, " broken leg "),
       R"({"delta":-5,"productId":")" + kId + R"(","reason":"broken leg"})"},
      {"adjust by 0 before a bad reason", stock_adjust_data(kId, 0, "x"), "delta must not be zero"},
      {"adjust with 300 Cyrillic letters", stock_adjust_data(kId, 1, repeat("ъ", 300)),
       R"({"delta":1,"productId":")" + kId + R"(","reason":")" + repeat("ъ", 300) + R"("})"},
      {"adjust with 301 Cyrillic letters", stock_adjust_data(kId, 1, repeat("ъ", 301)), "reason must be 3-300 characters"},
      {"adjust with three letters in blanks", stock_adjust_data(kId, 1, "  abc  "),
       R"({"delta":1,"productId":")" + kId + R"(","reason":"abc"})"},
      {"adjust with two letters", stock_adjust_data(kId, 1, "ab"), "reason must be 3-300 characters"},
      {"adjust checks productId first", stock_adjust_data("", 0, ""), "productId is not a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(c.data), c.answer);
  }
}

// The same two stages for a stock count. Just the lines are decoded; count_id reaches the builder
// as given, blanks included.
std::string count(const std::string& count_id, const std::string& lines) {
  return decoded_then<CountLine>(lines, [&](const auto& l) { return stock_count_data(count_id, l); });
}

// The checks go from countId to an empty list to the lines in order, up to the first failure: with
// p in the second line and -1 in the third, the productId text is the answer. Lines for the same
// product are not added up, so 4 and 1 for one product stay two lines. A qty of 0 is a valid
// count.
TEST(StockCount, BuildsItsDataOrAnswersTheFirstFailingCheck) {
  const std::string other = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  // Here qty is signed: -1 gets through the decoding and is refused by the builder, where a
  // composition module's -1 is already stopped as not a u32. A fraction such as 2.5 and a line of
  // three elements fail in the decoding.
  struct Case {
    const char* label;
    std::string count_id;
    std::string lines;
    std::string answer;
  } cases[] = {
      {"lines in order, duplicates kept, extra keys dropped", " " + kId,
       R"([{"productId":" )" + kUpper + R"( ","qty":0,"name":"Sofa"},[")" + other + R"(",4],{"productId":")" + other +
           R"(","qty":1}])",
       R"({"countId":")" + kId + R"(","counted":[{"productId":")" + kUpper + R"(","qty":0},{"productId":")" + other +
           R"(","qty":4},{"productId":")" + other + R"(","qty":1}]})"},
      {"bad countId before an empty list", "k-1", "[]", "countId is not a valid UUID"},
      {"no line", kId, "[]", "counted must not be empty"},
      {"a negative qty", kId, R"([{"productId":")" + other + R"(","qty":-1}])", "counted qty must not be negative"},
      {"the first failing line decides", kId,
       R"([{"productId":")" + other + R"(","qty":1},{"productId":"p","qty":1},{"productId":")" + other + R"(","qty":-1}])",
       "productId is not a valid UUID"},
      {"qty 2.5 refused by the decoding", kId, R"([{"productId":")" + other + R"(","qty":2.5}])",
       "decoding: invalid type: floating point `2.5`, expected i64"},
      {"a line of three elements refused by the decoding", kId, R"([[")" + other + R"(",1,2]])",
       "decoding: invalid length 3, expected struct CountLine with 2 elements"},
      {"a line without qty refused by the decoding", kId, R"([{"productId":")" + other + R"("}])",
       "decoding: missing field `qty`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(count(c.count_id, c.lines), c.answer);
  }
}

}  // namespace
}  // namespace brovask
