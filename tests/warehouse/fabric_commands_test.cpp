// The fabric and fabric variant commands through the dispatcher.
#include <string>

#include <gtest/gtest.h>

#include "road_cases.h"

namespace brovask {
namespace {

using nlohmann::json;
using namespace test;


// `count` image entries: `blank` blank ones first, then p0.jpg, p1.jpg, ...
std::string entries(std::size_t count, std::size_t blank = 0) {
  // Numbers follow the position in the list, so entries(3, 1) gives a blank, then " p1.jpg " and "
  // p2.jpg ". The names are padded so that trimming is tested along with the limit, and dump()
  // escapes the tab, which JSON does not allow raw inside a string.
  json list = json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(i < blank ? " \t " : " p" + std::to_string(i) + ".jpg ");
  return list.dump();
}
// The list a command should send for entries() called with the same two numbers: blanks dropped,
// padding trimmed, order kept. kept(30, 6) runs from p6.jpg to p29.jpg, which is 24 entries.
std::string kept(std::size_t count, std::size_t blank = 0) {
  json list = json::array();
  for (std::size_t i = blank; i < count; ++i) list.push_back("p" + std::to_string(i) + ".jpg");
  return list.dump();
}

using FabricCommands = test::ManagerRoad;

// Rows with two mistakes fix the order of checks: name, fabricId, parentId, images, priceGroup,
// and after them the schema. The two ids are treated differently: fabricId is parsed and sent in
// lower-case hyphenated form, while parentId is trimmed and sent as typed, so the braced, urn and
// 32-digit forms of a parent pass the command but fail the schema.
TEST_F(FabricCommands, CreateChecksInOrderAndRewritesItsOwnId) {
  // Pastes extra in after the name, so it must be empty or begin with a comma.
  auto fabric = [](const std::string& extra) { return R"({"input":{"name":"Linen")" + extra + "}}"; };
  // The data expected when the command makes the id itself; NEW stands in for a value the test
  // cannot know in advance.
  auto sent = [](const std::string& extra) { return R"({"fabricId":"NEW","name":"Linen")" + extra + "}"; };
  // The data expected when the caller supplied an id: the same id in its rewritten form, so {UPPER
  // CASE} has to arrive as kLower.
  auto given = [](const std::string& id) { return R"({"fabricId":")" + id + R"(","name":"Linen"})"; };
  // Limits are tested on both sides. The image limit applies after blanks are dropped, so 30
  // entries with 6 blank pass as 24 and 25 filled ones fail. Name length is counted in characters:
  // 200 Cyrillic letters take 400 bytes in UTF-8 and still pass. Blank optional fields are left
  // out of the data rather than sent as null. The range of priceEur is left to the schema: 100000
  // is sent as 100000.0, while -1 and 100000.5 are refused there.
  struct Case {
    const char* label;
    std::string args;
    // Holds either the data sent or an error message. For schema refusals the message stops at …
    // after the topic and version, leaving the validator's detail open.
    std::string expected;
  } cases[] = {
      {"a new id when absent", fabric(""), sent("")},
      {"a new id when blank", fabric(R"(,"fabricId":"  ")"), sent("")},
      {"everything given",
       fabric(R"(,"description":" soft ","parentId":" )" + kUpper + R"( ","images":[" a.jpg "],"priceGroup":" IV ","priceEur":12.5,"x":1)"),
       sent(R"(,"description":"soft","parentId":")" + kUpper + R"(","images":["a.jpg"],"priceGroup":"IV","priceEur":12.5)")},
      {"as an exact array", R"({"input":["Linen",null,null,null,null,"I",0]})", sent(R"(,"priceGroup":"I","priceEur":0.0)")},
      {"a short array", R"({"input":["Linen",null,null,null,null,"I"]})",
       "invalid args `input` for command `wh_fabric_create`: invalid length 6, expected struct WhFabricInput with 7 elements"},
      {"a long array", R"({"input":["Linen",null,null,null,null,"I",0,null]})",
       "invalid args `input` for command `wh_fabric_create`: invalid length 8, expected struct WhFabricInput with 7 elements"},
      {"without name", R"({"input":{"fabricId":")" + kId + R"("}})",
       "invalid args `input` for command `wh_fabric_create`: missing field `name`"},
      {"priceEur as text", fabric(R"(,"priceEur":"5")"),
       "invalid args `input` for command `wh_fabric_create`: invalid type: string \"5\", expected f64"},
      {"braces in upper case rewritten", fabric(R"(,"fabricId":" {)" + kUpper + R"(} ")"), given(kLower)},
      {"32 digits rewritten", fabric(R"(,"fabricId":")" + kDigits + R"(")"), given(kLower)},
      {"urn rewritten", fabric(R"(,"fabricId":"urn:uuid:)" + kUpper + R"(")"), given(kLower)},
      {"URN:UUID: refused", fabric(R"(,"fabricId":"URN:UUID:)" + kUpper + R"(")"), "fabricId is not a valid UUID"},
      {"a 32-digit parent is the schema's to refuse", fabric(R"(,"parentId":")" + kDigits + R"(")"),
       "data validation failed for warehouse.fabric.create v2: …"},
      {"a braced parent likewise", fabric(R"(,"parentId":"{)" + kId + R"(}")"), "data validation failed for warehouse.fabric.create v2: …"},
      {"a urn parent likewise", fabric(R"(,"parentId":"urn:uuid:)" + kId + R"(")"), "data validation failed for warehouse.fabric.create v2: …"},
      {"a blank name", R"({"input":{"name":" \u3000 "}})", "name must be 1-200 characters"},
      {"200 Cyrillic letters", R"({"input":{"name":")" + repeat("л", 200) + R"("}})",
       R"({"fabricId":"NEW","name":")" + repeat("л", 200) + R"("})"},
      {"201 Cyrillic letters before a bad id", R"({"input":{"name":")" + repeat("л", 201) + R"(","fabricId":"f"}})",
       "name must be 1-200 characters"},
      {"bad id before bad parent", fabric(R"(,"fabricId":"f","parentId":"p")"), "fabricId is not a valid UUID"},
      {"bad parent before too many images", fabric(R"(,"parentId":"p","images":)" + entries(25)), "parentId is not a valid UUID"},
      {"30 images, 6 blank", fabric(R"(,"images":)" + entries(30, 6)), sent(R"(,"images":)" + kept(30, 6))},
      {"25 images", fabric(R"(,"images":)" + entries(25)), "images must hold at most 24 entries"},
      {"only blank images", fabric(R"(,"images":)" + entries(3, 3)), sent("")},
      {"no images", fabric(R"(,"images":[])"), sent("")},
      {"duplicate images kept", fabric(R"(,"images":["a","a"])"), sent(R"(,"images":["a","a"])")},
      {"an image entry of 501", fabric(R"(,"images":[")" + repeat("i", 501) + R"("])"),
       "data validation failed for warehouse.fabric.create v2: …"},
      {"too many images before a bad group", fabric(R"(,"images":)" + entries(25) + R"(,"priceGroup":"VII")"),
       "images must hold at most 24 entries"},
      {"group in lower case", fabric(R"(,"priceGroup":"iv")"), "priceGroup must be I–VI"},
      {"group VII", fabric(R"(,"priceGroup":"VII")"), "priceGroup must be I–VI"},
      {"a blank group", fabric(R"(,"priceGroup":"  ")"), sent("")},
      {"priceEur 100000", fabric(R"(,"priceEur":100000)"), sent(R"(,"priceEur":100000.0)")},
      {"priceEur -1", fabric(R"(,"priceEur":-1)"), "data validation failed for warehouse.fabric.create v2: …"},
      {"priceEur 100000.5", fabric(R"(,"priceEur":100000.5)"), "data validation failed for warehouse.fabric.create v2: …"},
      {"a description of 2001", fabric(R"(,"description":")" + repeat("d", 2001) + R"(")"),
       "data validation failed for warehouse.fabric.create v2: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The last argument names the id member that may be newly made, so it can be matched against
    // NEW; an id supplied by the caller is still compared by its value.
    expect_outcome(outcome("wh_fabric_create", c.args, "fabricId"), c.expected);
  }
  // Called without the name of the id member, so that the real ids come back. In the table above
  // two equal ids would go unnoticed, since both would read NEW.
  auto first = json::parse(outcome("wh_fabric_create", fabric("")));
  auto second = json::parse(outcome("wh_fabric_create", fabric("")));
  EXPECT_NE(first["fabricId"], second["fabricId"]);
}

// An update must tell "clear this" from "leave this alone". A blank parentId or priceGroup is sent
// as null and clears the field, while an absent or null one is left out; a blank name is left out
// too, as a name cannot be cleared. The checks run in another order than for create: fabricId,
// priceGroup, name, parentId. Neither command rewrites fabricId, so 32 digits or braces go on to
// the schema and are refused there.
TEST_F(FabricCommands, UpdateClearsBlanksAndDeleteSendsTheIdAsGiven) {
  // One fragment serves both the arguments and the expected data, because the id passes through
  // unchanged.
  const std::string id = R"("fabricId":")" + kId + R"(")";
  struct Case {
    const char* command;
    // Two rows break more than one field at decoding: a missing fabricId is reported before a
    // numeric name, and a numeric name before a numeric priceGroup, so the first bad argument in
    // that order decides the answer.
    std::string args;
    std::string expected;
  } cases[] = {
      {"wh_fabric_update", "{" + id + "}", "{" + id + "}"},
      {"wh_fabric_update", "{" + id + R"(,"name":" Wool ","parentId":" )" + kUpper + R"( ","priceGroup":" VI "})",
       "{" + id + R"(,"name":"Wool","parentId":")" + kUpper + R"(","priceGroup":"VI"})"},
      {"wh_fabric_update", "{" + id + R"(,"name":" ","parentId":"","priceGroup":"\t"})",
       "{" + id + R"(,"parentId":null,"priceGroup":null})"},
      {"wh_fabric_update", "{" + id + R"(,"parentId":null,"priceGroup":null})", "{" + id + "}"},
      {"wh_fabric_update", "{" + id + R"(,"priceGroup":"VII","name":")" + repeat("н", 201) + R"("})",
       "priceGroup must be I, II, III, IV, V, VI or empty"},
      {"wh_fabric_update", "{" + id + R"(,"name":")" + repeat("н", 201) + R"(","parentId":"p"})", "name must be 1-200 characters"},
      {"wh_fabric_update", "{" + id + R"(,"name":")" + repeat("н", 200) + R"("})",
       "{" + id + R"(,"name":")" + repeat("н", 200) + R"("})"},
      {"wh_fabric_update", "{" + id + R"(,"parentId":"p"})", "parentId is not a valid UUID"},
      {"wh_fabric_update", R"({"fabricId":" ","priceGroup":"VII"})", "fabricId is not a valid UUID"},
      {"wh_fabric_update", R"({"fabricId":")" + kDigits + R"("})", "data validation failed for warehouse.fabric.update v2: …"},
      {"wh_fabric_update", R"({"fabricId":")" + kId + R"(","name":5,"priceGroup":5})",
       "invalid args `name` for command `wh_fabric_update`: invalid type: integer `5`, expected a string"},
      {"wh_fabric_update", R"({"name":5})",
       "invalid args `fabricId` for command `wh_fabric_update`: command wh_fabric_update missing required key fabricId"},
      {"wh_fabric_delete", R"({"fabricId":" )" + kUpper + R"( "})", R"({"fabricId":")" + kUpper + R"("})"},
      {"wh_fabric_delete", R"({"fabricId":" "})", "fabricId is not a valid UUID"},
      {"wh_fabric_delete", R"({"fabricId":"{)" + kId + R"(}"})", "data validation failed for warehouse.fabric.delete v1: …"},
  };
  for (const auto& c : cases) {
    // These rows have no label, so the start of the arguments identifies them. The cut at 120
    // bytes keeps the names of 200 and 201 letters from flooding the message.
    SCOPED_TRACE(c.args.substr(0, 120));
    // No id member is named here, since neither command makes an id; the ids are compared as sent.
    expect_outcome(outcome(c.command, c.args), c.expected);
  }
}

// On create, variantId is the record's own id and is made or rewritten, while fabricId points to
// another record and is merely trimmed. On update, variantId is trimmed but not rewritten, so its
// upper case survives and a 32-digit form is left for the schema to refuse.
TEST_F(FabricCommands, VariantCreateAndUpdate) {
  // Holds the two required fields, so a row can add one optional field through extra, written with
  // its leading comma.
  auto variant = [](const std::string& extra) {
    return R"({"input":{"fabricId":")" + kId + R"(","exactColor":"Sand")" + extra + "}}";
  };
  // The expected data for variant() with the same two required fields and a newly made variantId;
  // extra holds what the optional fields should turn into.
  auto sent = [](const std::string& extra) {
    return R"({"exactColor":"Sand","fabricId":")" + kId + R"(","variantId":"NEW")" + extra + "}";
  };
  // The array form has five places: fabricId, exactColor, code, variantId, images, so the null in
  // the fourth asks for a new id. The code is measured after trimming, which lets 64 letters with
  // a space on either side pass while 65 fail. A bad fabricId is reported before a blank colour,
  // and a bad variantId before a long code. The two commands word the colour limit differently, so
  // the messages cannot be shared between their rows.
  struct Case {
    const char* label;
    const char* command;
    std::string args;
    std::string expected;
  } cases[] = {
      {"a new id when absent", "wh_fabric_variant_create", variant(""), sent("")},
      {"a new id when blank", "wh_fabric_variant_create", variant(R"(,"variantId":" ")"), sent("")},
      {"braces in upper case rewritten, fabricId kept", "wh_fabric_variant_create",
       R"({"input":{"fabricId":" )" + kUpper + R"( ","exactColor":" Sand ","variantId":"{)" + kUpper + R"(}"}})",
       R"({"exactColor":"Sand","fabricId":")" + kUpper + R"(","variantId":")" + kLower + R"("})"},
      {"as an exact array", "wh_fabric_variant_create", R"({"input":[")" + kId + R"(","Sand"," C-1 ",null,["a.jpg"]]})",
       sent(R"(,"code":"C-1","images":["a.jpg"])")},
      {"a short array", "wh_fabric_variant_create", R"({"input":[")" + kId + R"(","Sand",null,null]})",
       "invalid args `input` for command `wh_fabric_variant_create`: invalid length 4, expected struct WhFabricVariantInput with 5 elements"},
      {"without exactColor", "wh_fabric_variant_create", R"({"input":{"fabricId":")" + kId + R"("}})",
       "invalid args `input` for command `wh_fabric_variant_create`: missing field `exactColor`"},
      {"bad fabricId before a blank colour", "wh_fabric_variant_create", R"({"input":{"fabricId":"f","exactColor":" "}})",
       "fabricId is not a valid UUID"},
      {"a 32-digit fabricId is the schema's to refuse", "wh_fabric_variant_create",
       R"({"input":{"fabricId":")" + kDigits + R"(","exactColor":"Sand"}})",
       "data validation failed for warehouse.fabric.variant.create v1: …"},
      {"a blank colour", "wh_fabric_variant_create", R"({"input":{"fabricId":")" + kId + R"(","exactColor":" "}})",
       "exactColor must be 1-200 characters"},
      {"200 Cyrillic letters of colour", "wh_fabric_variant_create",
       R"({"input":{"fabricId":")" + kId + R"(","exactColor":")" + repeat("ц", 200) + R"("}})",
       R"({"exactColor":")" + repeat("ц", 200) + R"(","fabricId":")" + kId + R"(","variantId":"NEW"})"},
      {"201 Cyrillic letters of colour", "wh_fabric_variant_create",
       R"({"input":{"fabricId":")" + kId + R"(","exactColor":")" + repeat("ц", 201) + R"("}})",
       "exactColor must be 1-200 characters"},
      {"bad variantId before a long code", "wh_fabric_variant_create",
       variant(R"(,"variantId":"v","code":")" + repeat("к", 65) + R"(")"), "variantId is not a valid UUID"},
      {"64 Cyrillic letters of code", "wh_fabric_variant_create", variant(R"(,"code":" )" + repeat("к", 64) + R"( ")"),
       sent(R"(,"code":")" + repeat("к", 64) + R"(")")},
      {"65 Cyrillic letters of code", "wh_fabric_variant_create", variant(R"(,"code":")" + repeat("к", 65) + R"(")"),
       "code must be at most 64 characters"},
      {"a blank code", "wh_fabric_variant_create", variant(R"(,"code":"  ")"), sent("")},
      {"25 images", "wh_fabric_variant_create", variant(R"(,"images":)" + entries(25)), "images must hold at most 24 entries"},
      {"26 images, 2 blank", "wh_fabric_variant_create", variant(R"(,"images":)" + entries(26, 2)),
       sent(R"(,"images":)" + kept(26, 2))},
      {"only blank images", "wh_fabric_variant_create", variant(R"(,"images":)" + entries(2, 2)), sent("")},
      {"null inside images", "wh_fabric_variant_create", variant(R"(,"images":[null])"),
       "invalid args `input` for command `wh_fabric_variant_create`: invalid type: null, expected a string"},
      {"colour alone", "wh_fabric_variant_update", R"({"variantId":" )" + kUpper + R"( ","exactColor":" Sand "})",
       R"({"exactColor":"Sand","variantId":")" + kUpper + R"("})"},
      {"a blank colour left out", "wh_fabric_variant_update", R"({"variantId":")" + kId + R"(","exactColor":" "})",
       R"({"variantId":")" + kId + R"("})"},
      {"no colour", "wh_fabric_variant_update", R"({"variantId":")" + kId + R"("})", R"({"variantId":")" + kId + R"("})"},
      {"200 Cyrillic letters", "wh_fabric_variant_update",
       R"({"variantId":")" + kId + R"(","exactColor":")" + repeat("ц", 200) + R"("})",
       R"({"exactColor":")" + repeat("ц", 200) + R"(","variantId":")" + kId + R"("})"},
      {"201 Cyrillic letters", "wh_fabric_variant_update",
       R"({"variantId":")" + kId + R"(","exactColor":")" + repeat("ц", 201) + R"("})", "colour name must be 1-200 characters"},
      {"bad id before a long colour", "wh_fabric_variant_update",
       R"({"variantId":"v","exactColor":")" + repeat("ц", 300) + R"("})", "variantId is not a valid UUID"},
      {"a 32-digit variantId is the schema's to refuse", "wh_fabric_variant_update", R"({"variantId":")" + kDigits + R"("})",
       "data validation failed for warehouse.fabric.variant.update v1: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The id member is named for update rows as well. Their ids come from the caller, so the
    // expected data shows the real value and not NEW.
    expect_outcome(outcome(c.command, c.args, "variantId"), c.expected);
  }
}

}  // namespace
}  // namespace brovask
