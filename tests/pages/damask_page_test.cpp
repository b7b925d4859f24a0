// The damask page in the real program: a fabric collection's preview applied
// and discarded, a template price list's report, the overview's ladder and a
// firm's price profile.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "price_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// Published facts are a test's input, and the texts, controls and commands they lead to are what
// it checks. Each test that publishes firms uses firm numbers of its own (8, 11, 12 and 13, 9,
// 14), so rows and options looked up by firm can't be mistaken for another test's. A new test
// should take a free number and slug.
class DamaskPage : public PriceSuite<DamaskPage> {};

TEST_F(DamaskPage, AStagedCollectionIsAppliedAndADiscardedOneSaysNothingChanged) {
  page().publish(firm_fact(firm_id(8), "Hendrak", "hendrak"));
  page().publish(model_fact(model_id(8), "Модел Хендрак", firm_id(8)));
  open_view("damask");
  // A select ignores a value that has no matching option, so the option must be present before the
  // next line picks it.
  ASSERT_TRUE(holds("[...document.getElementById('damask-company').options].some((o) => o.value === 'hendrak')"));
  // Setting a select's value from script fires no event. The change event is sent by hand so that
  // the page reacts as it would to a user's choice.
  run("const s = document.getElementById('damask-company'); s.value = 'hendrak'; s.dispatchEvent(new Event('change'));");
  EXPECT_EQ(eval("document.getElementById('damask-template-fields').hidden"), false);
  EXPECT_EQ(text_of("damask-fabrics-hint"), "Hendrak Fabric collection 2026.xlsx — fabric → price group assignment");

  // Body shared by the staged and the completed answers. It leaves out importId, which is known
  // only once the page has sent its command. One assigned and one unmatched fabric give the two
  // counts checked in the report.
  const json staged_fact_data = {
      {"companies", json::array({{{"firmId", firm_id(8)}, {"slug", "hendrak"}, {"name", "Hendrak"},
                                  {"assigned", json::array({{{"name", "Рома 01"}, {"priceGroup", "II"}, {"priceEur", "24.50"}}})}}})},
      {"unmatched", json::array({{{"firmSlug", "hendrak"}, {"name", "Непозната"}, {"group", "IX"}}})},
      {"skippedCompanies", json::array()}, {"files", json::array({{{"fileName", "collection.xlsx"}}})},
      {"producerFirm", "hendrak"}};
  // Runs one import up to its preview: chooses the file, clicks, checks that the button is locked
  // while the answer is pending, then answers the stage command. The caller passes a mark taken
  // before the click, so an earlier import's command is not found again. With no command it hands
  // back the empty result for the caller to assert on, because gtest's ASSERT macros can't be used
  // in a function that returns a value.
  const auto stage = [&](std::uint64_t after) {
    choose_file("damask-file-xlsx", "collection.xlsx", "[1, 2, 3]");
    click("damask-import-btn");
    EXPECT_EQ(eval("document.getElementById('damask-import-btn').disabled"), true);
    auto command = command_after(after, "warehouse.fabric.group.import.stage");
    if (!command) return command;
    // Works on a copy, so the shared body stays without an id and the second import can't carry
    // the first one's.
    json data = staged_fact_data;
    data["importId"] = command->data["importId"];
    reply({"warehouse.fabric.group.import.staged", 1, data}, *command);
    return command;
  };

  auto after = last_command();
  const auto first = stage(after);
  ASSERT_TRUE(first);
  // The chosen bytes 1, 2, 3 travel as base64: their 24 bits split into 0, 16, 8 and 3, which is
  // "AQID".
  EXPECT_EQ(first->data["files"], json::parse(R"([{"fileName":"collection.xlsx","base64":"AQID"}])"));
  EXPECT_EQ(first->data["producerFirm"], "hendrak");
  EXPECT_FALSE(first->data.contains("priceEur"));
  // The preview is the state that offers apply and discard, so both the open dialog and the
  // visible actions are required before either is clicked.
  ASSERT_TRUE(holds("document.getElementById('damask-group-report-dialog').open && "
                    "!document.getElementById('damask-group-report-actions').hidden"));
  EXPECT_EQ(text_of("damask-group-report-title"), "Import preview — nothing changed yet");
  // textContent joins a stat's number and its label without a space, hence "1fabrics assigned".
  EXPECT_EQ(eval("[...document.querySelectorAll('#damask-group-report-stats .report-stat')].map((s) => s.textContent)"),
            json::array({"1fabrics assigned", "1unmatched"}));
  // The staged answer alone unlocks the import button; the operator's decision is still open at
  // this point.
  EXPECT_EQ(eval("document.getElementById('damask-import-btn').disabled"), false);

  // A fresh mark, so that the search below starts after the stage command.
  after = last_command();
  click("damask-group-apply");
  const auto confirm = command_after(after, "warehouse.fabric.group.import.confirm");
  ASSERT_TRUE(confirm);
  // Compares the whole body: confirming sends the import's id and nothing else, so an extra field
  // would fail here too.
  EXPECT_EQ(confirm->data, json({{"importId", first->data["importId"]}}));
  json completed = staged_fact_data;
  completed["importId"] = first->data["importId"];
  reply({"warehouse.fabric.group.import.completed", 3, completed}, *confirm);
  ASSERT_TRUE(holds("document.getElementById('damask-group-report-title').textContent === 'Fabric group import finished'"));

  after = last_command();
  const auto second = stage(after);
  ASSERT_TRUE(second);
  // The dialog still holds the first import's report, so being open proves nothing. The title's
  // return from "finished" to the preview text shows that the second staged answer has been drawn.
  ASSERT_TRUE(holds("document.getElementById('damask-group-report-title').textContent === "
                    "'Import preview — nothing changed yet' && "
                    "!document.getElementById('damask-group-report-actions').hidden"));
  after = last_command();
  click("damask-group-discard");
  const auto abort = command_after(after, "warehouse.fabric.group.import.abort");
  ASSERT_TRUE(abort);
  // The answer carries the second import's id, and its reason must reappear word for word as the
  // report's summary.
  reply({"warehouse.fabric.group.import.rejected", 1,
         {{"importId", second->data["importId"]}, {"reason", "aborted by the operator"}}},
        *abort);
  ASSERT_TRUE(holds("document.getElementById('damask-group-report-title').textContent === "
                    "'Import cancelled — nothing was changed'"));
  EXPECT_EQ(text_of("damask-group-report-summary"), "aborted by the operator");
  // A key event made by script does not set off the browser's own closing of a dialog on Escape,
  // so the check below depends on the page handling the key itself.
  run("document.getElementById('damask-group-report-dialog').dispatchEvent("
      "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));");
  EXPECT_EQ(eval("document.getElementById('damask-group-report-dialog').open"), false);
}

