// The price-list and fabric-group import commands as the page calls them,
// signed in, with no bus and the outbox on a real SQLite file: the first
// failing text and nothing stored, or the compact `data` of the queued row.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "config/topology.h"
#include "envelope/topic.h"
#include "outbox_fixture.h"
#include "warehouse_cases.h"
#include "warehouse_test_call.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::kId;
using test::kUpper;
using test::repeat;

// A UUID written without hyphens. The command's own identifier check lets this spelling through
// and the schema then refuses it, so cases using it expect the schema's text and not "is not a
// valid UUID".
const std::string kHex32 = "7c9e6679742540de944be07fc1f90ae7";
// The limit applies to the base64 text: 6,000,000 characters carry 4,500,000 bytes, since four
// characters encode three bytes. Staging a single price list words the same limit as "the file
// must be".
const std::string kEachFile = "each file must be 1 byte to ~4.5 MB";
// The answer of the from-file command for too few files as well as too many. The stage command
// leaves an empty list to the schema instead.
const std::string kGroupFiles = "upload one or two files — the .docx group map and the .xlsx collection sheet";

// Turns text into a quoted JSON string with escapes. Cases pass line breaks and tabs inside names
// and contents, and those would make the arguments invalid JSON if they were pasted in raw.
std::string q(const std::string& text) { return json(text).dump(); }
std::string file(const std::string& name, const std::string& base64) {
  return R"({"fileName":)" + q(name) + R"(,"base64":)" + q(base64) + "}";
}
// Makes n distinct, valid files named f0.xlsx, f1.xlsx and so on, and "[]" for zero. The separator
// is written before every item but the first, so no trailing comma is left.
std::string files(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + file("f" + std::to_string(i) + ".xlsx", "QUJD");
  return out + "]";
}
std::string entry(const std::string& source, const std::string& target) {
  return R"({"sourceColumn":)" + q(source) + R"(,"targetField":)" + q(target) + "}";
}
// Every entry has the same target, so only n = 1 gives a mapping that can be accepted. With 100
// entries the count check passes and the duplicate target is reported, which proves that 100 is
// still within the limit.
std::string entries(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + entry("c", "model");
  return out + "]";
}
// Wraps a record under the single argument `input`. The price-list confirm, publish and void
// commands take importId at the top level and are called without this wrapper, while the
// fabric-group confirm and abort commands need it.
std::string input(const std::string& record) { return R"({"input":)" + record + "}"; }
// `mappings` and `more` are raw JSON, not text to be quoted. `more` goes in just before the
// closing brace, so it has to bring its own leading comma, as in ,"sheet":"  ".
std::string mapping(const std::string& mappings, const std::string& more = "") {
  return input(R"({"firmId":")" + kId + R"(","mappings":)" + mappings + more + "}");
}
// Only the key is escaped; the file list and the extra members go in as written. Cases add
// importId through `more`, because its absence, a null and an empty text lead to different
// results.
std::string template_import(const std::string& key, const std::string& file_list, const std::string& more = "") {
  return input(R"({"template":)" + q(key) + R"(,"files":)" + file_list + more + "}");
}
// Always sends an importId. Cases about an identifier the command makes itself, or one with blanks
// around it, build the record with `input` directly.
std::string group(const std::string& file_list, const std::string& more = "") {
  return input(R"({"importId":")" + kId + R"(","files":)" + file_list + more + "}");
}
// Has no importId, because staging a file makes one. The expected data of these cases therefore
// holds "*" in that place.
std::string stage(const std::string& firm, const std::string& name, const std::string& content) {
  return input(R"({"firmId":)" + q(firm) + R"(,"fileName":)" + q(name) + R"(,"fileBase64":)" + q(content) + "}");
}
// Yields a bare object that serves as the complete arguments of the price-list commands, or as the
// record handed to `input` for the fabric-group ones.
std::string import_id(const std::string& id, const std::string& more = "") {
  return R"({"importId":)" + q(id) + more + "}";
}

