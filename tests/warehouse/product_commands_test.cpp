// The product commands' builders: arguments to the first failing text or
// to the compact `data` text.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "base/record_read.h"
#include "warehouse/product_commands.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::kId;
using test::kUpper;
using test::outcome;
using test::repeat;

// A fresh identifier in `data` (any but the one the cases give) stands as
// <new> in the expected text, once it has been checked to be a canonical
// version-4 UUID.
std::string with_new_id_marked(Result<json> data) {
  if (!data) return data.error().message;
  // The builder has to set productId: were the key missing, `[]` would add a null and its
  // conversion to a string would throw, which fails the test.
  const std::string id = (*data)["productId"];
  if (id == kId) return data->dump();
  auto parsed = Uuid::parse(id);
  // Printing the parsed id and comparing it with the text demands the canonical spelling, which a
  // successful parse alone does not show. The sentence returned here matches no expected answer,
  // so the test fails and shows the offending id.
  if (!parsed || parsed->to_string() != id || parsed->version() != 4) return "not a fresh id: " + id;
  (*data)["productId"] = "<new>";
  return data->dump();
}

// Takes a case through the two steps of a create: decoding the arguments, then building the data.
// The "decoding: " prefix tells which step refused; lead time 5.5 stops at the first, lead time -3
// passes it and is left out by the builder.
std::string create(const std::string& input) {
  auto record = decode_value<WhProductInput>(json::parse(input));
  if (!record) return "decoding: " + record.error().message;
  return with_new_id_marked(product_create_data(*record));
}

// The expected data written in any key order, as the builder writes it.
std::string in_key_order(const std::string& answer) {
  // nlohmann's json keeps an object's keys sorted, so parsing and dumping puts them in the order
  // of the builder's own dump: {"name":"n","code":"c"} becomes {"code":"c","name":"n"}. With
  // exceptions off, a failure's text parses to a discarded value, which is no object, and is
  // returned as written.
  auto data = json::parse(answer, nullptr, false);
  return data.is_object() ? data.dump() : answer;
}

// JSON text of a list that repeats one entry. The dump has no blanks between entries, so position
// 1 is just behind the opening bracket; the case with one blank path inserts there and gets 24
// entries, the blank one first and 23 real ones behind it.
std::string images(std::size_t count, const std::string& entry) {
  json list = json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(entry);
  return list.dump();
}