TEST_F(DamaskPage, APriceListImportOpensItsReportWhenItsOutcomeArrives) {
  page().publish(firm_fact(firm_id(11), "Zelt Furniture", "zelt-furniture"));
  page().publish(model_fact(model_id(11), "Модел Зелт", firm_id(11)));
  open_view("damask");
  ASSERT_TRUE(holds("[...document.getElementById('damask-company').options].some((o) => o.value === 'zelt-furniture')"));
  run("const s = document.getElementById('damask-company'); s.value = 'zelt-furniture';"
      "s.dispatchEvent(new Event('change'));");
  EXPECT_EQ(text_of("damask-pricelist-hint"),
            "ЗЕЛТ Ценова НОВ.xlsx — sofa and bed prices; mattress sheets require separate pricing");

  // The first click has no file chosen and must end in an error text. The mark is taken after it,
  // so the command found later belongs to the second click.
  click("damask-pricelist-btn");
  EXPECT_EQ(text_of("damask-pricelist-error"), "upload the price list file");
  const auto after = last_command();
  choose_file("damask-file-pricelist", "zelt.xlsx", "[4, 5, 6]");
  EXPECT_EQ(eval("document.getElementById('damask-drop-pricelist').classList.contains('has-file')"), true);
  // The size is shown in whole kilobytes, so three bytes read as 0 KB.
  EXPECT_EQ(eval("document.querySelector('#damask-drop-pricelist .drop-zone-file').textContent"), "zelt.xlsx · 0 KB");
  click("damask-pricelist-btn");
  const auto sent_import = command_after(after, "warehouse.price.list.import.template");
  ASSERT_TRUE(sent_import);
  EXPECT_EQ(sent_import->data["template"], "zelt");
  // Bytes 4, 5, 6 give the base64 text "BAUG".
  EXPECT_EQ(sent_import->data["files"], json::parse(R"([{"fileName":"zelt.xlsx","base64":"BAUG"}])"));
  // The page makes the id itself, so the test reads it from the command; the progress label shows
  // its first eight characters and the answer must repeat it.
  const std::string import = sent_import->data["importId"];
  ASSERT_TRUE(holds("document.getElementById('damask-pricelist-progress-label').textContent === " +
                    js("import " + import.substr(0, 8))));
  EXPECT_EQ(eval("document.getElementById('damask-pricelist-btn').disabled"), true);

  // The numbers differ on purpose of telling them apart: 12 priced, 4 groups, 3 skipped rows and
  // one unmatched model. A report that showed the group count in place of the priced rows would
  // fail below.
  reply({"warehouse.price.list.import.template.completed", 1,
         {{"importId", import}, {"template", "zelt"},
          {"companies", json::array({{{"firmId", firm_id(11)}, {"slug", "zelt-furniture"}, {"name", "Zelt Furniture"},
                                      {"priced", 12}, {"groups", 4}}})},
          {"unmatched", json::array({{{"model", "Лина"}, {"reason", "no such model"}}})}, {"skippedRows", 3},
          {"files", json::array({{{"fileName", "zelt.xlsx"}}})}}},
        *sent_import);
  ASSERT_TRUE(holds("document.getElementById('damask-group-report-dialog').open && "
                    "document.getElementById('damask-group-report-title').textContent === 'Price list import finished'"));
  EXPECT_EQ(eval("[...document.querySelectorAll('#damask-group-report-stats .report-stat')].map((s) => s.textContent)"),
            json::array({"12price rows applied", "1unmatched", "3Skipped rows"}));
  EXPECT_EQ(eval("[...document.querySelectorAll('#damask-group-report-details summary')].map((s) => s.textContent)"),
            json::array({"Zelt Furniture 12", "Not matched — not changed 1", "Skipped rows 3"}));
  // This import has no preview step, so the dialog it shares with the fabric import must not offer
  // apply or discard.
  EXPECT_EQ(eval("document.getElementById('damask-group-report-actions').hidden"), true);
  EXPECT_EQ(eval("document.getElementById('damask-pricelist-progress').hidden"), true);
  EXPECT_EQ(eval("document.getElementById('damask-pricelist-btn').disabled"), false);
  click("damask-group-report-close");
}