// What a case expects: the queued row's `data` ("*" for an id the command
// makes), the exact refusal, or a refusal that starts so.
enum class Expect { Data, Text, Starts };
// One call and its expected answer, run by ImportCommands::run. The four helpers below build cases
// so that the table shows the kind of outcome by name.
struct Case {
  const char* label;
  const char* command;
  std::string args;
  Expect kind;
  // For Data this has to match the compact dump byte for byte: no spaces, keys in alphabetical
  // order, and whole-number prices in floating-point form such as 7.0.
  std::string expect;
};
Case data(const char* label, const char* command, std::string args, std::string expect) {
  return {label, command, std::move(args), Expect::Data, std::move(expect)};
}
Case text(const char* label, const char* command, std::string args, std::string expect) {
  return {label, command, std::move(args), Expect::Text, std::move(expect)};
}
// Checks only the opening words that schema refusals share, so such a case proves that the schema
// stopped the call but not which field was at fault.
Case schema(const char* label, const char* command, std::string args) {
  return {label, command, std::move(args), Expect::Starts, "data validation failed for "};
}
// Adds the prefix for arguments that could not be decoded, so a case states only the reason. The
// prefix names the argument `input`, which limits this helper to commands that take one.
Case decoding(const char* label, const char* command, std::string args, std::string expect) {
  return {label, command, std::move(args), Expect::Text,
          "invalid args `input` for command `" + std::string(command) + "`: " + expect};
}

// GoogleTest makes a new fixture object for each test, so every test begins with its own outbox.
// Arguments go in through `call`, and `run` adds the signed-in user, the comparison and the look
// into the stored rows.
class ImportCommands : public ::testing::Test {
 protected:
  // Uses the topology file from the source tree, so the commands are tested against the real event
  // configuration and not a copy kept for the tests.
  ImportCommands() {
    auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
    // ASSERT macros return from the function and cannot be used in a constructor. Throwing makes
    // the test fail with the load error and keeps the line below from dereferencing a failed
    // result.
    if (!topology) throw std::runtime_error(topology.error().text());
    fx.state().topology = std::move(*topology);
  }

  // Folds success and refusal into one string, so the caller has to tell them apart by content.
  // That suits the tests, which compare refusals as plain text and parse the rest as a receipt.
  std::string call(const std::string& command, const std::string& args) {
    auto answer = test::page_call(fx.handle(), command, args);
    return answer ? *answer : answer.error().message;
  }

  // Signs in with the manage right once, then makes each call and follows one of two paths. A
  // refusal is compared as text and must leave the number of rows unchanged. A success must answer
  // with a receipt, whose id leads to the queued row, and that row's `data` is compared with the
  // expected text. A failed ASSERT leaves this function, so the remaining cases of the table are
  // then not run.
  void run(const std::vector<Case>& cases) {
    fx.sign_in({{"warehouse", {"manage"}}});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      // Earlier cases of the same table leave their rows in the outbox, so a refusal is checked
      // against the count just before its own call and not against zero.
      const std::size_t before = fx.rows().size();
      const std::string answer = call(c.command, c.args);
      if (c.kind != Expect::Data) {
        // Cuts both sides to 400 bytes. If a call with a file of six million characters is wrongly
        // accepted or echoed, the failure report stays readable. Anything beyond the first 400
        // bytes is not compared.
        if (c.kind == Expect::Text) EXPECT_EQ(answer.substr(0, 400), c.expect.substr(0, 400));
        else EXPECT_TRUE(answer.starts_with(c.expect)) << answer.substr(0, 400);
        EXPECT_EQ(fx.rows().size(), before);
        continue;
      }
      // With exceptions switched off, text that is not JSON gives a discarded value. It fails the
      // object check below, and the report shows the refusal that came back in place of a receipt.
      auto receipt = json::parse(answer, nullptr, false);
      ASSERT_TRUE(receipt.is_object()) << answer.substr(0, 400);
      // The receipt does not carry the data itself, only the id under which the row was stored.
      auto row = fx.row(receipt["id"]);
      ASSERT_TRUE(row);
      // No bus is connected in these tests, so the row cannot move on and has to be still waiting.
      EXPECT_EQ(row->state, "queued");
      auto sent = json::parse(row->payload)["data"];
      // The identifier is swapped out only where the case expects "*". An identifier given by the
      // caller stays in place and is compared exactly, and if the command sent none where "*" is
      // expected, the final comparison fails on the missing key.
      if (sent.contains("importId") && json::parse(c.expect).value("importId", "") == "*") {
        auto made = Uuid::parse(sent["importId"].get<std::string>());
        ASSERT_TRUE(made);
        // Version 4 is the random kind, which shows that the identifier was generated and not
        // taken from the input.
        EXPECT_EQ(made->version(), 4);
        // Writing the parsed value back gives the canonical spelling, so equality rules out
        // capitals, braces or missing hyphens in a generated identifier.
        EXPECT_EQ(made->to_string(), sent["importId"]);
        // From here the text no longer depends on a random value and can be compared as a whole.
        sent["importId"] = "*";
      }
      const std::string got = sent.dump();
      // Lengths are compared first because they are short to print. For a long payload this number
      // is the only hint of how far the two texts differ.
      EXPECT_EQ(got.size(), c.expect.size());
      // EXPECT_EQ prints both operands when it fails, which for the largest cases would be
      // megabytes. From 2000 bytes up only a yes-or-no comparison is made.
      if (got.size() < 2000) EXPECT_EQ(got, c.expect);
      else EXPECT_TRUE(got == c.expect) << "the long data differs";
    }
  }

  test::OutboxFixture fx;
};

