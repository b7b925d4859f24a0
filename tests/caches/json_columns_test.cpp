// The direct readers of the price-level, text-list and model record-list
// columns give what the strict reader gives for every text: plain forms,
// the forms they leave to the strict reader, and malformed ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "caches/cache_json.h"
#include "caches/json_columns.h"

namespace brovask {
namespace {

// A type of its own lets JsonRecord be specialised for the strict reader without touching
// PriceLevel. It adds no members, so pointers to those of PriceLevel serve for it. The unnamed
// namespace is closed around each specialisation because one has to stand in a namespace that
// encloses the template.
struct StrictLevel : PriceLevel {};

}  // namespace

// The level as the strict reader declares it: the readers' contract.
template <>
struct JsonRecord<StrictLevel> {
  static constexpr std::string_view name = "PriceLevel";
  // The order counts as well as the names, since a level may also be stored as an array:
  // ["r1",null,"Firm",null,null,5,null] gives row_id r1, firm_name Firm and our_price 5 by
  // position.
  static constexpr auto fields = std::tuple{
      json_field("rowId", &PriceLevel::row_id),         json_field("firmId", &PriceLevel::firm_id),
      json_field("firmName", &PriceLevel::firm_name),   json_field("groupName", &PriceLevel::group_name),
      json_field("firmCode", &PriceLevel::firm_code),   json_field("ourPrice", &PriceLevel::our_price),
      json_field("purchasePrice", &PriceLevel::purchase_price),
  };
};

namespace {

// Stand-alone types for the three model lists, made like StrictLevel: derived, with no members
// added, and used as the key for a JsonRecord.
struct StrictFunction : ModelFunction {};
struct StrictSpec : ModelSpec {};
struct StrictOption : ModelOption {};

}  // namespace

// The model's list elements as the strict reader declares them.
template <>
struct JsonRecord<StrictFunction> {
  static constexpr std::string_view name = "ModelFunction";
  // Icon comes first, so the array ["bed","x"] reads as icon bed, label x.
  static constexpr auto fields =
      std::tuple{json_field("icon", &ModelFunction::icon), json_field("label", &ModelFunction::label)};
};
template <>
struct JsonRecord<StrictSpec> {
  static constexpr std::string_view name = "ModelSpec";
  static constexpr auto fields =
      std::tuple{json_field("label", &ModelSpec::label), json_field("value", &ModelSpec::value)};
};
template <>
struct JsonRecord<StrictOption> {
  static constexpr std::string_view name = "ModelOption";
  // The second member is itself a list of texts, so a fault in a single value makes the whole
  // option list fail.
  static constexpr auto fields =
      std::tuple{json_field("name", &ModelOption::name), json_field("values", &ModelOption::values)};
};

namespace {

// Equal as stored, -0 and 0 told apart.
bool same_number(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// Compares member by member instead of whole levels, because == takes -0 and 0 for the same price.
void expect_same_levels(const std::vector<PriceLevel>& got, const std::vector<PriceLevel>& want,
                        const std::string& text) {
  // The assertion leaves this helper when the sizes differ, which keeps the loop from indexing
  // past the shorter list.
  ASSERT_EQ(got.size(), want.size()) << text;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].row_id, want[i].row_id) << text;
    EXPECT_EQ(got[i].firm_id, want[i].firm_id) << text;
    EXPECT_EQ(got[i].firm_name, want[i].firm_name) << text;
    EXPECT_EQ(got[i].group_name, want[i].group_name) << text;
    EXPECT_EQ(got[i].firm_code, want[i].firm_code) << text;
    EXPECT_TRUE(same_number(got[i].our_price, want[i].our_price)) << text << ": " << got[i].our_price;
    // Presence is compared on its own first; the values are then read when both sides have one.
    EXPECT_EQ(got[i].purchase_price.has_value(), want[i].purchase_price.has_value()) << text;
    if (got[i].purchase_price && want[i].purchase_price)
      EXPECT_TRUE(same_number(*got[i].purchase_price, *want[i].purchase_price)) << text;
  }
}

