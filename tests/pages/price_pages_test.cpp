// The price lists and publishing pages in the real program: firms and their
// mapping, a staged file taken through its statuses by the answering facts,
// our prices, the rows' pager and the publishing lists.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "price_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// The tests drive one page through static helpers, so what one test publishes can still be there
// for the next. Each test therefore takes firm and import numbers of its own, for example firms 5
// and 51 for the pager, and a new test should pick unused ones too.
class PricePages : public PriceSuite<PricePages> {};

TEST_F(PricePages, AFirmFillsTheDropDownAndNewFirmIsPublishedOnce) {
  page().publish(firm_fact(firm_id(1), "Мебели Тест", "mebeli-test"));
  open_view("wh-pricelists");
  ASSERT_TRUE(holds("[...document.getElementById('pricelists-firm').options].some((o) => o.value === " +
                    js(firm_id(1)) + " && o.textContent === 'Мебели Тест')"));
  EXPECT_EQ(eval("document.getElementById('pricelists-firm-body').hidden"), false);

  const auto after = last_command();
  // Both clicks run inside one script, so the second comes before any answer can reach the page,
  // and still only one command may follow. The spaces around the name check the trimming: the
  // command carries the bare name and a slug in Latin letters, with hyphens for the spaces between
  // words.
  run("document.getElementById('firm-new-name').value = '  Шкаф и маса ';"
      "const b = document.getElementById('firm-new-btn'); b.click(); b.click();");
  const auto created = sent(after, "warehouse.firm.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].data["name"], "Шкаф и маса");
  EXPECT_EQ(created[0].data["slug"], "shkaf-i-masa");
  EXPECT_EQ(created[0].header("X-Event-Source"), "desktop-app");
  EXPECT_FALSE(created[0].header("X-Correlation-Id").empty());
  // JetStream drops a message whose Nats-Msg-Id it has seen within its duplicate window. With the
  // envelope's own id in that header, a command sent again under the same id is stored once.
  EXPECT_EQ(created[0].header("Nats-Msg-Id"), created[0].envelope.value("id", ""));
  // The empty-name step below depends on this wait: the field must have been cleared, and the
  // button enabled again, because click() on a disabled button does nothing.
  ASSERT_TRUE(holds("document.getElementById('firm-new-name').value === '' && "
                    "!document.getElementById('firm-new-btn').disabled"));

  // An empty name sends nothing and says why.
  const auto before_empty = last_command();
  click("firm-new-btn");
  EXPECT_EQ(text_of("pricelists-error"), "new firm: enter a name");
  EXPECT_TRUE(sent(before_empty, "warehouse.firm.create").empty());
}

TEST_F(PricePages, AMappingOfModelAndPriceSendsTwoEntriesAndConfigIsRefused) {
  open_firm(firm_id(2), "Мебели Карта", "mebeli-karta");
  EXPECT_EQ(text_of("mapping-summary"), "No mapping — set the columns before the first import.");

  const auto after = last_command();
  click("mapping-edit-btn");
  // The earlier click opened the editor and the one that ends this script saves it. The price
  // column is typed with spaces around it, which must be cut, and the shade holds nothing but
  // spaces, which must count as not filled in and give no entry.
  run("const field = (t) => [...document.querySelectorAll('#mapping-editor input.mapping-source')]"
      "  .find((i) => i.dataset.target === t);"
      "field('price').value = ' Цена '; field('model').value = 'Модел'; field('shade').value = '   ';"
      "document.getElementById('mapping-edit-btn').click();");
  const auto saved = sent(after, "warehouse.price.list.mapping.set");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].data["firmId"], firm_id(2));
  // The entries come with model first although price was typed first, so the comparison also fixes
  // their order.
  EXPECT_EQ(saved[0].data["mappings"], json::parse(R"([{"sourceColumn":"Модел","targetField":"model"},
                                                       {"sourceColumn":"Цена","targetField":"price"}])"));
  // The answering fact returns the mappings just as the command carried them, so the summary below
  // is checked against what the editor really sent.
  reply({"warehouse.price.list.mapping.updated", 2, {{"firmId", firm_id(2)}, {"mappings", saved[0].data["mappings"]}}},
        saved[0]);
  ASSERT_TRUE(holds("document.getElementById('mapping-summary').textContent === "
                    "'model ← „Модел“ · price ← „Цена“' && !document.getElementById('mapping-summary').hidden"));

  const auto before_config = last_command();
  click("mapping-edit-btn");
  // A column for config is refused in the page itself: the error names the field, the editor stays
  // open with its input, and no command goes out.
  run("[...document.querySelectorAll('#mapping-editor input.mapping-source')]"
      "  .find((i) => i.dataset.target === 'config').value = 'Конфигурация';"
      "document.getElementById('mapping-edit-btn').click();");
  ASSERT_TRUE(holds("!document.getElementById('pricelists-error').hidden"));
  EXPECT_NE(text_of("pricelists-error").find("\"config\""), std::string::npos) << text_of("pricelists-error");
  EXPECT_EQ(eval("document.getElementById('mapping-editor').hidden"), false);
  EXPECT_TRUE(sent(before_config, "warehouse.price.list.mapping.set").empty());
}