// The cases pin the order of the checks: the firm, then the number of entries, then the entries
// themselves, and the schema last. Within an entry the source column comes before the duplicate
// check, so a blank source is reported even when its target is already taken. Targets are trimmed
// before they are compared, which makes "group" and " group " duplicates. The same source column
// may be repeated; in that case it is the target that is refused.
TEST_F(ImportCommands, PriceListMapping) {
  const std::string cyr200 = repeat("ж", 200);
  // Unlike most optional values in these commands, the sheet is always sent: absent or blank
  // becomes null in the data. An entry's extra `transform` key is accepted on input and does not
  // reach the data. Its length has no check of its own, so 201 characters are left to the schema.
  run({
      text("a bad firmId before 101 mappings", "wh_price_list_mapping_set",
           input(R"({"firmId":"x","mappings":)" + entries(101) + "}"), "firmId is not a valid UUID"),
      text("no mapping", "wh_price_list_mapping_set", mapping("[]"), "mappings must hold 1-100 entries"),
      text("101 mappings", "wh_price_list_mapping_set", mapping(entries(101)), "mappings must hold 1-100 entries"),
      text("100 mappings pass the count", "wh_price_list_mapping_set", mapping(entries(100)),
           "two columns mapped to \"model\""),
      text("a blank source before a taken target", "wh_price_list_mapping_set",
           mapping("[" + entry("a", "group") + "," + entry(" ", "group") + "]"), "sourceColumn must be 1-200 characters"),
      text("a taken target", "wh_price_list_mapping_set",
           mapping("[" + entry("a", "group") + "," + entry("a", " group ") + "]"), "two columns mapped to \"group\""),
      text("201 characters", "wh_price_list_mapping_set", mapping("[" + entry(cyr200 + "ж", "model") + "]"),
           "sourceColumn must be 1-200 characters"),
      text("Price", "wh_price_list_mapping_set", mapping("[" + entry("a", "Price") + "]"),
           "unknown target field \"Price\""),
      text("config", "wh_price_list_mapping_set", mapping("[" + entry("a", "config") + "]"),
           "unknown target field \"config\""),
      text("a blank target", "wh_price_list_mapping_set", mapping("[" + entry("a", "  ") + "]"),
           "unknown target field \"\""),
      data("200 characters, a trimmed target, the sheet null", "wh_price_list_mapping_set",
           mapping("[" + entry(" " + cyr200 + " ", " price ") + "," + entry("B", "firm_code") + "]"),
           R"({"firmId":")" + kId + R"(","mappings":[{"sourceColumn":")" + cyr200 +
               R"(","targetField":"price"},{"sourceColumn":"B","targetField":"firm_code"}],"sheet":null})"),
      data("a blank sheet, a transform dropped", "wh_price_list_mapping_set",
           mapping(R"([{"sourceColumn":"A","targetField":"model","transform":"upper"}])", R"(,"sheet":"  ")"),
           R"({"firmId":")" + kId + R"(","mappings":[{"sourceColumn":"A","targetField":"model"}],"sheet":null})"),
      data("a trimmed sheet and firmId as written", "wh_price_list_mapping_set",
           input(R"({"firmId":" )" + kUpper + R"( ","sheet":" Цени ","mappings":)" + entries(1) + "}"),
           R"({"firmId":")" + kUpper + R"(","mappings":[{"sourceColumn":"c","targetField":"model"}],"sheet":"Цени"})"),
      schema("a sheet of 201 characters", "wh_price_list_mapping_set",
             mapping(entries(1), R"(,"sheet":")" + repeat("s", 201) + "\"")),
  });
}