// The order of the checks: productId, categoryId, the length of fullDescription, modelId,
// fabricVariantId, firmId, the number of images, then the length of the paths. The later rows send
// neighbouring faults together, so moving a check changes an answer. Twenty-five blank paths, for
// example, break both image rules and are answered by the count.
TEST(ProductCreate, BuildsItsDataOrAnswersTheFirstFailingCheck) {
  const std::string base = R"("code":" SF-1 ","name":" Sofa Vega ")";
  const std::string built = R"("code":"SF-1","name":"Sofa Vega")";
  struct Case {
    const char* label;
    std::string input;
    // A given productId is rewritten to lower-case canonical form; the other ids are only trimmed
    // and keep their case. Limits count characters, not bytes: 500 times я is 1000 bytes and
    // passes, 501 times a fails. Lead times of 0 and -3 are left out, not refused.
    std::string answer;
  } cases[] = {
      {"a new id when absent", "{" + base + "}", "{" + built + R"(,"productId":"<new>"})"},
      {"a new id when blank", "{" + base + R"(,"productId":" \u3000 "})", "{" + built + R"(,"productId":"<new>"})"},
      {"the given id rewritten", "{" + base + R"(,"productId":" {0B0D6A4E-8A39-4C43-9F3E-2D1C5B6A7E81} "})",
       "{" + built + R"(,"productId":")" + kId + R"("})"},
      {"32 digits rewritten", "{" + base + R"(,"productId":"0b0d6a4e8a394c439f3e2d1c5b6a7e81"})",
       "{" + built + R"(,"productId":")" + kId + R"("})"},
      {"other ids trimmed, never rewritten",
       "{" + base + R"(,"productId":")" + kId + R"(","categoryId":" )" + kUpper + R"( ","modelId":")" + kUpper +
           R"(","fabricVariantId":")" + kUpper + R"(","firmId":")" + kUpper + R"("})",
       R"({"categoryId":")" + kUpper + R"(",)" + built + R"(,"fabricVariantId":")" + kUpper + R"(","firmId":")" +
           kUpper + R"(","modelId":")" + kUpper + R"(","productId":")" + kId + R"("})"},
      {"texts trimmed, blank ones left out",
       "{" + base + R"(,"description":" short ","fullDescription":"  ","versionKey":" v2 ","categoryId":"  "})",
       "{" + built + R"(,"description":"short","productId":"<new>","versionKey":"v2"})"},
      {"an extra key is not sent", "{" + base + R"(,"colour":"red"})", "{" + built + R"(,"productId":"<new>"})"},
      {"a one-character code is the schema's to refuse", R"({"code":"S","name":""})",
       R"({"code":"S","name":"","productId":"<new>"})"},
      {"lead time 5 sent", "{" + base + R"(,"leadTimeDays":5})", "{" + built + R"(,"leadTimeDays":5,"productId":"<new>"})"},
      {"lead time 0 left out", "{" + base + R"(,"leadTimeDays":0})", "{" + built + R"(,"productId":"<new>"})"},
      {"lead time -3 left out", "{" + base + R"(,"leadTimeDays":-3})", "{" + built + R"(,"productId":"<new>"})"},
      {"lead time 5.5 refused by the decoding", "{" + base + R"(,"leadTimeDays":5.5})",
       "decoding: invalid type: floating point `5.5`, expected i64"},
      {"images trimmed in order", "{" + base + R"(,"images":[" b.jpg ","a.jpg"]})",
       "{" + built + R"(,"images":["b.jpg","a.jpg"],"productId":"<new>"})"},
      {"an empty image list left out", "{" + base + R"(,"images":[]})", "{" + built + R"(,"productId":"<new>"})"},
      {"24 images of 500 characters", "{" + base + R"(,"images":)" + images(24, repeat("я", 500)) + "}",
       "{" + built + R"(,"images":)" + images(24, repeat("я", 500)) + R"(,"productId":"<new>"})"},
      {"25 blank images counted first", "{" + base + R"(,"images":)" + images(25, " ") + "}",
       "at most 24 images are allowed"},
      {"24 images, one blank", "{" + base + R"(,"images":)" + images(23, "a.jpg").insert(1, R"(" ",)") + "}",
       "image path must be 1-500 characters"},
      {"an image path of 501 characters", "{" + base + R"(,"images":[")" + repeat("a", 501) + R"("]})",
       "image path must be 1-500 characters"},
      {"20000 Cyrillic letters of full description", "{" + base + R"(,"fullDescription":")" + repeat("ж", 20000) + R"("})",
       "{" + built + R"(,"fullDescription":")" + repeat("ж", 20000) + R"(","productId":"<new>"})"},
      {"20001 characters of full description", "{" + base + R"(,"fullDescription":")" + repeat("ж", 20001) + R"("})",
       "fullDescription is capped at 20000 characters"},
      {"bad productId first", "{" + base + R"(,"productId":"p-1","categoryId":"c-1"})", "productId is not a valid UUID"},
      {"bad categoryId before a long full description",
       "{" + base + R"(,"categoryId":"c-1","fullDescription":")" + repeat("a", 20001) + R"("})",
       "categoryId is not a valid UUID"},
      {"long full description before a bad modelId",
       "{" + base + R"(,"modelId":"m-1","fullDescription":")" + repeat("a", 20001) + R"("})",
       "fullDescription is capped at 20000 characters"},
      {"bad modelId", "{" + base + R"(,"modelId":"m-1","fabricVariantId":"v-1"})", "modelId is not a valid UUID"},
      {"bad fabricVariantId", "{" + base + R"(,"fabricVariantId":"v-1","firmId":"f-1"})",
       "fabricVariantId is not a valid UUID"},
      {"bad firmId before the images", "{" + base + R"(,"firmId":"f-1","images":)" + images(25, "a") + "}",
       "firmId is not a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(create(c.input), in_key_order(c.answer));
  }
}

