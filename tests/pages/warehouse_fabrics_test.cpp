// The fabrics page in the real program, as a warehouse operator: the company
// catalogs with their producer prices, deletions while the bus is away, a
// refused deletion and the item dialog. Commands are read back from the core
// stream in order; the test publishes the facts that answer them.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue_suite.h"

namespace brovask::test {
namespace {

namespace fs = std::filesystem;

// Drives the fabrics page through its DOM and checks both what reaches the stream and what the
// page shows. The tests find a row by searching or by expanding its company, then act on it
// through a cell, a click or its menu. Where a command is expected, last_command notes the stream
// position before the action, and the commands after that position are compared with what was
// typed. The position has to come first, or the command could fall before it and be missed.
class FabricsPage : public CatalogueSuite<FabricsPage> {};

TEST_F(FabricsPage, AProducerPriceTypedWithACommaIsSentAndItsFactRedrawsTheCell) {
  search_fabrics("Лен Натура");
  ASSERT_TRUE(holds(item_row("Лен Натура") + " !== undefined"));
  // Finds the producer's column by its header text, so the test does not depend on the order of
  // the producers.
  const std::string column =
      "[...document.querySelectorAll('#wh-company-catalog thead th')].findIndex((th) => th.textContent === 'Мебел Стил')";
  // This is script text, not an element: each use looks the cell up again and so finds the new one
  // after a redraw.
  const std::string cell = "(" + item_row("Лен Натура") + ").cells[" + column + "]";
  auto after = last_command();
  run("(" + cell + ").click();");
  ASSERT_TRUE(holds("document.getElementById('company-edit-dialog').open && window.__editorField('priceEur')"));
  run("window.__set(window.__editorField('priceGroup'), 'II');"
      "window.__set(window.__editorField('priceEur'), '12,50');");
  save_editor();
  const auto set = command_after(after, "warehouse.producer.fabric.price.set");
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->data["firmId"], kMebelStil);
  EXPECT_EQ(set->data["fabricId"], kLenNatura);
  EXPECT_EQ(set->data["group"], "II");
  // The typed 12,50 is sent as the string 12.50, with a point and its last zero kept; the cell
  // later shows 12.5 €.
  EXPECT_EQ(set->data["priceEur"], "12.50");
  reply({"warehouse.producer.fabric.price.changed", 1,
         {{"firmId", kMebelStil}, {"fabricId", kLenNatura}, {"group", "II"}, {"priceEur", "12.50"}}},
        *set);
  EXPECT_TRUE(holds("(" + cell + ")?.querySelector('.cat-price')?.textContent === '12.5 €'"));
  EXPECT_EQ(eval("(" + cell + ").querySelector('.cat-group').textContent"), "II");