// Checks the key first, then the number of files, then each file, and leaves the rest to the
// schema. Three files that all have blank names and contents still get the answer about the
// upload, because the count is settled before any file is looked at.
TEST_F(ImportCommands, PriceListTemplateImport) {
  // Exactly the largest content allowed; one more letter makes the refused case. The accepted case
  // adds a blank in front and a line break behind, 6,000,002 characters in all, and passes because
  // the content is trimmed before it is measured.
  const std::string max = repeat("Q", 6'000'000);
  // 300 letters of two bytes each, so a limit counted in bytes would already refuse this name at
  // 600.
  const std::string name300 = repeat("ф", 300);
  // The key "ab" is inside the 1-40 range of the first check and is refused only by the schema, as
  // is an importId without hyphens or an empty one. A null importId counts as not given, and the
  // command makes a new one. The content "%%" is accepted, which shows that nothing decodes the
  // base64 at this stage.
  run({
      text("an underscore", "wh_price_list_template_import", template_import("a_b", files(1)),
           "template must be 1-40 lowercase letters, digits or dashes"),
      text("a capital", "wh_price_list_template_import", template_import("A", files(1)),
           "template must be 1-40 lowercase letters, digits or dashes"),
      text("41 characters", "wh_price_list_template_import", template_import(repeat("a", 41), files(1)),
           "template must be 1-40 lowercase letters, digits or dashes"),
      text("no file", "wh_price_list_template_import", template_import("abc", "[]"), "upload the price list .xlsx"),
      text("three files before their faults", "wh_price_list_template_import",
           template_import("abc", "[" + file("", "") + "," + file("", "") + "," + file("", "") + "]"),
           "upload the price list .xlsx"),
      text("a blank second name", "wh_price_list_template_import",
           template_import("abc", "[" + file("a.xlsx", "QQ==") + "," + file("  ", "QQ==") + "]"),
           "fileName must be 1-300 characters"),
      text("a name of 301 characters", "wh_price_list_template_import",
           template_import("abc", "[" + file(name300 + "ф", "QQ==") + "]"), "fileName must be 1-300 characters"),
      text("6,000,001 bytes", "wh_price_list_template_import", template_import("abc", "[" + file("a", max + "Q") + "]"),
           kEachFile),
      text("blank content", "wh_price_list_template_import", template_import("abc", "[" + file("a", " \n ") + "]"),
           kEachFile),
      schema("a key of two characters", "wh_price_list_template_import", template_import("ab", files(1))),
      schema("a 32-digit importId", "wh_price_list_template_import",
             template_import("abc", files(1), R"(,"importId":")" + kHex32 + "\"")),
      schema("an empty importId", "wh_price_list_template_import",
             template_import("abc", files(1), R"(,"importId":"")")),
      data("two files of 6,000,000 bytes, trimmed, any content", "wh_price_list_template_import",
           template_import(" price-v2 ", "[" + file(" " + name300 + " ", " " + max + "\n") + "," + file("b.docx", "%%") + "]",
                           R"(,"importId":")" + kId + "\""),
           R"({"files":[{"base64":")" + max + R"(","fileName":")" + name300 +
               R"("},{"base64":"%%","fileName":"b.docx"}],"importId":")" + kId + R"(","template":"price-v2"})"),
      data("a new importId", "wh_price_list_template_import", template_import("abc", files(1), R"(,"importId":null)"),
           R"({"files":[{"base64":"QUJD","fileName":"f0.xlsx"}],"importId":"*","template":"abc"})"),
  });
}