TEST_F(PricePages, AStagedFileTravelsAsItsBase64AndFactsMoveItsCard) {
  open_firm(firm_id(3), "Мебели Файл", "mebeli-fail");

  // Nothing has been chosen in this file input yet, so the click must stop at the message.
  click("import-stage-btn");
  EXPECT_EQ(text_of("pricelists-error"), "import: pick an .xlsx file");

  const auto after = last_command();
  // The bytes include zero and values above 0x7f, which a detour through text could change. Ten
  // bytes make three groups of three and one left over, so the base64 below has 16 characters and
  // ends in two equals signs.
  choose_file("import-file", "mebeli-2026.xlsx", "[0x50, 0x4b, 0x03, 0x04, 0xff, 0xfe, 0x00, 0x80, 0x2c, 0x2c]");
  EXPECT_EQ(text_of("import-file-name"), "mebeli-2026.xlsx");
  click("import-stage-btn");
  const auto staged = command_after(after, "warehouse.price.list.stage.from.file");
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->data["firmId"], firm_id(3));
  EXPECT_EQ(staged->data["fileName"], "mebeli-2026.xlsx");
  EXPECT_EQ(staged->data["fileBase64"], "UEsDBP/+AIAsLA==");
  ASSERT_TRUE(holds("document.getElementById('import-file-name').textContent === '' && "
                    "document.getElementById('import-file').files.length === 0"));

  // The page makes the import's id itself, so the test takes it from the command. The facts that
  // follow must repeat it, or they would not belong to the card being watched.
  const std::string import = staged->data["importId"];
  reply({"warehouse.price.list.staged", 3,
         {{"importId", import}, {"firmId", firm_id(3)}, {"fileName", "mebeli-2026.xlsx"},
          {"rows", json::array({{{"rowId", row_id(300)}, {"rawModel", "Верона"}, {"rawFabric", "Рома"},
                                 {"rawGroup", "II"}, {"purchasePrice", "820.00"}}})},
          {"warnings", json::array({"ред 3: няма група", "ред 7: няма цена"})}}},
        *staged);
  ASSERT_TRUE(holds(card("imports-list", import)));
  EXPECT_EQ(eval(card("imports-list", import) + ".querySelector('.import-head').textContent"), "mebeli-2026.xlsx · draft");
  EXPECT_EQ(eval(card("imports-list", import) + ".querySelector('p.muted').textContent"),
            "Warnings: ред 3: няма група; ред 7: няма цена");
  EXPECT_EQ(eval(card("imports-list", import) + ".querySelectorAll('thead th').length"), 8);

  const auto before_confirm = last_command();
  run(card("imports-list", import) + ".querySelector('.order-form-actions .btn-primary').click();");
  const auto confirm = command_after(before_confirm, "warehouse.price.list.confirm");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->data, json({{"importId", import}}));
  // The confirmed row keeps id 300, the one it was staged with, and version 4 is what the card's
  // heading must then show. The table also gains a column, from 8 as a draft to 9 once confirmed.
  reply(imported_fact(import, firm_id(3), rows(300, 1), json::array(), 4), *confirm);
  ASSERT_TRUE(holds(card("imports-list", import) + "?.querySelector('.import-head').textContent === "
                    "'mebeli-2026.xlsx · confirmed · v4'"));
  EXPECT_EQ(eval(card("imports-list", import) + ".querySelectorAll('thead th').length"), 9);

  reply({"warehouse.price.list.published", 1,
         {{"importId", import}, {"publishedAt", "2026-12-02T09:00:00Z"},
          {"rows", json::array({{{"rowId", row_id(300)}, {"productId", model_id(300)}}})}}},
        *confirm);
  // The ?. matters while the list is redrawn: if the card is missing for a moment, the whole chain
  // gives undefined and the wait goes on instead of the script failing.
  ASSERT_TRUE(holds(card("imports-list", import) + "?.querySelector('.import-head').textContent.endsWith('published · v4')"));
  const std::string line = eval(card("imports-list", import) + ".querySelector('p.muted').textContent");
  // Only the fixed start and end of the sentence are compared, so the test doesn't depend on how
  // the date between them is written.
  EXPECT_TRUE(line.starts_with("Published — valid from ") && line.ends_with(".")) << line;
}