// The price goes in without quotes or checks, so a malformed number reaches the reader as it is:
// level("01") gives [{"rowId":"r1","ourPrice":01}].
std::string level(std::string_view price) { return R"([{"rowId":"r1","ourPrice":)" + std::string(price) + "}]"; }

TEST(JsonColumns, PriceLevelsReadAsTheStrictReaderReadsThem) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  // The count pins the outcome independently, so the direct and the strict reader cannot agree on
  // a wrong one. Number cases sit at the edges: 18446744073709551616 is 2 to the 64th,
  // 9007199254740993 is the first whole number a double cannot hold, 1e-400 is too small yet kept,
  // and 1e400 is too large and a fault. The long row ids put an escape or control character at
  // different places in the text. Unknown members are skipped, but not when nested 200 deep.
  const Case cases[] = {
      // The plain form, as the cache writes it.
      {"[]", 0},
      {R"([{"rowId":"r1","firmId":"f1","firmName":"Фирма","groupName":"A","firmCode":null,"ourPrice":499.5,)"
       R"("purchasePrice":300},{"rowId":"r2","firmId":null,"firmName":null,"groupName":null,"firmCode":"F2",)"
       R"("ourPrice":529,"purchasePrice":null}])",
       2},
      {R"([{"rowId":"r1","ourPrice":1}])", 1},
      {R"([{"ourPrice":1,"rowId":"r1","purchasePrice":2.5}])", 1},
      {" \n[ {\"rowId\" : \"r1\" ,\t\"ourPrice\" : 2 } , {\"rowId\":\"r2\",\"ourPrice\":3}\r] \n", 2},
      // Left to the strict reader, and decoded by it.
      {R"([{"rowId":"r\"1\u00e9","ourPrice":1}])", 1},
      {R"([{"rowId":"row-123456789\"-a","ourPrice":1}])", 1},
      {R"([{"rowId":"row-1234567890123456\\","ourPrice":1}])", 1},
      {R"([{"row\u0049d":"r1","ourPrice":1}])", 1},
      {R"([{"rowId":"r1","ourPrice":1,"extra":{"a":[1,"\\",null]}}])", 1},
      {R"([["r1",null,"Firm",null,null,5,null]])", 1},
      {level("1e-400"), 1},
      // Numbers the plain form takes.
      {level("-0"), 1},
      {level("-0.0"), 1},
      {level("0"), 1},
      {level("1e3"), 1},
      {level("1E-3"), 1},
      {level("-12.75e+2"), 1},
      {level("123456789012345678"), 1},
      {level("18446744073709551616"), 1},
      {level("9007199254740993"), 1},
      {level("-9223372036854775809"), 1},
      // Faults: the whole list is empty.
      {"", 0},
      {"null", 0},
      {"{}", 0},
      {"[{}]", 0},
      {R"([{"rowId":"r1"}])", 0},
      {R"([{"ourPrice":1}])", 0},
      {R"([{"rowId":null,"ourPrice":1}])", 0},
      {R"([{"rowId":"r1","ourPrice":null}])", 0},
      {R"([{"rowId":"r1","ourPrice":"5"}])", 0},
      {R"([{"rowId":"r1","rowId":"r2","ourPrice":1}])", 0},
      {R"([{"rowId":"r1","ourPrice":1},{"rowId":"r2"}])", 0},
      {R"([["r1",null,null,null,null,5]])", 0},
      {R"([{"rowId":"r1","firmId":nullx,"ourPrice":1}])", 0},
      {R"([{"rowId":"r1","firmId":nul,"ourPrice":1}])", 0},
      {"[{\"rowId\":\"r\t1\",\"ourPrice\":1}]", 0},
      {"[{\"rowId\":\"row-12345678\t\",\"ourPrice\":1}]", 0},
      {"[{\"rowId\":\"row-1234567890123\x1f\",\"ourPrice\":1}]", 0},
      {R"([{"rowId":"row-1234567890123,"ourPrice":1}])", 0},
      {R"([{"rowId":"r1","ourPrice":1}] x)", 0},
      {R"([{"rowId":"r1","ourPrice":1},])", 0},
      {R"([{"rowId":"r1","ourPrice":1,}])", 0},
      {R"([{"rowId":"r1","ourPrice":1})", 0},
      {R"([{"rowId":"r1","ourPrice":1}][])", 0},
      {level("01"), 0},
      {level("1."), 0},
      {level(".5"), 0},
      {level("-"), 0},
      {level("1e"), 0},
      {level("+1"), 0},
      {level("1e400"), 0},
      {R"([{"rowId":"r1","ourPrice":1,"deep":)" + std::string(200, '[') + std::string(200, ']') + "}]", 0},
  };
  for (const auto& c : cases) {
    // Starts with an old element, since the reader must replace what the vector held, also when
    // the text is faulty.
    std::vector<PriceLevel> got{PriceLevel{"stale"}};
    read_price_levels(c.text, got);
    EXPECT_EQ(got.size(), c.kept) << c.text;
    // No spare capacity may remain; a vector grown by plain appends would often keep some.
    EXPECT_EQ(got.capacity(), got.size()) << c.text;
    expect_same_levels(got, json_list_or_empty<PriceLevel, StrictLevel>(c.text), c.text);
  }
}