// Follows a price list through staging, confirming, publishing and voiding. Staging checks the
// firm, then the file name, then the content, so a call with several faults reports the earliest
// in that order. The later steps take an importId and, for void, an optional reason.
TEST_F(ImportCommands, PriceListStagingAndLifecycle) {
  const std::string max = repeat("Q", 6'000'000);
  // The reason is measured after trimming: " abc " is sent as "abc" and passes at exactly 3, while
  // "ab" is refused. A blank or null reason is not an error and is left out of the data, so the
  // minimum applies only when something was written. Identifiers are trimmed but keep their
  // capitals.
  run({
      text("a bad firmId before a blank name", "wh_price_list_stage_from_file", stage("x", " ", "QQ=="),
           "firmId is not a valid UUID"),
      text("a blank name before bad content", "wh_price_list_stage_from_file", stage(kId, " ", ""),
           "fileName must be 1-300 characters"),
      text("301 characters", "wh_price_list_stage_from_file", stage(kId, repeat("n", 301), "QQ=="),
           "fileName must be 1-300 characters"),
      text("6,000,001 bytes", "wh_price_list_stage_from_file", stage(kId, "a.xlsx", max + "Q"),
           "the file must be 1 byte to ~4.5 MB"),
      text("blank content", "wh_price_list_stage_from_file", stage(kId, "a.xlsx", "  "),
           "the file must be 1 byte to ~4.5 MB"),
      schema("a firmId without hyphens", "wh_price_list_stage_from_file", stage(kHex32, "a.xlsx", "QQ==")),
      data("6,000,000 bytes and a name of 300", "wh_price_list_stage_from_file",
           stage(" " + kId + " ", " " + repeat("n", 300) + " ", "\t" + max + " "),
           R"({"fileBase64":")" + max + R"(","fileName":")" + repeat("n", 300) + R"(","firmId":")" + kId +
               R"(","importId":"*"})"),
      data("any content", "wh_price_list_stage_from_file", stage(kId, "list.pdf", "not base64!"),
           R"({"fileBase64":"not base64!","fileName":"list.pdf","firmId":")" + kId + R"(","importId":"*"})"),
      data("confirm, trimmed, capitals kept", "wh_price_list_confirm", import_id(" " + kUpper + " "),
           R"({"importId":")" + kUpper + R"("})"),
      text("confirm with no id", "wh_price_list_confirm", import_id(""), "importId is not a valid UUID"),
      data("publish", "wh_price_list_publish", import_id(kId), R"({"importId":")" + kId + R"("})"),
      schema("publish a 32-digit id", "wh_price_list_publish", import_id(kHex32)),
      text("void: a bad id before a short reason", "wh_price_list_void", import_id("x", R"(,"reason":"ab")"),
           "importId is not a valid UUID"),
      text("void: 2 characters", "wh_price_list_void", import_id(kId, R"(,"reason":"ab")"),
           "reason must be 3-300 characters"),
      text("void: 301 characters", "wh_price_list_void", import_id(kId, R"(,"reason":")" + repeat("r", 301) + "\""),
           "reason must be 3-300 characters"),
      data("void: 3 characters, trimmed", "wh_price_list_void", import_id(kId, R"(,"reason":" abc ")"),
           R"({"importId":")" + kId + R"(","reason":"abc"})"),
      data("void: 300 characters", "wh_price_list_void", import_id(kId, R"(,"reason":")" + repeat("r", 300) + "\""),
           R"({"importId":")" + kId + R"(","reason":")" + repeat("r", 300) + R"("})"),
      data("void: a blank reason", "wh_price_list_void", import_id(kId, R"(,"reason":"  ")"),
           R"({"importId":")" + kId + R"("})"),
      data("void: a null reason", "wh_price_list_void", import_id(kId, R"(,"reason":null)"),
           R"({"importId":")" + kId + R"("})"),
  });
}

