// The import commands against a real nats-server (16 MiB messages): large
// files reach the stream whole, and the import facts settle the commands and
// reach the snapshot.
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/base64.h"
#include "base/log.h"
#include "bus/bus_fixture.h"
#include "bus/session.h"
#include "outbox/bus_fixture.h"
#include "state/auth_session.h"
#include "live_session.h"

namespace brovask {
namespace {

using nlohmann::json;

// Sends two price-list imports and one fabric-group import through a live session, then reads the
// stored messages back to check that no file byte was lost. The test then plays the import
// services itself: it publishes one fact for each command, tied to it by the receipt's correlation
// id. The last part waits for the three ledger rows to become applied and for the three import ids
// to appear in the snapshot. Each receipt is therefore used twice, first to find the message and
// later to find the ledger row.
const std::string kFirm = "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81";
// This id and the next go into the commands' input, so they are known beforehand. The
// stage-from-file command is given no import id; the test reads that one from the stored message.
const std::string kTemplateImport = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kGroupImport = "1b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e82";

using test::must_call;
using test::sign_in_warehouse_manager;

// A producer's price list as a real workbook: a header row and two rows.
std::string price_list_xlsx() {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's workbook.
  const auto path = std::filesystem::temp_directory_path() / ("brovask-list-" + std::to_string(::getpid()) + ".xlsx");
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Цени");
  const char* header[] = {"Модел", "Дамаска", "Група", "Цена"};
  for (int c = 0; c < 4; ++c) worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
  worksheet_write_string(sheet, 1, 0, "Алто", nullptr);
  worksheet_write_string(sheet, 1, 1, "Велур", nullptr);
  worksheet_write_string(sheet, 1, 2, "G1", nullptr);
  worksheet_write_number(sheet, 1, 3, 1249.5, nullptr);
  worksheet_write_string(sheet, 2, 0, "Нова", nullptr);
  worksheet_write_string(sheet, 2, 1, "Лен", nullptr);
  worksheet_write_string(sheet, 2, 2, "G2", nullptr);
  worksheet_write_number(sheet, 2, 3, 980, nullptr);
  // libxlsxwriter writes the file only on close, which also frees the workbook, so reading must
  // come after this line and book must not be used again.
  EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // The bytes are already in memory, so the file can go before the caller uses them.
  std::filesystem::remove(path);
  return bytes;
}

TEST(ImportLive, LargeFilesReachTheStreamAndTheImportFactsSettleThem) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  test::LiveWarehouse live(server);
  test::BusWorld& w = live.world;

  // Each text has a length divisible by four, as padded Base64 needs. Together they make
  // 12,000,000 characters: far above a 1 MiB message, yet below the server's 16 MiB (16,777,216
  // bytes) with room for the JSON around them. Different letters show up swapped or mixed files.
  const std::string big_a(6'000'000, 'A'), big_b(6'000'000, 'B');
  const json template_receipt = must_call(
      w.state, "wh_price_list_template_import",
      json{{"input", {{"template", "hendrak-v1"}, {"importId", kTemplateImport},
                      {"files", {{{"fileName", "a.xlsx"}, {"base64", big_a}}, {{"fileName", "b.xlsx"}, {"base64", big_b}}}}}}}
          .dump());
  EXPECT_EQ(template_receipt["queued"], false);
  // JetStream sequences start at 1, so a value above zero means the stream has stored the message.
  EXPECT_GT(template_receipt["streamSequence"], 0);

  const std::string workbook = price_list_xlsx();
  // The file is read without a check on the stream, so a failed read would give an empty string;
  // this stops the test before an empty workbook is sent.
  ASSERT_GT(workbook.size(), 1000u);
  const json stage_receipt = must_call(
      w.state, "wh_price_list_stage_from_file",
      json{{"input", {{"firmId", kFirm}, {"fileName", "цени.xlsx"}, {"fileBase64", base64_encode(workbook)}}}}.dump());
  const json group_receipt = must_call(
      w.state, "wh_fabric_group_import_stage",
      json{{"input", {{"importId", kGroupImport}, {"producerFirm", "hendrak"},
                      {"files", {{{"fileName", "groups.docx"}, {"base64", "UEsDBA=="}}}}}}}
          .dump());

  test::StreamMessages stream(server);
  const test::StoredMessage* template_message =
      stream.published(template_receipt, "warehouse.price.list.import.template", 1);
  ASSERT_TRUE(template_message);
  const json template_data = json::parse(template_message->data)["data"];
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of six million
  // characters, as EXPECT_EQ would.
  EXPECT_TRUE(template_data["files"][0]["base64"] == big_a);
  EXPECT_TRUE(template_data["files"][1]["base64"] == big_b);