  after = last_command();
  run("(" + cell + ").click();");
  ASSERT_TRUE(holds("document.getElementById('company-edit-dialog').open && window.__editorField('priceEur')"));
  // One above the upper limit of 100000, which makes it the nearest whole number that is refused.
  run("window.__set(window.__editorField('priceEur'), '100001');");
  save_editor();
  EXPECT_TRUE(has_toast("err", "the price must be a number between 0 and 100000")) << toasts();
  EXPECT_TRUE(commands_before_marker(after).empty());
}

TEST_F(FabricsPage, TwoDeletesWhileTheBusIsAwayPublishTheSecondCatalogWithoutBoth) {
  expand_company("Дом и Уют");
  ASSERT_TRUE(holds(item_row("Шенил Алпи") + " !== undefined"));
  const auto after = last_command();
  // With the bus stopped, no fact about the first delete can come back before the second is made,
  // so the second has to build on the first by itself.
  page().bus().stop();
  for (const char* name : {"Шенил Алпи", "Букле Снежно"}) {
    item_menu(name, "Delete");
    confirm_yes();
    ASSERT_TRUE(has_toast("ok", "Command accepted — the projection is updating live.")) << toasts();
  }
  page().bus().start();
  std::vector<StreamMessage> published;
  // Up to 600 rounds with 100 ms between them, about a minute plus reading time. The list is
  // cleared each round because every read starts again from the same position and would count a
  // message twice.
  for (int i = 0; i < 600 && published.size() < 2; ++i) {
    published.clear();
    for (auto& m : commands_after(after))
      if (m.header("X-Event-Type") == "warehouse.company.catalog.publish") published.push_back(std::move(m));
    if (published.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(published.size(), 2u);
  json slugs = json::array();
  for (const auto& node : published[1].data["nodes"]) slugs.push_back(node["slug"]);
  // Two nodes are left after the first delete and one after the second. Had the second started
  // from the catalog as it was before both, the first deleted item would be back in it.
  EXPECT_EQ(slugs, json::parse(R"(["zhakard-roza"])"));
  EXPECT_FALSE(published[1].data.contains("display"));
  EXPECT_EQ(published[0].data["nodes"].size(), 2u);
}

TEST_F(FabricsPage, DeletingACatalogsOnlyNodeIsRefused) {
  search_fabrics("Сатен Перла");
  ASSERT_TRUE(holds(item_row("Сатен Перла") + " !== undefined"));
  item_menu("Сатен Перла", "Delete");
  confirm_yes();
  // A delete publishes the catalog without the node, and here that would leave an empty list.
  EXPECT_TRUE(has_toast("err", "catalog.nodes must be a non-empty array")) << toasts();
}

TEST_F(FabricsPage, TheCompanyRowEditsTheCompanyRecordWithItsSlugKept) {
  search_fabrics("Сатен Перла");
  ASSERT_TRUE(holds(item_row("Мебел Стил") + " !== undefined"));
  const auto after = last_command();
  item_menu("Мебел Стил", "Edit");
  ASSERT_TRUE(holds("document.getElementById('company-edit-dialog').open && window.__editorField('name')"));
  EXPECT_EQ(eval("document.getElementById('company-edit-title').textContent"), "Edit company — Мебел Стил");
  // The slug is shown as text and has no field, so the editor cannot change it.
  EXPECT_EQ(eval("window.__editorField('slug') === undefined && "
                 "document.getElementById('company-edit-meta').textContent.includes('mebel-stil')"),
            true);
  // A name made of a single space counts as missing.
  run("window.__set(window.__editorField('name'), ' ');");
  save_editor();
  EXPECT_TRUE(has_toast("err", "company name is required")) << toasts();

  item_menu("Мебел Стил", "Edit");
  ASSERT_TRUE(holds("document.getElementById('company-edit-dialog').open && window.__editorField('name')"));
  run("window.__set(window.__editorField('name'), 'Мебел Стил ООД');");
  save_editor();
  // The position dates from before the refused attempt, so a command sent by that attempt would be
  // found here first and fail the name check.
  const auto published = command_after(after, "warehouse.company.catalog.publish");
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(published->data["company"], json::parse(R"({"slug": "mebel-stil", "name": "Мебел Стил ООД"})"));
  EXPECT_FALSE(published->data.contains("display"));
  // Renaming the company publishes the whole catalog again, so its one node must still be there.
  EXPECT_EQ(published->data["nodes"].size(), 1u);
}

TEST_F(FabricsPage, AnItemsHeroVideoPlaysAndItsDescriptionStaysText) {
  search_fabrics("Кадифе Рома");
  ASSERT_TRUE(holds(item_row("Кадифе Рома") + " !== undefined"));
  run("(" + item_row("Кадифе Рома") + ").click();");
  ASSERT_TRUE(holds("document.getElementById('company-item-dialog').open"));
  // A readyState of 1 means the metadata has loaded, so the browser could open the video.
  EXPECT_TRUE(holds("document.querySelector('#company-item-dialog video')?.readyState >= 1"));
  EXPECT_EQ(eval("document.querySelector('#company-item-dialog .company-item-desc').textContent"),
            "<b>Меко</b> кадифе <img src=x onerror=alert(1)>");
  // The text check alone does not cover stray elements; a count of zero shows that the tags were
  // never parsed as markup.
  EXPECT_EQ(eval("document.querySelectorAll('#company-item-body b, #company-item-body img').length"), 0);
  run("document.getElementById('company-item-close-x').click();");
}

}  // namespace
}  // namespace brovask::test