// Two commands take the same record and treat it differently. The from-file one checks the price
// against 0-100000, sends it as a number and leaves the producer out. The stage one sends the
// price as text with two decimals, so 12.5 becomes "12.50", passes on the trimmed producer, and
// makes no range check. A change to the shared record has to keep both outcomes.
TEST_F(ImportCommands, FabricGroupImports) {
  // The same single file as files(1), but as it appears in the data: keys are sorted there, so
  // base64 comes before fileName.
  const std::string one = R"([{"base64":"QUJD","fileName":"f0.xlsx"}])";
  // Several faults reach the schema only in the stage command: an empty file list, a blank
  // producer, and an importId with blanks around it, which confirming would trim. A price of -0.0
  // belongs here too, since its text form keeps the sign as "-0.00". The number of files is
  // checked before the price, so three files with a price of -1 get the answer about files.
  run({
      text("three files before a bad price", "wh_fabric_group_import_from_file", group(files(3), R"(,"priceEur":-1)"),
           kGroupFiles),
      text("no file", "wh_fabric_group_import_from_file", group("[]"), kGroupFiles),
      text("a price below 0", "wh_fabric_group_import_from_file", group(files(1), R"(,"priceEur":-1)"),
           "priceEur must be 0-100000"),
      text("100000.01", "wh_fabric_group_import_from_file", group(files(1), R"(,"priceEur":100000.01)"),
           "priceEur must be 0-100000"),
      text("a blank second name", "wh_fabric_group_import_from_file",
           group("[" + file("a.docx", "QQ==") + "," + file(" ", "QQ==") + "]"), "fileName must be 1-300 characters"),
      data("0, the producer not sent", "wh_fabric_group_import_from_file",
           group(files(1), R"(,"priceEur":0,"producerFirm":"acme")"),
           R"({"files":)" + one + R"(,"importId":")" + kId + R"(","priceEur":0.0})"),
      data("100000", "wh_fabric_group_import_from_file", group(files(1), R"(,"priceEur":100000)"),
           R"({"files":)" + one + R"(,"importId":")" + kId + R"(","priceEur":100000.0})"),
      data("120 as the number 120", "wh_fabric_group_import_from_file", group(files(1), R"(,"priceEur":120)"),
           R"({"files":)" + one + R"(,"importId":")" + kId + R"(","priceEur":120.0})"),
      data("no price, a new id", "wh_fabric_group_import_from_file", input(R"({"files":)" + files(1) + "}"),
           R"({"files":)" + one + R"(,"importId":"*"})"),
      text("stage: a blank second name", "wh_fabric_group_import_stage",
           group("[" + file("a.docx", "QQ==") + "," + file(" ", "QQ==") + "]"), "fileName must be 1-300 characters"),
      data("stage: 12.5 as text, the producer trimmed", "wh_fabric_group_import_stage",
           group(files(1), R"(,"priceEur":12.5,"producerFirm":" acme ")"),
           R"({"files":)" + one + R"(,"importId":")" + kId + R"(","priceEur":"12.50","producerFirm":"acme"})"),
      data("stage: 0", "wh_fabric_group_import_stage", group(files(1), R"(,"priceEur":0)"),
           R"({"files":)" + one + R"(,"importId":")" + kId + R"(","priceEur":"0.00"})"),
      data("stage: 100000.01 unchecked", "wh_fabric_group_import_stage", group(files(1), R"(,"priceEur":100000.01)"),
           R"({"files":)" + one + R"(,"importId":")" + kId + R"(","priceEur":"100000.01"})"),
      data("stage: no price, no producer, a new id", "wh_fabric_group_import_stage",
           input(R"({"files":)" + files(1) + "}"), R"({"files":)" + one + R"(,"importId":"*"})"),
      schema("stage: -0 as -0.00", "wh_fabric_group_import_stage", group(files(1), R"(,"priceEur":-0.0)")),
      schema("stage: a blank producer", "wh_fabric_group_import_stage", group(files(1), R"(,"producerFirm":"  ")")),
      schema("stage: no file", "wh_fabric_group_import_stage", group("[]")),
      schema("stage: an id with blanks", "wh_fabric_group_import_stage",
             input(R"({"importId":" )" + kId + R"( ","files":)" + files(1) + "}")),
      data("confirm trims", "wh_fabric_group_import_confirm", input(import_id(" " + kId + " ")),
           R"({"importId":")" + kId + R"("})"),
      data("abort", "wh_fabric_group_import_abort", input(import_id(kId)), R"({"importId":")" + kId + R"("})"),
      text("abort: a blank id", "wh_fabric_group_import_abort", input(import_id("  ")), "importId is required"),
      schema("confirm: no UUID", "wh_fabric_group_import_confirm", input(import_id("abc"))),
  });
}