TEST_F(DamaskPage, TheOverviewCountsEachFirmsGroupsAndOpensOneGroupAtATime) {
  const std::string roma = id("7a4d0000", 1), lux = id("7a4d0000", 2);
  page().publish({"warehouse.fabric.created", 3, {{"fabricId", roma}, {"name", "Рома Обзор"}}});
  page().publish({"warehouse.fabric.created", 3, {{"fabricId", lux}, {"name", "Лукс Обзор"}}});
  page().publish(firm_fact(firm_id(12), "Обзор Едно", "obzor-edno"));
  page().publish(firm_fact(firm_id(13), "Обзор Две", "obzor-dve"));
  // Group and price are passed as JSON values; the calls below give the price as text, such as
  // "1500.00".
  const auto price = [&](const std::string& firm, const std::string& fabric, const json& group, const json& eur) {
    page().publish({"warehouse.producer.fabric.price.changed", 1,
                    {{"firmId", firm}, {"fabricId", fabric}, {"group", group}, {"priceEur", eur}}});
  };
  // Firm 12 has two fabrics in group II, which gives a count and a price range, while firm 13 has
  // a single one, which gives a plain price. The first fabric is priced for both firms, which is
  // what the overview has to list as an issue.
  price(firm_id(12), roma, "II", "120.00");
  price(firm_id(12), lux, "II", "1500.00");
  price(firm_id(13), roma, "III", "90.00");
  open_view("damask");
  click("damask-tab-overview");
  const std::string ladder = "[...document.querySelectorAll('#damask-overview-body table.ladder')]";
  // Deliberately unfinished script: it ends inside the find call, and each use adds the quoted key
  // and the closing bracket. The key is the firm's id, "::" and the group. The row is looked up
  // anew each time, so a redrawn table does not leave the test holding an old element.
  const std::string row_of = ladder + ".flatMap((t) => [...t.querySelectorAll('tr.ladder-group-row')])"
                                      ".find((r) => r.dataset.ladderKey === ";
  // Waits on the row of the price published last; facts are applied in order, so the earlier
  // prices are in as well. Without the row, find gives undefined and the reads below would throw.
  ASSERT_TRUE(holds(row_of + js(firm_id(13) + "::III") + ")"));
  // The cells run together as name, count and range: "Група II", "2" and "€120–€1,500".
  EXPECT_EQ(eval(row_of + js(firm_id(12) + "::II") + ").textContent"), "Група II2€120–€1,500");
  EXPECT_EQ(eval(row_of + js(firm_id(13) + "::III") + ").textContent"), "Група III1€90");
  const std::string issues = eval("document.querySelector('.overview-issues').textContent");
  EXPECT_NE(issues.find("fabrics offered by more than one company — "), std::string::npos) << issues;
  EXPECT_NE(issues.find("Рома Обзор"), std::string::npos) << issues;

  run(row_of + js(firm_id(12) + "::II") + ").click();");
  ASSERT_TRUE(holds(row_of + js(firm_id(12) + "::II") + ").getAttribute('aria-expanded') === 'true'"));
  // The fabric at €120 comes before the one at €1,500, which is not the order of their names.
  EXPECT_EQ(eval("[...document.querySelectorAll('#damask-overview-body tr.ladder-detail-row')].map((r) => "
                 "[r.cells[0].textContent, r.cells[2].textContent])"),
            json::parse(R"([["↳ Рома Обзор", "€120"], ["↳ Лукс Обзор", "€1,500"]])"));
  // The second group is opened with Enter instead of a click, which covers the keyboard path too.
  // Opening it must fold the first.
  run(row_of + js(firm_id(13) + "::III") + ").dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));");
  ASSERT_TRUE(holds(row_of + js(firm_id(13) + "::III") + ").getAttribute('aria-expanded') === 'true'"));
  EXPECT_EQ(eval(row_of + js(firm_id(12) + "::II") + ").getAttribute('aria-expanded')"), "false");
  // One detail row is left, the fabric at firm 13, so the button clicked next can only be that
  // row's.
  EXPECT_EQ(eval("document.querySelectorAll('#damask-overview-body tr.ladder-detail-row').length"), 1);

  // "Edit" asks the fabric's group and price for that producer.
  run("document.querySelector('#damask-overview-body tr.ladder-detail-row button').click();");
  // The optional chaining yields undefined, not an exception, while the dialog is not in the
  // document.
  ASSERT_TRUE(holds("document.getElementById('company-edit-dialog')?.open === true"));
  EXPECT_NE(text_of("company-edit-dialog").find("Рома Обзор"), std::string::npos);
  run("document.getElementById('company-edit-dialog').close();");
}