TEST(JsonColumns, PlainPriceLevelsKeepEveryMember) {
  std::vector<PriceLevel> got;
  // Checks written-out values rather than the strict reader's, so a member that both readers
  // dropped would show. The second level leaves out five members and has a price of -0.
  read_price_levels(R"([{"rowId":"r1","firmId":"f1","firmName":"Фирма","groupName":"A","firmCode":null,)"
                    R"("ourPrice":499.5,"purchasePrice":300},{"rowId":"r2","ourPrice":-0}])",
                    got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (PriceLevel{"r1", "f1", "Фирма", "A", std::nullopt, 499.5, 300.0}));
  EXPECT_EQ(got[1], (PriceLevel{"r2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.0, std::nullopt}));
  // The comparison above passes for either zero, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(got[1].our_price));
}

TEST(JsonColumns, TextListsReadAsTheStrictReaderReadsThem) {
  // No counts here: the strict reader's result is the whole measure. One element that is not a
  // text, such as the 1 in ["a",1], empties the list, while an empty text is a valid element.
  const std::string cases[] = {
      "[]",
      R"(["a","b"])",
      R"(["products/p-12345/front.jpg","Фирма Едно ООД"])",
      R"(["products/p-1\"x.jpg"])",
      "[\"products/p-12345/\x01front.jpg\"]",
      R"([ "a" ,"Бг" ])",
      "\n[\"products/p-1/front.jpg\"]\t",
      R"(["a\u00e9","\/"])",
      R"([""])",
      R"(["a",1])",
      R"(["a",null])",
      R"(["a"] x)",
      R"(["a",])",
      R"(["a")",
      R"("a")",
      "{}",
      "",
      "null",
      "[\"tab\there\"]",
      R"([["a"]])",
  };
  for (const auto& text : cases) {
    TextList got{"stale"};
    read_text_list(text, got);
    EXPECT_EQ(got, json_list_or_empty<std::string>(text)) << text;
    // Holds for the faulty texts too: the old element's room has to be given back, not just its
    // size set to zero.
    EXPECT_EQ(got.capacity(), got.size()) << text;
  }
}

TEST(JsonColumns, ModelRecordListsReadAsTheStrictReaderReadsThem) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  // Functions and specs are records of two texts alike: the cases are
  // written for functions and also read as specs with the names swapped in
  // (an escaped name is then no longer the same member).
  const Case pairs[] = {
      // The plain form, as the cache writes it.
      {"[]", 0},
      {R"([{"icon":"bed","label":"Sleeping function"}])", 1},
      {R"([{"icon":"bed","label":"Разтегателен"},{"icon":"","label":""}])", 2},
      {R"([{"label":"Sleeping","icon":"bed"}])", 1},
      {" [ {\"icon\" : \"bed\" ,\t\"label\" : \"x\" } ]\n", 1},
      // Left to the strict reader, and decoded by it.
      {R"([{"icon":"b\"ed","label":"x"}])", 1},
      {R"([{"icon":"bed","label":"x\u00e9"}])", 1},
      {R"([{"icon":"bed","label":"x","extra":[1,{"a":null}]}])", 1},
      {R"([{"ic\u006fn":"bed","label":"x"}])", 1},
      {R"([["bed","x"]])", 1},
      // Faults: the whole list is empty.
      {"", 0},
      {"null", 0},
      {"{}", 0},
      {"[{}]", 0},
      {R"([{"icon":"bed"}])", 0},
      {R"([{"icon":"bed","label":null}])", 0},
      {R"([{"icon":"bed","label":1}])", 0},
      {R"([{"icon":"bed","icon":"sofa","label":"x"}])", 0},
      {R"([{"icon":"bed","label":"x"},{"label":"y"}])", 0},
      {R"([{"icon":"bed","label":"x"},])", 0},
      {R"([{"icon":"bed","label":"x",}])", 0},
      {R"([{"icon":"bed","label":"x"}] x)", 0},
      {"[{\"icon\":\"b\ted\",\"label\":\"x\"}]", 0},
  };
  // The order of the pairs matters: label becomes value first, then icon becomes label. The other
  // way round, the new label would be renamed again and both members would end up as value. The
  // loop ends because no replacement contains the name being sought, and the quotes in the pattern
  // keep it to whole names.
  auto as_spec = [](std::string text) {
    for (auto [from, to] : {std::pair{"\"label\"", "\"value\""}, std::pair{"\"icon\"", "\"label\""}})
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
    return text;
  };
  for (const auto& c : pairs) {
    std::vector<ModelFunction> functions{ModelFunction{"stale", "stale"}};
    read_model_functions(c.text, functions);
    EXPECT_EQ(functions.size(), c.kept) << c.text;
    EXPECT_EQ(functions.capacity(), functions.size()) << c.text;
    EXPECT_EQ(functions, (json_list_or_empty<ModelFunction, StrictFunction>(c.text))) << c.text;

    const std::string spec_text = as_spec(c.text);
    std::vector<ModelSpec> specs{ModelSpec{"stale", "stale"}};
    read_model_specs(spec_text, specs);
    // Compared with the strict reader alone, without the count: where the icon name is escaped the
    // renaming misses it, so the spec has no label and the list is empty, although the function
    // was kept.
    EXPECT_EQ(specs, (json_list_or_empty<ModelSpec, StrictSpec>(spec_text))) << spec_text;
  }

  // The same kinds of text with a list inside each record. An empty values list is valid, but a
  // null one, a single text, a nested list or a trailing comma empties everything.
  const Case options[] = {
      {"[]", 0},
      {R"([{"name":"Legs","values":["oak","steel"]}])", 1},
      {R"([{"values":[],"name":"Legs"},{"name":"Крака","values":["дъб"]}])", 2},
      {R"([ {"name" : "Legs", "values" : [ "oak" , "steel" ] } ])", 1},
      {R"([{"name":"Legs","values":["o\"ak"]}])", 1},
      {R"([{"name":"Legs","values":["oak"],"extra":true}])", 1},
      {R"([["Legs",["oak"]]])", 1},
      {R"([{"name":"Legs"}])", 0},
      {R"([{"name":"Legs","values":null}])", 0},
      {R"([{"name":"Legs","values":["oak",1]}])", 0},
      {R"([{"name":"Legs","values":["oak",]}])", 0},
      {R"([{"name":"Legs","values":"oak"}])", 0},
      {R"([{"name":"Legs","values":["oak"],"values":[]}])", 0},
      {R"([{"name":"Legs","values":[["oak"]]}])", 0},
      {R"([{"name":"Legs","values":["oak"]})", 0},
  };
  for (const auto& c : options) {
    std::vector<ModelOption> got{ModelOption{"stale", {"stale"}}};
    read_model_options(c.text, got);
    EXPECT_EQ(got.size(), c.kept) << c.text;
    EXPECT_EQ(got.capacity(), got.size()) << c.text;
    // The inner lists are held to the same rule as the outer one, since each option owns its own
    // vector of values.
    for (const auto& o : got) EXPECT_EQ(o.values.capacity(), o.values.size()) << c.text;
    EXPECT_EQ(got, (json_list_or_empty<ModelOption, StrictOption>(c.text))) << c.text;
  }
}

}  // namespace
}  // namespace brovask
