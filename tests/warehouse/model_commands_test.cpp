// The model commands through the dispatcher: a model with its content, its
// images and category, its fabric table and its variant list.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "road_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using namespace test;

// Runs tables of argument texts through the model commands and compares each outcome with either
// the data that would be sent or the exact error message. Small builders assemble the JSON on both
// sides, so a case spells out only the part it varies. The tables fix which check answers first
// when several inputs are bad, where each limit lies, and which texts are trimmed, rewritten or
// passed on untouched. One test repeats the price cases under a second process locale and has to
// put the C locale back, since that setting is shared by the whole process.
const std::string kIdeographic = "\u3000";

// Goes through the JSON writer so that quotes, backslashes and control characters in the text come
// out escaped and the result can be spliced into a larger JSON text.
std::string quoted(const std::string& text) { return json(text).dump(); }

// A JSON list of `count` copies of `entry` (a JSON text).
std::string list_of(std::size_t count, const std::string& entry) {
  // The comma goes before each entry but the first, so a count of 0 gives [] and a count of 2
  // gives [x,x]. The result is a complete list, brackets included.
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + entry;
  return out + "]";
}

// Arguments for wh_model_create with a valid id and name. The extra part is pasted in right after
// the name, so it must be empty or start with a comma, as in ,"images":[].
std::string model(const std::string& extra) {
  return R"({"input":{"modelId":")" + kId + R"(","name":"Vega")" + extra + "}}";
}
// The data expected for the same model: the fields of model() without the input wrapper. Passing
// the same extra part to both says that the command sends it unchanged.
std::string model_data(const std::string& extra) { return R"({"modelId":")" + kId + R"(","name":"Vega")" + extra + "}"; }

using ModelCommands = test::ManagerRoad;