TEST_F(DamaskPage, TheProfileDialogPublishesTheExactDataClearingIncluded) {
  // The profile goes first: once the catalog shows, the profile is in the
  // model too (one stream, applied in order).
  page().publish({"warehouse.firm.price.profile.changed", 1,
                  {{"firmId", firm_id(9)}, {"transportSource", "flat"}, {"transportValue", 40}, {"markupPct", 35},
                   {"vatPct", 20}, {"promoPct", 10}, {"doublingCount", 1}, {"transportDoubling", nullptr},
                   {"bgnPeg", true}}});
  page().publish({"warehouse.company.catalog.published", 1,
                  {{"firmId", firm_id(9)}, {"templateVersion", 3},
                   {"company", {{"slug", "pelmor"}, {"name", "Pelmor"}}},
                   {"nodes", json::array({{{"slug", "pelmor"}, {"type", "company"}, {"name", "Pelmor"}},
                                          {{"slug", "lux"}, {"type", "collection"}, {"name", "Lux"}},
                                          {{"slug", "lux-1"}, {"parentSlug", "lux"}, {"type", "fabric"}, {"name", "Lux 1"},
                                           {"data", {{"priceGroup", "III"}, {"priceEur", 149.6}}}}})}}});
  open_view("damask");
  click("damask-tab-catalogs");
  const std::string button = "document.querySelector('#damask-imports-body button[data-firm-id=\"" + firm_id(9) + "\"]')";
  ASSERT_TRUE(holds(button));
  // The catalog has three nodes, the company, a collection and a fabric, yet the cell reads 2, so
  // it is not a plain count of nodes.
  EXPECT_EQ(eval(button + ".closest('tr').cells[1].textContent"), "2");
  run(button + ".click();");
  ASSERT_TRUE(holds("document.getElementById('damask-import-dialog').open"));
  EXPECT_EQ(text_of("damask-import-title"), "Pelmor");
  EXPECT_TRUE(text_of("damask-import-meta").ends_with("template v3")) << text_of("damask-import-meta");
  // The fabric's price of 149.6 is shown rounded to whole euros.
  EXPECT_EQ(eval("[...document.querySelectorAll('#damask-import-details tbody tr')].at(-1).cells[3].textContent"), "€150");
  EXPECT_EQ(eval("document.getElementById('damask-profile-source').value"), "flat");
  EXPECT_EQ(eval("document.getElementById('damask-profile-markup').value"), "35");
  EXPECT_EQ(eval("document.getElementById('damask-profile-peg').checked"), true);

  const auto after = last_command();
  // The fields are set without change events, so saving has to read them at the moment of the
  // click.
  run("document.getElementById('damask-profile-source').value = '';"
      "document.getElementById('damask-profile-markup').value = '';"
      "document.getElementById('damask-profile-vat').value = '21.5';"
      "document.getElementById('damask-profile-peg').checked = false;"
      "document.getElementById('damask-profile-save').click();");
  const auto saved = command_after(after, "warehouse.firm.price.profile.set");
  ASSERT_TRUE(saved);
  // An emptied source is sent as "perRow" and an emptied markup as 0, while "21.5" becomes a
  // number. The untouched 40, 10 and 1 come back from the published profile. Comparing the whole
  // body also proves that transportDoubling, published as null, is left out.
  EXPECT_EQ(saved->data, json({{"firmId", firm_id(9)}, {"transportSource", "perRow"}, {"transportValue", 40},
                               {"markupPct", 0}, {"vatPct", 21.5}, {"promoPct", 10}, {"doublingCount", 1},
                               {"bgnPeg", false}}));
  ASSERT_TRUE(holds("document.getElementById('damask-profile-status').textContent.startsWith('изпратено ✓ {')"));
  // Spreading the string counts characters. The leading "изпратено ✓ " takes 12 of the 72, which
  // leaves 60 for the start of the sent JSON.
  EXPECT_EQ(eval("[...document.getElementById('damask-profile-status').textContent].length"), 72);
  click("damask-import-close");
}