TEST(ProductCreate, EveryCallDrawsItsOwnId) {
  // No productId is given, so both calls have to draw one; using the same input twice shows that
  // the id is not derived from the other fields.
  WhProductInput input{.code = "SF-1", .name = "Sofa"};
  EXPECT_NE((*product_create_data(input))["productId"], (*product_create_data(input))["productId"]);
}

// The order here: productId, the length of fullDescription, firmId, markupPct, promoPct. A blank
// name is left out, but a blank description is sent as null. The productId is trimmed and keeps
// its case, unlike in a create. A categoryId is not checked for its form: abc goes through, while
// a firmId of f-1 is refused.
TEST(ProductPatch, BuildsItsDataOrAnswersTheFirstFailingCheck) {
  const std::string pid = R"("productId":")" + kId + R"(")";
  struct Case {
    const char* label;
    // Filled directly, not decoded from text. Designated initialisers must follow the order in
    // which the struct declares its members, so a field added to a case has to stand in its
    // declared place or the table does not compile.
    WhProductPatch patch;
    // The known keys of a pricing object are copied beside productId, and x is dropped. A numeric
    // transportValue becomes text with two decimals, 15 as 15.00; a text or null stays as it is.
    // Numeric percentages are held to 0-100: the number 100.5 is refused, the text 500 passes. A
    // pricing that is no object is ignored.
    std::string answer;
  } cases[] = {
      {"productId alone", {.product_id = " " + kId + " "}, "{" + pid + "}"},
      {"productId kept in upper case", {.product_id = kUpper}, R"({"productId":")" + kUpper + R"("})"},
      {"blank name left out, blank descriptions cleared",
       {.product_id = kId, .name = "  ", .description = " ", .full_description = ""},
       R"({"description":null,"fullDescription":null,)" + pid + "}"},
      {"texts trimmed",
       {.product_id = kId, .name = " Sofa ", .description = " d ", .full_description = " full "},
       R"({"description":"d","fullDescription":"full","name":"Sofa",)" + pid + "}"},
      {"blank categoryId and firmId left out unchecked",
       {.product_id = kId, .category_id = " ", .firm_id = "\u3000"}, "{" + pid + "}"},
      {"a categoryId that is no id is the schema's to refuse",
       {.product_id = kId, .category_id = " abc "}, R"({"categoryId":"abc",)" + pid + "}"},
      {"firmId trimmed, case kept", {.product_id = kId, .firm_id = " " + kUpper}, R"({"firmId":")" + kUpper + R"(",)" + pid + "}"},
      {"lead time above 0 sent, else left out", {.product_id = kId, .lead_time_days = 1},
       R"({"leadTimeDays":1,)" + pid + "}"},
      {"lead time 0 left out", {.product_id = kId, .lead_time_days = 0}, "{" + pid + "}"},
      {"pricing copied, transportValue 15 as text",
       {.product_id = kId,
        .pricing = json::parse(R"({"transportMode":"fixed","transportValue":15,"markupPct":100,"promoPct":0,"x":1})")},
       R"({"markupPct":100,)" + pid + R"(,"promoPct":0,"transportMode":"fixed","transportValue":"15.00"})"},
      {"transportValue as text unchanged", {.product_id = kId, .pricing = json::parse(R"({"transportValue":"15"})")},
       "{" + pid + R"(,"transportValue":"15"})"},
      {"transportValue 0.125 to even, a transportMode of any type copied",
       {.product_id = kId, .pricing = json::parse(R"({"transportValue":0.125,"transportMode":3})")},
       "{" + pid + R"(,"transportMode":3,"transportValue":"0.12"})"},
      {"negative transportValue", {.product_id = kId, .pricing = json::parse(R"({"transportValue":-5})")},
       "{" + pid + R"(,"transportValue":"-5.00"})"},
      {"nulls copied", {.product_id = kId, .pricing = json::parse(R"({"transportValue":null,"markupPct":null,"transportMode":null})")},
       R"({"markupPct":null,)" + pid + R"(,"transportMode":null,"transportValue":null})"},
      {"a percentage as text is the schema's to refuse",
       {.product_id = kId, .pricing = json::parse(R"({"markupPct":"500"})")}, R"({"markupPct":"500",)" + pid + "}"},
      {"pricing as an array ignored", {.product_id = kId, .pricing = json::parse(R"([{"markupPct":500}])")}, "{" + pid + "}"},
      {"pricing as a text ignored", {.product_id = kId, .pricing = json("fixed")}, "{" + pid + "}"},
      {"markupPct 100.5", {.product_id = kId, .pricing = json::parse(R"({"markupPct":100.5})")}, "markupPct must be 0-100"},
      {"promoPct -1", {.product_id = kId, .pricing = json::parse(R"({"markupPct":0,"promoPct":-1})")},
       "promoPct must be 0-100"},
      {"markupPct before promoPct", {.product_id = kId, .pricing = json::parse(R"({"promoPct":-1,"markupPct":101})")},
       "markupPct must be 0-100"},
      {"bad firmId before a bad markupPct",
       {.product_id = kId, .firm_id = "f-1", .pricing = json::parse(R"({"markupPct":200})")}, "firmId is not a valid UUID"},
      {"long full description before a bad firmId",
       {.product_id = kId, .full_description = repeat("ж", 20001), .firm_id = "f-1"},
       "fullDescription is capped at 20000 characters"},
      {"bad productId first", {.product_id = "  ", .full_description = repeat("ж", 20001)}, "productId is not a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(product_patch_data(c.patch)), in_key_order(c.answer));
  }
}

// Both builders look at productId first: "p" with "c" is answered for productId. The reason is
// measured after trimming, so the two letters of "  ab  " are too few although the text has six
// characters. A 32-digit categoryId passes the id check and keeps its form.
TEST(ProductCategorizeAndDelete, BuildTheirDataOrAnswerTheFirstFailingCheck) {
  struct Case {
    const char* label;
    // The builder runs while the table is being filled, before the loop sets a label, so an
    // exception thrown there would come without one.
    Result<json> data;
    std::string answer;
  } cases[] = {
      {"categorize, ids trimmed, case kept", product_categorize_data(" " + kUpper, kId + "\n"),
       R"({"categoryId":")" + kId + R"(","productId":")" + kUpper + R"("})"},
      {"categorize with a blank categoryId", product_categorize_data(kId, "  "), "categoryId is not a valid UUID"},
      {"categorize with a 32-digit categoryId passes here", product_categorize_data(kId, "7c9e6679742540de944be07fc1f90ae7"),
       R"({"categoryId":"7c9e6679742540de944be07fc1f90ae7","productId":")" + kId + R"("})"},
      {"categorize checks productId first", product_categorize_data("p", "c"), "productId is not a valid UUID"},
      {"delete, reason trimmed", product_delete_data(kId, "  sold out  "),
       R"({"productId":")" + kId + R"(","reason":"sold out"})"},
      {"delete with two letters in blanks", product_delete_data(kId, "  ab  "), "reason must be 3-300 characters"},
      {"delete checks productId first", product_delete_data("x", "ab"), "productId is not a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(c.data), in_key_order(c.answer));
  }
}

}  // namespace
}  // namespace brovask