// The checks run in a fixed order and the first failure is the answer: modelId, then name, and
// among the later fields firmId before categoryId, dimensions before description, and images
// before sketches. Texts are trimmed, Unicode blanks such as U+3000 included, yet a modelId keeps
// its upper case here, unlike the ids in the fabric and variant lists. Unknown keys such as colour
// are dropped, while repeated images are kept.
TEST_F(ModelCommands, CreateChecksInOrderAndSendsTrimmedContent) {
  // Valid single records, already trimmed, so the same text serves as input and as expected
  // output. Repeated by list_of they reach the limits: 50 functions pass and 51 are refused.
  const std::string function = R"({"icon":"i.svg","label":"Recliner"})";
  const std::string spec = R"({"label":"Seat","value":"45 cm"})";
  const std::string option = R"({"name":"Legs","values":["oak"]})";
  // Limits are tested on both sides and with Cyrillic letters, which take two bytes each in UTF-8:
  // 200 of them are 400 bytes and still pass as a name of 200 characters, so lengths are counted
  // in characters. For the case of 21 options, substr(1) cuts the opening bracket off a list of 20
  // so that a bad option can be put in front; the answer is about the count, which shows that the
  // count is checked before any option is looked at.
  struct Case {
    const char* label;
    std::string args;
    // Either the JSON data to be sent or the error text. Optional parts that are blank, null or
    // empty lists must be missing from the data altogether, not sent as null or [].
    std::string expected;
  } cases[] = {
      {"everything given",
       R"({"input":{"modelId":")" + kIdeographic + kUpper + R"( ","name":" Vega ","firmId":" )" + kUpper +
           R"(","categoryId":")" + kUpper + R"(","dimensions":" 200x90 ","description":" soft ","images":[" a.jpg ","a.jpg"],)"
           R"("sketches":[" s.png "],"functions":[{"icon":" i.svg ","label":" Recliner "}],)"
           R"("specs":[{"label":" Seat ","value":" 45 cm "}],"options":[{"name":" Legs ","values":[" oak "," steel "]}],"colour":"red"}})",
       R"({"categoryId":")" + kUpper + R"(","description":"soft","dimensions":"200x90","firmId":")" + kUpper +
           R"(","functions":[{"icon":"i.svg","label":"Recliner"}],"images":["a.jpg","a.jpg"],"modelId":")" + kUpper +
           R"(","name":"Vega","options":[{"name":"Legs","values":["oak","steel"]}],"sketches":["s.png"],)"
           R"("specs":[{"label":"Seat","value":"45 cm"}]})"},
      {"records as exact arrays",
       R"({"input":[")" + kId + R"(","Vega",null,null,null,null,null,null,[["i.svg","Recliner"]],[["Seat","45 cm"]],[["Legs",["oak"]]]]})",
       model_data(R"(,"functions":[)" + function + R"(],"specs":[)" + spec + R"(],"options":[)" + option + "]")},
      {"blank and empty parts left out",
       model(R"(,"firmId":" ","categoryId":"","dimensions":"  ","description":null,"images":[],"sketches":[],"functions":[],"specs":[],"options":[])"),
       model_data("")},
      {"a 32-digit modelId is the schema's to refuse",
       R"({"input":{"modelId":"0b0d6a4e8a394c439f3e2d1c5b6a7e81","name":"Vega"}})",
       "data validation failed for warehouse.model.create v4: …"},
      {"bad modelId before a blank name", R"({"input":{"modelId":"m-1","name":" "}})", "modelId is not a valid UUID"},
      {"a blank modelId", R"({"input":{"modelId":" ","name":"Vega"}})", "modelId is not a valid UUID"},
      {"URN:UUID: refused", R"({"input":{"modelId":"URN:UUID:)" + kId + R"(","name":"Vega"}})", "modelId is not a valid UUID"},
      {"a blank name", R"({"input":{"modelId":")" + kId + R"(","name":" \t "}})", "the model needs a name (1-200 characters)"},
      {"200 Cyrillic letters of name", R"({"input":{"modelId":")" + kId + R"(","name":")" + repeat("ж", 200) + R"("}})",
       R"({"modelId":")" + kId + R"(","name":")" + repeat("ж", 200) + R"("})"},
      {"201 Cyrillic letters of name", R"({"input":{"modelId":")" + kId + R"(","name":")" + repeat("ж", 201) + R"("}})",
       "the model needs a name (1-200 characters)"},
      {"bad firmId before bad categoryId", model(R"(,"firmId":"f","categoryId":"c")"), "firmId is not a valid UUID"},
      {"bad categoryId", model(R"(,"categoryId":"c")"), "categoryId is not a valid UUID"},
      {"2000 characters of description", model(R"(,"description":")" + repeat("д", 2000) + R"(")"),
       model_data(R"(,"description":")" + repeat("д", 2000) + R"(")")},
      {"2001 characters of description", model(R"(,"description":")" + repeat("д", 2001) + R"(")"),
       "description is capped at 2000 characters"},
      {"dimensions and description both 2001", model(R"(,"dimensions":")" + repeat("x", 2001) + R"(","description":")" + repeat("д", 2001) + R"(")"),
       "dimensions is capped at 2000 characters"},
      {"24 images", model(R"(,"images":)" + list_of(24, R"("a.jpg")")), model_data(R"(,"images":)" + list_of(24, R"("a.jpg")"))},
      {"25 images", model(R"(,"images":)" + list_of(25, R"("a.jpg")")), "at most 24 images are allowed"},
      {"25 sketches", model(R"(,"sketches":)" + list_of(25, R"("a.jpg")")), "at most 24 images are allowed"},
      {"an image path of blanks", model(R"(,"images":["a.jpg","   "])"), "image path must be 1-500 characters"},
      {"a sketch path of 500 characters", model(R"(,"sketches":[")" + repeat("s", 500) + R"("])"),
       model_data(R"(,"sketches":[")" + repeat("s", 500) + R"("])")},
      {"a sketch path of 501 characters", model(R"(,"sketches":[")" + repeat("s", 501) + R"("])"),
       "image path must be 1-500 characters"},
      {"bad images before too many sketches", model(R"(,"images":[" "],"sketches":)" + list_of(25, R"("a")")),
       "image path must be 1-500 characters"},
      {"50 functions", model(R"(,"functions":)" + list_of(50, function)), model_data(R"(,"functions":)" + list_of(50, function))},
      {"51 functions", model(R"(,"functions":)" + list_of(51, function)), "at most 50 functions are allowed"},
      {"a blank icon", model(R"(,"functions":[{"icon":" ","label":"Recliner"}])"),
       "a function needs an icon (≤500) and a label (≤200)"},
      {"a label of 201", model(R"(,"functions":[{"icon":"i","label":")" + repeat("л", 201) + R"("}])"),
       "a function needs an icon (≤500) and a label (≤200)"},
      {"101 specification rows", model(R"(,"specs":)" + list_of(101, spec)), "at most 100 specification rows are allowed"},
      {"a spec value of 2001", model(R"(,"specs":[{"label":"Seat","value":")" + repeat("v", 2001) + R"("}])"),
       "a specification needs a label (≤200) and a value (≤2000)"},
      {"21 options, the first bad", model(R"(,"options":[{"name":" ","values":[]},)" + list_of(20, option).substr(1)),
       "at most 20 options are allowed"},
      {"an option without name or values", model(R"(,"options":[{"name":" ","values":[]}])"), "an option needs a name (≤200)"},
      {"an option with no values", model(R"(,"options":[{"name":"Legs","values":[]}])"), "an option needs 1-100 values"},
      {"an option with 101 values", model(R"(,"options":[{"name":"Legs","values":)" + list_of(101, R"("oak")") + "}]"),
       "an option needs 1-100 values"},
      {"a blank option value", model(R"(,"options":[{"name":"Legs","values":["oak"," "]}])"),
       "an option value must be 1-200 characters"},
      {"the first failing option ends the checks",
       model(R"(,"options":[{"name":"Legs","values":[" "]},{"name":" ","values":[]}])"),
       "an option value must be 1-200 characters"},
      // Decoding.
      {"without name", R"({"input":{"modelId":")" + kId + R"("}})",
       "invalid args `input` for command `wh_model_create`: missing field `name`"},
      {"a short array", R"({"input":[")" + kId + R"(","Vega",null,null,null,null,null,null,null,null]})",
       "invalid args `input` for command `wh_model_create`: invalid length 10, expected struct WhModelInput with 11 elements"},
      {"a long array", R"({"input":[")" + kId + R"(","Vega",null,null,null,null,null,null,null,null,null,null]})",
       "invalid args `input` for command `wh_model_create`: invalid length 12, expected struct WhModelInput with 11 elements"},
      {"input a string", R"({"input":"Vega"})", "invalid args `input` for command `wh_model_create`: …"},
      {"null inside images", model(R"(,"images":["a.jpg",null])"),
       "invalid args `input` for command `wh_model_create`: invalid type: null, expected a string"},
      {"values null", model(R"(,"options":[{"name":"Legs","values":null}])"),
       "invalid args `input` for command `wh_model_create`: invalid type: null, expected a sequence"},
      {"a function as a long array", model(R"(,"functions":[["i","l","x"]])"),
       "invalid args `input` for command `wh_model_create`: invalid length 3, expected struct WhModelFunctionInput with 2 elements"},
      {"a spec as a short array", model(R"(,"specs":[["Seat"]])"),
       "invalid args `input` for command `wh_model_create`: invalid length 1, expected struct WhModelSpecInput with 2 elements"},
      {"an option with an extra key", model(R"(,"options":[{"name":"Legs","values":["oak"],"x":1}])"),
       model_data(R"(,"options":[)" + option + "]")},
  };
  // The label goes into the trace because the arguments can be thousands of characters long.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_outcome(outcome("wh_model_create", c.args), c.expected);
  }
}