TEST_F(DamaskPage, ADropZoneKeepsTheFirstDroppedFileAndOpensItsChooserFromTheKeyboard) {
  open_view("damask");
  // A counter stands in for the input's click method, so no real file chooser opens; deleting it
  // uncovers the built-in method again. The drag state is sampled between the two drag events,
  // because the drop clears it. Results are kept on window for the later reads.
  run("const zone = document.getElementById('damask-drop-xlsx');"
      "const input = document.getElementById('damask-file-xlsx');"
      "window.__chooserOpened = 0; input.click = () => { window.__chooserOpened += 1; };"
      "const transfer = new DataTransfer();"
      "transfer.items.add(new File([new Uint8Array(3072)], 'first.xlsx'));"
      "transfer.items.add(new File([new Uint8Array(10)], 'second.xlsx'));"
      "zone.dispatchEvent(new DragEvent('dragenter', {dataTransfer: transfer, bubbles: true, cancelable: true}));"
      "window.__overWhileDragging = zone.classList.contains('dragover');"
      "zone.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));"
      "zone.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
      "zone.dispatchEvent(new KeyboardEvent('keydown', {key: ' ', bubbles: true, cancelable: true}));"
      "zone.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', bubbles: true, cancelable: true}));"
      "delete input.click;");
  EXPECT_EQ(eval("window.__overWhileDragging"), true);
  EXPECT_EQ(eval("document.getElementById('damask-drop-xlsx').classList.contains('dragover')"), false);
  EXPECT_EQ(eval("document.getElementById('damask-drop-xlsx').classList.contains('has-file')"), true);
  // The first file's 3072 bytes are 3 KB; the second file, of 10 bytes, must be ignored.
  EXPECT_EQ(eval("document.querySelector('#damask-drop-xlsx .drop-zone-file').textContent"), "first.xlsx · 3 KB");
  // Enter and space each open the chooser once and the letter does not, so three key presses count
  // two.
  EXPECT_EQ(eval("window.__chooserOpened"), 2);
  // A new DataTransfer supplies an empty file list, the same state as a cleared choice. The zone
  // must then drop its mark and hide the file's name.
  run("const input = document.getElementById('damask-file-xlsx');"
      "input.files = new DataTransfer().files; input.dispatchEvent(new Event('change'));");
  EXPECT_EQ(eval("document.getElementById('damask-drop-xlsx').classList.contains('has-file')"), false);
  EXPECT_EQ(eval("document.querySelector('#damask-drop-xlsx .drop-zone-file').hidden"), true);
}

TEST_F(DamaskPage, MarkupInAFirmsNameIsShownAsText) {
  const std::string name = "<img src=x onerror=alert(1)>";
  page().publish(firm_fact(firm_id(14), name, "markup-damask"));
  page().publish(model_fact(model_id(14), "Модел Маркъп", firm_id(14)));
  open_view("damask");
  // The name has to arrive as the option's literal text. Read as HTML, it would create an image
  // whose failed load calls alert, and the two checks below look for those two effects.
  ASSERT_TRUE(holds("[...document.getElementById('damask-company').options].some((o) => o.textContent === " +
                    js(name) + ")"));
  EXPECT_EQ(eval("document.querySelectorAll('#damask-view img').length"), 0);
  EXPECT_FALSE(page().window().alert_text());
}

}  // namespace
}  // namespace brovask::test