TEST_F(PricePages, OurPricesAreSentAsTypedAndSurviveARedraw) {
  publish_confirmed(imported_fact(import_id(4), firm_id(4), rows(400, 2)));
  open_firm(firm_id(4), "Мебели Цени", "mebeli-tseni");
  ASSERT_TRUE(holds(card("imports-list", import_id(4))));
  // This is an unfinished expression: each use adds the quoted row id and the closing bracket.
  // Since it searches the page again every time, it finds the present input even after a redraw.
  const std::string input = "[...document.querySelectorAll('#imports-list input.our-price')].find((i) => "
                            "i.dataset.rowId === ";
  EXPECT_EQ(eval(input + js(row_id(400)) + ").value"), "");

  auto after = last_command();
  // The button beside the input sends its price. The input is still empty here, and the command
  // must then carry 0; the -1 tried next must send nothing.
  run(input + js(row_id(400)) + ").nextElementSibling.click();");
  auto set = sent(after, "warehouse.our.price.set");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].data, json({{"rowId", row_id(400)}, {"ourPrice", 0}}));

  after = last_command();
  run("const i = " + input + js(row_id(401)) + "); i.value = '-1'; i.nextElementSibling.click();");
  ASSERT_TRUE(holds("document.getElementById('pricelists-error').textContent === 'our price: a positive number'"));
  EXPECT_TRUE(sent(after, "warehouse.our.price.set").empty());

  // A price typed but not sent outlives the redraw a model fact causes.
  run("const i = " + input + js(row_id(400)) + "); i.focus(); i.value = '129.90';"
      "i.dispatchEvent(new Event('input', {bubbles: true})); window.__typedInput = i;");
  // The old input was kept in window.__typedInput so that isConnected can prove it was really
  // replaced. Without that check, the kept text and focus would also pass if no redraw had
  // happened.
  page().publish(model_fact(model_id(4), "Модел Пренареждане", firm_id(4)));
  ASSERT_TRUE(holds("document.getElementById('uncategorized-list').textContent.includes('Модел Пренареждане')"));
  EXPECT_EQ(eval("window.__typedInput.isConnected"), false);
  EXPECT_EQ(eval(input + js(row_id(400)) + ").value"), "129.90");
  EXPECT_EQ(eval("document.activeElement?.dataset?.rowId ?? null"), row_id(400));
  after = last_command();
  run(input + js(row_id(400)) + ").nextElementSibling.click();");
  set = sent(after, "warehouse.our.price.set");
  ASSERT_EQ(set.size(), 1u);
  // The box keeps the text 129.90, while the command carries the number 129.9.
  EXPECT_EQ(set[0].data, json({{"rowId", row_id(400)}, {"ourPrice", 129.9}}));
}

TEST_F(PricePages, ARowsTableOf120RowsHasThreePagesUntilTheFirmChanges) {
  // This firm has no rows here; it only gives the test somewhere to switch to and back from.
  page().publish(firm_fact(firm_id(51), "Мебели Малко", "mebeli-malko"));
  publish_confirmed(imported_fact(import_id(5), firm_id(5), rows(500, 120)));
  open_firm(firm_id(5), "Мебели Много", "mebeli-mnogo");
  const std::string body = card("imports-list", import_id(5)) + ".querySelector('tbody')";
  ASSERT_TRUE(holds(card("imports-list", import_id(5))));
  // With 50 rows to a page, 120 rows make pages of 50, 50 and 20. The pager sits in a row of the
  // same tbody, so it is left out of the count, and its cell spans all 9 columns.
  EXPECT_EQ(eval(body + ".querySelectorAll('tr:not(.pager-row)').length"), 50);
  EXPECT_EQ(eval(body + ".querySelector('.pager-row td').colSpan"), 9);
  EXPECT_EQ(eval(body + ".querySelector('.pager .muted').textContent"), "page 1 / 3 · 120 rows");

  run(body + ".querySelector('.pager button:last-child').click();");
  ASSERT_TRUE(holds(body + ".querySelector('.pager .muted').textContent === 'page 2 / 3 · 120 rows'"));
  // Row numbers start at 500, so the second page opens with the row at offset 50, which is 550.
  EXPECT_EQ(eval(body + ".querySelector('tr td').textContent"), "Верона 550");

  select_firm(firm_id(51));
  select_firm(firm_id(5));
  ASSERT_TRUE(holds(body + ".querySelector('.pager .muted').textContent === 'page 1 / 3 · 120 rows'"));
}