// Here an absent or null images list is left out of the data, but an empty list is sent as [];
// wh_model_create drops it. Paths also keep their outer blanks, so " a.jpg " goes out as it came,
// though a path of blanks alone is still refused. For the category a blank counts as none given,
// and any other text has to be a UUID. A bad modelId is reported before a bad path or category.
TEST_F(ModelCommands, UpdateSendsPathsAsPassedAndCategorizeLeavesBlankOut) {
  // One member without braces, so that each case can add further members after it and close the
  // object itself.
  const std::string id = R"("modelId":")" + kId + R"(")";
  struct Case {
    // Two commands share the table, so each case names its own.
    const char* command;
    std::string args;
    std::string expected;
  } cases[] = {
      {"wh_model_update", "{" + id + "}", "{" + id + "}"},
      {"wh_model_update", "{" + id + R"(,"images":null})", "{" + id + "}"},
      {"wh_model_update", "{" + id + R"(,"images":[]})", "{" + id + R"(,"images":[]})"},
      {"wh_model_update", "{" + id + R"(,"images":[" a.jpg ","a.jpg"]})", "{" + id + R"(,"images":[" a.jpg ","a.jpg"]})"},
      {"wh_model_update", "{" + id + R"(,"images":[")" + repeat("я", 300) + R"("]})",
       "{" + id + R"(,"images":[")" + repeat("я", 300) + R"("]})"},
      {"wh_model_update", R"({"modelId":" )" + kUpper + R"( "})", R"({"modelId":")" + kUpper + R"("})"},
      {"wh_model_update", "{" + id + R"(,"images":)" + list_of(25, R"("a")") + "}", "at most 24 images are allowed"},
      {"wh_model_update", "{" + id + R"(,"images":["   "]})", "image path must be 1-500 characters"},
      {"wh_model_update", R"({"modelId":"m","images":["   "]})", "modelId is not a valid UUID"},
      {"wh_model_update", "{" + id + R"(,"images":"a.jpg"})",
       "invalid args `images` for command `wh_model_update`: invalid type: string \"a.jpg\", expected a sequence"},
      {"wh_model_categorize", "{" + id + "}", "{" + id + "}"},
      {"wh_model_categorize", "{" + id + R"(,"categoryId":" "})", "{" + id + "}"},
      {"wh_model_categorize", "{" + id + R"(,"categoryId":" )" + kUpper + R"( "})",
       "{" + id + R"(,"categoryId":")" + kUpper + R"("})"},
      {"wh_model_categorize", "{" + id + R"(,"categoryId":"c-1"})", "categoryId is not a valid UUID"},
      {"wh_model_categorize", R"({"modelId":"","categoryId":"c-1"})", "modelId is not a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    expect_outcome(outcome(c.command, c.args), c.expected);
  }
}

// The rows argument is a whole JSON list, brackets included, so a case can also pass malformed
// rows.
std::string table(const std::string& rows) { return R"({"modelId":")" + kId + R"(","rows":)" + rows + "}"; }
// Builds a row as a caller would send it. Both texts are escaped through quoted(), since some
// cases pass odd characters; the rest is raw JSON and must start with a comma when given.
std::string row(const std::string& fabric_id, const std::string& group, const std::string& rest = "") {
  return R"({"fabricId":)" + quoted(fabric_id) + R"(,"group":)" + quoted(group) + rest + "}";
}
// Builds a row as it is sent: all five keys are present, with null where nothing was given. The
// last three arguments are raw JSON, so a price has to bring its own quotes, as in "12.50", while
// a surcharge is a bare number such as 5.0.
std::string row_out(const std::string& fabric_id, const std::string& group, const std::string& price = "null",
                    const std::string& promo = "null", const std::string& surcharge = "null") {
  return R"({"fabricId":")" + fabric_id + R"(","group":")" + group + R"(","price":)" + price + R"(,"promoPrice":)" +
         promo + R"(,"surchargePct":)" + surcharge + "}";
}
std::string table_out(const std::string& rows) { return R"({"modelId":")" + kId + R"(","rows":)" + rows + "}"; }

// The modelId is checked first, then the number of rows, then the rows one after another. Inside a
// row a bad price is reported before a bad surcharge. With a bad group in row 3 and a bad id in
// row 4 the answer is about the group, so a row is checked in full before the next one is begun.
// Decoding comes before all of this: a price given as a number or a surcharge given as text is
// refused with an invalid args message.
TEST_F(ModelCommands, FabricsDefineChecksEachRowInOrder) {
  // A minimal row and what it becomes. The 32-digit and urn:uuid: forms of the id must also end up
  // as this output, because a fabricId is rewritten to the hyphenated lower-case form; an error
  // message, however, quotes the id exactly as passed, outer blanks included.
  const std::string good = row(kId, "A");
  const std::string good_out = row_out(kId, "A");
  struct Case {
    const char* label;
    std::string args;
    // A surcharge is sent as a floating-point number, so 5 is expected as 5.0 and 100 as 100.0.
    // Both ends of the range 0 to 100 are allowed; -0.5 and 100.5 are not.
    std::string expected;
  } cases[] = {
      {"a full row", table("[" + row(" " + kUpper + " ", " A ", R"(,"price":" 12.5 ","promoPrice":null,"surchargePct":5,"x":1)") + "]"),
       table_out("[" + row_out(kLower, "A", R"("12.50")", "null", "5.0") + "]")},
      {"a surcharge as text", table(R"([[")" + kId + R"(","B","3",""," "]])"),
       "invalid args `rows` for command `wh_model_fabrics_define`: invalid type: string \" \", expected f64"},
      {"a row as an exact array with a surcharge", table(R"([[")" + kId + R"(","B","3","",0]])"),
       table_out("[" + row_out(kId, "B", R"("3.00")", "null", "0.0") + "]")},
      {"a short row", table(R"([[")" + kId + R"(","B","3",null]])"),
       "invalid args `rows` for command `wh_model_fabrics_define`: invalid length 4, expected struct WhModelFabricRowInput with 5 elements"},
      {"a long row", table(R"([[")" + kId + R"(","B","3",null,null,null]])"),
       "invalid args `rows` for command `wh_model_fabrics_define`: invalid length 6, expected struct WhModelFabricRowInput with 5 elements"},
      {"a price as a number", table("[" + row(kId, "A", R"(,"price":12.5)") + "]"),
       "invalid args `rows` for command `wh_model_fabrics_define`: invalid type: floating point `12.5`, expected a string"},
      {"rows null", R"({"modelId":")" + kId + R"(","rows":null})",
       "invalid args `rows` for command `wh_model_fabrics_define`: invalid type: null, expected a sequence"},
      {"no fabricId", table(R"([{"group":"A"}])"),
       "invalid args `rows` for command `wh_model_fabrics_define`: missing field `fabricId`"},
      {"bad modelId before empty rows", R"({"modelId":"m","rows":[]})", "modelId is not a valid UUID"},
      {"no rows", table("[]"), "the fabrics table needs 1-5000 rows"},
      {"5001 rows", table(list_of(5001, good)), "the fabrics table needs 1-5000 rows"},
      {"fabricId echoed as passed", table("[" + row(" a{}b ", "A") + "]"), "fabricId  a{}b  is not a valid UUID"},
      {"a 32-digit fabricId rewritten", table("[" + row("0B0D6A4E8A394C439F3E2D1C5B6A7E81", "A") + "]"), table_out("[" + good_out + "]")},
      {"a braced fabricId rewritten", table("[" + row("{" + kUpper + "}", "A") + "]"), table_out("[" + row_out(kLower, "A") + "]")},
      {"a urn fabricId rewritten", table("[" + row("urn:uuid:" + kId, "A") + "]"), table_out("[" + good_out + "]")},
      {"URN:UUID: refused", table("[" + row("URN:UUID:" + kId, "A") + "]"), "fabricId URN:UUID:" + kId + " is not a valid UUID"},
      {"a blank group", table("[" + row(kId, "  ") + "]"), "group must be 1-60 characters"},
      {"60 Cyrillic letters of group", table("[" + row(kId, repeat("г", 60)) + "]"), table_out("[" + row_out(kId, repeat("г", 60)) + "]")},
      {"61 Cyrillic letters of group", table("[" + row(kId, repeat("г", 61)) + "]"), "group must be 1-60 characters"},
      {"good price, bad promoPrice", table("[" + row(kId, "A", R"(,"price":"1","promoPrice":"x")") + "]"),
       "promoPrice must be a number"},
      {"negative promoPrice", table("[" + row(kId, "A", R"(,"promoPrice":"-2")") + "]"), "promoPrice must be a non-negative number"},
      {"bad price before bad surcharge", table("[" + row(kId, "A", R"(,"price":"x","surchargePct":101)") + "]"),
       "price must be a number"},
      {"surcharge 100", table("[" + row(kId, "A", R"(,"surchargePct":100)") + "]"),
       table_out("[" + row_out(kId, "A", "null", "null", "100.0") + "]")},
      {"surcharge 12.5", table("[" + row(kId, "A", R"(,"surchargePct":12.5)") + "]"),
       table_out("[" + row_out(kId, "A", "null", "null", "12.5") + "]")},
      {"surcharge -0.5", table("[" + row(kId, "A", R"(,"surchargePct":-0.5)") + "]"), "surchargePct must be 0-100"},
      {"surcharge 100.5", table("[" + row(kId, "A", R"(,"surchargePct":100.5)") + "]"), "surchargePct must be 0-100"},
      {"row 3 bad group, row 4 bad id", table("[" + good + "," + good + "," + row(kId, "") + "," + row("x", "A") + "]"),
       "group must be 1-60 characters"},
      {"duplicates kept", table("[" + good + "," + good + "]"), table_out("[" + good_out + "," + good_out + "]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_outcome(outcome("wh_model_fabrics_define", c.args), c.expected);
  }
}

// Price texts read and written the same whatever the process locale.
TEST_F(ModelCommands, FabricPricesInEveryLocale) {
  // Two refusals are kept apart. Text that does not read as a number, such as 12,50 or 1e, must be
  // a number; text that does read but gives a negative, infinite or NaN value must be a
  // non-negative number. 1e400 belongs to the second kind because it overflows to infinity, while
  // 1e-400 underflows to zero and passes. -0 is not below zero, so it gets past that check and is
  // stopped by the schema. 0.125 lies exactly between two cents and goes to the even one, 0.12.
  struct Case {
    const char* price;
    std::string expected;  // the row's price, or the answer
  } cases[] = {
      {" 12.5 ", R"("12.50")"},
      {"1e3", R"("1000.00")"},
      {"0.125", R"("0.12")"},
      {"+.5", R"("0.50")"},
      {"1e-400", R"("0.00")"},
      {"3", R"("3.00")"},
      {"", "null"},
      {" \u3000 ", "null"},
      {"-0", "data validation failed for warehouse.model.fabrics.define v1: …"},
      {"10000000000", "data validation failed for warehouse.model.fabrics.define v1: …"},
      {"12,50", "price must be a number"},
      {"1 000", "price must be a number"},
      {"٣", "price must be a number"},
      {"infinit", "price must be a number"},
      {"1e", "price must be a number"},
      {"-1", "price must be a non-negative number"},
      {"inf", "price must be a non-negative number"},
      {"NaN", "price must be a non-negative number"},
      {"1e400", "price must be a non-negative number"},
  };
  // The Bulgarian locale writes a decimal comma, so number reading or writing that followed the
  // process locale would accept 12,50 or send 12,50 in the second pass. The C pass gives the
  // baseline.
  for (const char* locale : {"C", "bg_BG.UTF-8"}) {
    // A failed setlocale leaves the locale as it was, so stopping here still leaves the C locale
    // from the first pass in force.
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << " is missing (scripts/install-deps makes it)";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + " " + c.price);
      // An expected value that is a quoted price or null stands for a whole table with that price
      // in its one row; anything else is already the full answer. So "12.50" with its quotes is
      // wrapped by row_out and table_out, while price must be a number is compared as it stands.
      const std::string expected =
          c.expected.starts_with("\"") || c.expected == "null" ? table_out("[" + row_out(kId, "A", c.expected) + "]")
                                                               : c.expected;
      expect_outcome(outcome("wh_model_fabrics_define", table("[" + row(kId, "A", R"(,"price":)" + quoted(c.price)) + "]")),
                     expected);
    }
  }
  // The locale belongs to the process, so later tests would otherwise run with the decimal comma.
  std::setlocale(LC_ALL, "C");
}

// Ids are trimmed, freed of braces and put in lower case, and two that become equal are both kept.
// Unlike the fabric table, an empty list is allowed. A bad modelId is reported even when the list
// is over its limit of 5000, and a bad variantId is quoted as passed, so a single blank shows up
// as three blanks in a row in the message.
TEST_F(ModelCommands, VariantsDefineSendsCanonicalIds) {
  const std::string id = R"("modelId":")" + kId + R"(")";
  struct Case {
    std::string args;
    std::string expected;
  } cases[] = {
      {"{" + id + R"(,"variantIds":[]})", "{" + id + R"(,"variantIds":[]})"},
      {"{" + id + R"(,"variantIds":[" {)" + kUpper + R"(} ",")" + kUpper + R"("]})",
       "{" + id + R"(,"variantIds":[")" + kLower + R"(",")" + kLower + R"("]})"},
      {"{" + id + R"(,"variantIds":[")" + kId + R"(","xyz"]})", "variantId xyz is not a valid UUID"},
      {"{" + id + R"(,"variantIds":[" "]})", "variantId   is not a valid UUID"},
      {"{" + id + R"(,"variantIds":)" + list_of(5001, quoted(kId)) + "}", "at most 5000 variants are allowed"},
      {R"({"modelId":"m","variantIds":)" + list_of(5001, R"("x")") + "}", "modelId is not a valid UUID"},
      {"{" + id + R"(,"variantIds":null})",
       "invalid args `variantIds` for command `wh_model_variants_define`: invalid type: null, expected a sequence"},
      {"{" + id + "}",
       "invalid args `variantIds` for command `wh_model_variants_define`: command wh_model_variants_define missing "
       "required key variantIds"},
  };
  for (const auto& c : cases) {
    // Cut short because the list of 5001 ids alone runs to nearly 200,000 characters.
    SCOPED_TRACE(c.args.substr(0, 120));
    expect_outcome(outcome("wh_model_variants_define", c.args), c.expected);
  }
}

// The largest lists pass whole, in their order.
TEST_F(ModelCommands, FiveThousandRowsAndVariantsPass) {
  // Both lists are left open here; the closing bracket is added where the arguments are put
  // together.
  std::string rows = "[";
  std::string variants = "[";
  for (int i = 0; i < 5000; ++i) {
    // Each row gets its own group, G0 to G4999, so a lost or misplaced row can be told from its
    // neighbours.
    rows += (i ? "," : "") + row(kId, "G" + std::to_string(i), R"(,"price":"1")");
    // Even positions hold the upper-case id and odd ones kId, so the first two entries of the
    // result show both the rewriting and the order.
    variants += (i ? "," : "") + quoted(i % 2 ? kId : kUpper);
  }
  // Parsed without exceptions: if the command answers with an error text, the parser returns a
  // discarded value and the is_object check below fails cleanly in place of a throw.
  auto sent = json::parse(outcome("wh_model_fabrics_define", table(rows + "]")), nullptr, false);
  ASSERT_TRUE(sent.is_object());
  ASSERT_EQ(sent["rows"].size(), 5000u);
  // The last row still holds the last group, so nothing was cut off or moved at the full 5000.
  EXPECT_EQ(sent["rows"][4999]["group"], "G4999");
  sent = json::parse(outcome("wh_model_variants_define", R"({"modelId":")" + kId + R"(","variantIds":)" + variants + "]}"),
                     nullptr, false);
  ASSERT_TRUE(sent.is_object());
  ASSERT_EQ(sent["variantIds"].size(), 5000u);
  // Position 0 went in as kUpper and must come back in lower case.
  EXPECT_EQ(sent["variantIds"][0], kLower);
  EXPECT_EQ(sent["variantIds"][1], kId);
}

}  // namespace
}  // namespace brovask