// Each record as an object with an extra key, as an array of exactly its
// fields, one short and one long.
TEST_F(ImportCommands, RecordsDecodeInBothForms) {
  // Already quoted, because the cases paste it straight into JSON arrays as an element.
  const std::string id = q(kId);
  // In array form the position decides the field, so the order of the fields is part of what the
  // page relies on: firmId, sheet, mappings for a mapping, and template, importId, files for a
  // template import. An object may carry unknown keys, but an array must have exactly the right
  // length. Decoding comes before every other check: the over-long mapping array also has an empty
  // mapping list, yet the answer is about its length of 4.
  run({
      data("mapping arrays", "wh_price_list_mapping_set", input("[" + id + R"(,null,[["A","model"]]])"),
           R"({"firmId":")" + kId + R"(","mappings":[{"sourceColumn":"A","targetField":"model"}],"sheet":null})"),
      decoding("mapping short", "wh_price_list_mapping_set", input("[" + id + R"(,null])"),
               "invalid length 2, expected struct PriceListMappingSetInput with 3 elements"),
      decoding("mapping long", "wh_price_list_mapping_set", input("[" + id + R"(,null,[],1])"),
               "invalid length 4, expected struct PriceListMappingSetInput with 3 elements"),
      decoding("entry short", "wh_price_list_mapping_set", input("[" + id + R"(,null,[["A"]]])"),
               "invalid length 1, expected struct PriceListMappingEntry with 2 elements"),
      decoding("entry long", "wh_price_list_mapping_set", input("[" + id + R"(,null,[["A","model",1]]])"),
               "invalid length 3, expected struct PriceListMappingEntry with 2 elements"),
      data("template arrays, a file with an extra key", "wh_price_list_template_import",
           input(R"(["abc",)" + id + R"(,[["a.xlsx","QQ=="],{"fileName":"b","base64":"Qg==","size":2}]])"),
           R"({"files":[{"base64":"QQ==","fileName":"a.xlsx"},{"base64":"Qg==","fileName":"b"}],"importId":")" + kId +
               R"(","template":"abc"})"),
      data("template with an extra key", "wh_price_list_template_import",
           template_import("abc", files(1), R"(,"importId":)" + id + R"(,"kind":"xlsx")"),
           R"({"files":[{"base64":"QUJD","fileName":"f0.xlsx"}],"importId":")" + kId + R"(","template":"abc"})"),
      decoding("template short", "wh_price_list_template_import", input(R"(["abc",null])"),
               "invalid length 2, expected struct PriceListTemplateImportInput with 3 elements"),
      decoding("template long", "wh_price_list_template_import", input(R"(["abc",null,[],0])"),
               "invalid length 4, expected struct PriceListTemplateImportInput with 3 elements"),
      decoding("file short", "wh_price_list_template_import", input(R"(["abc",null,[["a"]]])"),
               "invalid length 1, expected struct FabricGroupImportFileInput with 2 elements"),
      decoding("file long", "wh_price_list_template_import", input(R"(["abc",null,[["a","QQ==",1]]])"),
               "invalid length 3, expected struct FabricGroupImportFileInput with 2 elements"),
      data("stage file array", "wh_price_list_stage_from_file", input("[" + id + R"(,"a.xlsx","QQ=="])"),
           R"({"fileBase64":"QQ==","fileName":"a.xlsx","firmId":")" + kId + R"(","importId":"*"})"),
      data("stage file with an extra key", "wh_price_list_stage_from_file",
           input(R"({"firmId":)" + id + R"(,"fileName":"a.xlsx","fileBase64":"QQ==","createdBy":"ana"})"),
           R"({"fileBase64":"QQ==","fileName":"a.xlsx","firmId":")" + kId + R"(","importId":"*"})"),
      decoding("stage file short", "wh_price_list_stage_from_file", input("[" + id + R"(,"a.xlsx"])"),
               "invalid length 2, expected struct PriceListStageFileInput with 3 elements"),
      decoding("stage file long", "wh_price_list_stage_from_file", input("[" + id + R"(,"a","QQ==",null])"),
               "invalid length 4, expected struct PriceListStageFileInput with 3 elements"),
      data("group array", "wh_fabric_group_import_from_file", input("[7," + id + R"(,null,[["a","QQ=="]]])"),
           R"({"files":[{"base64":"QQ==","fileName":"a"}],"importId":")" + kId + R"(","priceEur":7.0})"),
      data("group with an extra key", "wh_fabric_group_import_from_file", group(files(1), R"(,"note":1)"),
           R"({"files":[{"base64":"QUJD","fileName":"f0.xlsx"}],"importId":")" + kId + R"("})"),
      decoding("group short", "wh_fabric_group_import_from_file", input("[7," + id + R"(,null])"),
               "invalid length 3, expected struct FabricGroupImportInput with 4 elements"),
      decoding("group long", "wh_fabric_group_import_stage", input("[7," + id + R"(,null,[],null])"),
               "invalid length 5, expected struct FabricGroupImportInput with 4 elements"),
      data("phase array", "wh_fabric_group_import_confirm", input("[" + id + "]"), R"({"importId":")" + kId + R"("})"),
      data("phase with an extra key", "wh_fabric_group_import_abort", input(R"({"importId":)" + id + R"(,"x":1})"),
           R"({"importId":")" + kId + R"("})"),
      decoding("phase short", "wh_fabric_group_import_confirm", input("[]"),
               "invalid length 0, expected struct FabricGroupImportPhaseInput with 1 elements"),
      decoding("phase long", "wh_fabric_group_import_abort", input("[" + id + ",1]"),
               "invalid length 2, expected struct FabricGroupImportPhaseInput with 1 elements"),
      {"phase without importId", "wh_fabric_group_import_confirm", input("{}"), Expect::Starts,
       "invalid args `input` for command `wh_fabric_group_import_confirm`: "},
  });
}