TEST_F(PricePages, PublishingListsEveryFirmAndAFocusedDropDownHoldsTheLists) {
  page().publish(firm_fact(firm_id(6), "Мебели Едно", "mebeli-edno"));
  page().publish(firm_fact(firm_id(7), "Мебели Две", "mebeli-dve"));
  // The two new models give import 6 its warning and its two category drop-downs. Import 7 has
  // none, so its button shows just the version.
  const json fresh = json::array({{{"modelId", model_id(61)}, {"name", "Лина"}, {"productCount", 3}},
                                  {{"modelId", model_id(62)}, {"name", "Ема"}, {"productCount", 2}}});
  publish_confirmed(imported_fact(import_id(6), firm_id(6), rows(600, 1), fresh));
  publish_confirmed(imported_fact(import_id(7), firm_id(7), rows(700, 1), json::array(), 9));
  open_view("wh-publish");
  ASSERT_TRUE(holds(card("pending-list", import_id(6)) + " && " + card("pending-list", import_id(7))));
  EXPECT_EQ(eval(card("pending-list", import_id(7)) + ".querySelector('.btn-primary').textContent"), "Publish v9");
  EXPECT_EQ(eval(card("pending-list", import_id(6)) + ".querySelector('.btn-primary').textContent"),
            "Publish v1 (warning: 2 models without category)");
  EXPECT_EQ(eval(card("pending-list", import_id(6)) + ".querySelectorAll('select').length"), 2);

  const auto after = last_command();
  run(card("pending-list", import_id(7)) + ".querySelector('.btn-primary').click();");
  const auto published = command_after(after, "warehouse.price.list.publish");
  ASSERT_TRUE(published);
  EXPECT_EQ(published->data, json({{"importId", import_id(7)}}));

  // While a category drop-down has the focus, a model fact leaves both lists as they are.
  run("const s = " + card("pending-list", import_id(6)) + ".querySelector('select');"
      "s.focus(); s.dispatchEvent(new FocusEvent('focus')); window.__heldSelect = s;");
  // The event counter is read as a number by dropping every character that isn't a digit, such as
  // a thousands separator.
  const std::string applied = "Number(document.getElementById('stat-events').textContent.replace(/\\D/g, ''))";
  const int before = eval(applied).get<int>();
  page().publish(model_fact(model_id(63), "Модел Задържан", firm_id(6)));
  page().publish(model_fact(model_id(64), "Модел Втори", firm_id(6)));
  // Waiting for the counter to rise by two shows that both facts were applied. Without it, the
  // check that the list did not change could pass merely because the facts had not arrived.
  ASSERT_TRUE(holds(applied + " >= " + std::to_string(before + 2)));
  EXPECT_EQ(eval("window.__heldSelect.isConnected"), true);
  EXPECT_EQ(eval("document.getElementById('uncategorized-list').textContent.includes('Модел Втори')"), false);

  run("window.__heldSelect.blur(); window.__heldSelect.dispatchEvent(new FocusEvent('blur'));");
  page().publish(model_fact(model_id(65), "Модел Трети", firm_id(6)));
  // The second model was published while the list was held, so finding it now shows that holding
  // the list only delayed it.
  ASSERT_TRUE(holds("document.getElementById('uncategorized-list').textContent.includes('Модел Втори')"));
  EXPECT_EQ(eval("window.__heldSelect.isConnected"), false);
}

TEST_F(PricePages, MarkupInANameIsShownAsText) {
  // If either page put the name into its HTML, the browser would build an image whose failed load
  // calls alert. The checks at the end look for both traces: an img element in the two views and
  // an open alert.
  const std::string name = "<img src=x onerror=alert(1)>";
  page().publish(firm_fact(firm_id(10), name, "markup-firm"));
  page().publish(model_fact(model_id(10), name, firm_id(10)));
  open_view("wh-pricelists");
  ASSERT_TRUE(holds("[...document.getElementById('pricelists-firm').options].some((o) => o.textContent === " +
                    js(name) + ")"));
  select_firm(firm_id(10));
  open_view("wh-publish");
  ASSERT_TRUE(holds("document.getElementById('uncategorized-list').textContent.includes(" + js(name) + ")"));
  EXPECT_EQ(eval("document.querySelectorAll('#wh-pricelists-view img, #wh-publish-view img').length"), 0);
  EXPECT_FALSE(page().window().alert_text());
}

}  // namespace
}  // namespace brovask::test