  const test::StoredMessage* stage_message = stream.published(stage_receipt, "warehouse.price.list.stage.from.file", 1);
  ASSERT_TRUE(stage_message);
  const json stage_data = json::parse(stage_message->data)["data"];
  // The comparison is made on decoded bytes, so it covers the whole way from workbook to Base64 to
  // stream and back.
  auto staged_bytes = base64_decode(stage_data["fileBase64"].get<std::string>());
  ASSERT_TRUE(staged_bytes);
  EXPECT_TRUE(*staged_bytes == workbook);
  // The staged fact must carry this id, or has_import would later look for an import that no fact
  // mentioned.
  const std::string stage_import = stage_data["importId"];

  // The import services answer, each fact carrying its command's correlation id.
  const std::string facts[][2] = {
      {test::fact("warehouse.price.list.staged", 3,
                  R"({"importId":")" + stage_import + R"(","firmId":")" + kFirm +
                      R"(","fileName":"цени.xlsx","rows":[{"rowId":")" + test::uuid_n(801) +
                      R"(","rawModel":"Алто","rawFabric":"Велур","rawGroup":"G1","purchasePrice":"1249.50","promo":false}]})",
                  test::uuid_n(701)),
       stage_receipt["correlationId"]},
      {test::fact("warehouse.price.list.import.template.completed", 1,
                  R"({"importId":")" + kTemplateImport +
                      R"(","template":"hendrak-v1","companies":[],"unmatched":[],"skippedRows":0,"files":[{"fileName":"a.xlsx"},{"fileName":"b.xlsx"}]})",
                  test::uuid_n(702)),
       template_receipt["correlationId"]},
      {test::fact("warehouse.fabric.group.import.staged", 1,
                  R"({"importId":")" + kGroupImport +
                      R"(","companies":[],"unmatched":[],"skippedCompanies":[],"producerFirm":"hendrak"})",
                  test::uuid_n(703)),
       group_receipt["correlationId"]},
  };
  for (const auto& [text, correlation] : facts) {
    json fact = json::parse(text);
    // Set after parsing, this replaces any correlation id the fact text came with. Without it the
    // fact would not name the command it answers.
    fact["correlationId"] = correlation;
    pub.publish("brovask.events." + fact["type"].get<std::string>(), fact.dump());
  }

  // Reads the ledger afresh on each call, which is what lets the wait below see a row change.
  auto row_state = [&](const json& receipt) { return test::outbox_states(w.state)[receipt["id"]].first; };
  test::wait_for([&] {
    return row_state(template_receipt) == "applied" && row_state(stage_receipt) == "applied" &&
           row_state(group_receipt) == "applied";
  });
  // The wait tests the three rows together; these separate checks show which command was left
  // unsettled, and in what state.
  EXPECT_EQ(row_state(template_receipt), "applied");
  EXPECT_EQ(row_state(stage_receipt), "applied");
  EXPECT_EQ(row_state(group_receipt), "applied");

  auto has_import = [](const json& rows, const std::string& id) {
    // A null collection has no elements to loop over, so it counts as not holding the import, and
    // a row without an importId compares as empty text.
    for (const auto& row : rows)
      if (row.value("importId", "") == id) return true;
    return false;
  };
  test::wait_for([&] {
    const json snapshot = must_call(w.state, "snapshot", "{}");
    const auto& p = snapshot["projection"];
    return has_import(p["priceImports"], stage_import) && has_import(p["fabricGroupImports"], kTemplateImport) &&
           has_import(p["fabricGroupImports"], kGroupImport);
  });
  // The snapshot inside the wait is local to its lambda, so a new one is taken for the final
  // checks and their failure output.
  const json snapshot = must_call(w.state, "snapshot", "{}");
  EXPECT_TRUE(has_import(snapshot["projection"]["priceImports"], stage_import)) << snapshot["projection"]["priceImports"];
  // A template import's outcome is listed with the fabric-group imports, as a price-list kind.
  EXPECT_TRUE(has_import(snapshot["projection"]["fabricGroupImports"], kTemplateImport));
  EXPECT_TRUE(has_import(snapshot["projection"]["fabricGroupImports"], kGroupImport))
      << snapshot["projection"]["fabricGroupImports"];
}

}  // namespace
}  // namespace brovask