// Fixes the order of three gates: argument checks, then sign-in, then the right to manage. Each
// command is tried with one faulty and one valid call in both situations. The faulty call gets the
// same answer each time, so the page can show input errors whatever the user's state.
TEST_F(ImportCommands, SignedOutOrWithoutTheRightNothingIsStored) {
  // `bad` has to fail in the command's own checks, and `good` has to pass them, or the answer
  // would not show which gate stopped the call.
  struct Row {
    const char* command;
    std::string bad;
    std::string bad_answer;
    std::string good;
  } rows[] = {
      {"wh_price_list_mapping_set", mapping("[]"), "mappings must hold 1-100 entries", mapping(entries(1))},
      {"wh_price_list_template_import", template_import("a_b", files(1)),
       "template must be 1-40 lowercase letters, digits or dashes", template_import("abc", files(1))},
      {"wh_price_list_stage_from_file", stage("x", "a", "QQ=="), "firmId is not a valid UUID", stage(kId, "a", "QQ==")},
      {"wh_price_list_confirm", import_id("x"), "importId is not a valid UUID", import_id(kId)},
      {"wh_price_list_publish", import_id("x"), "importId is not a valid UUID", import_id(kId)},
      {"wh_price_list_void", import_id(kId, R"(,"reason":"ab")"), "reason must be 3-300 characters", import_id(kId)},
      {"wh_fabric_group_import_stage", group("[" + file(" ", "QQ==") + "]"), "fileName must be 1-300 characters",
       group(files(1))},
      {"wh_fabric_group_import_from_file", group("[]"), kGroupFiles, group(files(1))},
      {"wh_fabric_group_import_confirm", input(import_id(" ")), "importId is required", input(import_id(kId))},
      {"wh_fabric_group_import_abort", input(import_id(" ")), "importId is required", input(import_id(kId))},
  };
  // No one is signed in yet. The calls go through `call` and not `run`, because `run` would sign
  // in a user with the manage right first.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(call(r.command, r.bad), r.bad_answer);
    EXPECT_EQ(call(r.command, r.good), "not signed in");
  }
  // Viewing alone is not enough. From here a valid call gets past the sign-in gate and stops at
  // the missing right, which the answer names.
  fx.sign_in({{"warehouse", {"view"}}});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(call(r.command, r.bad), r.bad_answer);
    EXPECT_EQ(call(r.command, r.good), "permission denied: warehouse.manage required");
  }
  // Covers both loops together, so neither a refused argument, a missing session nor a missing
  // right has left a row to be sent later.
  EXPECT_TRUE(fx.rows().empty());
}

}  // namespace
}  // namespace brovask
