// The categories, discount codes and inventory count pages in the real
// program, as a warehouse operator: each action goes onto the stream as its
// command, once, and the page redraws from the fact that answers it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "warehouse_suite.h"

namespace brovask::test {
namespace {

// Drives the categories, codes and count pages through their DOM while the test plays the backend.
// A test notes the stream position with last_command, acts on the page, and passes that position
// to expect_one_command, which checks the single message sent since. reply then publishes the fact
// for that message, and the page must redraw from it. Ids made by the page are read from the
// message and put into the fact, so both speak of the same record.
const char* const kLivingRoom = "b4b791a4-97d0-5b9c-b72b-9712d85030bb";
const char* const kSofas = "e05c9a48-673f-5585-83e0-b359c94d0435";
const char* const kArmchairs = "cb8fec59-e850-59d2-bc63-8ae1864087d1";
const char* const kBeds = "28c309fa-ee24-55eb-ad82-d243ff7b06d9";
const char* const kVerona = "e433db27-c569-5988-96b0-23e70b671d8e";  // BRV-001, 3 in stock

// category_row and code_row return script text that searches the table again at each evaluation,
// so they stay valid after a redraw. A row that is not there gives undefined, which the tests use
// to wait for it to appear or to go.
class WarehouseLists : public WarehouseSuite<WarehouseLists> {
 protected:
  // The one command the page published since `after`, of `type`, with the
  // subject and headers of its topic (version 1) and exactly `data`; fields
  // named in `fresh` are ids the command made, taken over from the message.
  static StreamMessage expect_one_command(std::uint64_t after, const std::string& type, json data,
                                          const std::vector<std::string>& fresh = {}) {
    // A double click that published twice would give two messages here and fail the count.
    const std::vector<StreamMessage> sent = commands_before_marker(after);
    EXPECT_EQ(sent.size(), 1u) << "commands published: " << sent.size();
    // EXPECT_EQ does not stop the test, and front() on an empty vector is undefined, so an empty
    // message is returned instead.
    if (sent.empty()) return {};
    const StreamMessage& m = sent.front();
    EXPECT_EQ(m.header("X-Event-Type"), type);
    EXPECT_EQ(m.subject, "brovask.events." + type);
    EXPECT_EQ(m.header("X-Event-Version"), "1");
    EXPECT_FALSE(m.header("X-Correlation-Id").empty());
    // The fallback is a dash, so an envelope without the field cannot match a header that holds a
    // real id.
    EXPECT_EQ(m.header("X-Correlation-Id"), m.envelope.value("correlationId", "-"));
    // JetStream drops repeats by this header within its duplicate window, so it has to be the id
    // of the event itself.
    EXPECT_EQ(m.header("Nats-Msg-Id"), m.envelope.value("id", "-"));
    for (const auto& field : fresh) {
      // A UUID in text form has 36 characters, hyphens included. The value can't be known
      // beforehand, so its length is checked and it is then copied into the expected data.
      EXPECT_EQ(m.data.value(field, "").size(), 36u) << field;
      data[field] = m.data.value(field, "");
    }
    // The whole object is compared, so an extra field fails as surely as a missing one: a rename
    // that also sent parentId would not pass.
    EXPECT_EQ(m.data, data);
    return m;
  }

  // A script expression: the categories table's row of a name.
  static std::string category_row(const std::string& name) {
    // The optional chaining skips rows without a label. The label must match in full, so a search
    // for “Дивани” does not settle on “Ъглови дивани”.
    return "[...document.querySelectorAll('#wh-categories-body tr')].find((r) => "
           "r.querySelector('.cat-label')?.textContent === " + js(name) + ")";
  }

  static void search_categories(const std::string& text) {
    // Setting a value from script fires no input event, so the event is sent by hand for the page
    // to filter on it.
    run("const field = document.getElementById('wh-category-search');"
        "field.value = " + js(text) + "; field.dispatchEvent(new Event('input'));");
  }

  static void category_menu_item(const std::string& name, const std::string& text) {
    // The row is looked up once and kept, so the menu that is opened and the item that is clicked
    // belong to the same element. The row must already be in the table.
    run("const row = " + category_row(name) + ";"
        "row.querySelector('.row-actions-wrap > button').click();"
        "[...row.querySelectorAll('.row-actions-menu button')].find((b) => b.textContent === " + js(text) +
        ").click();");
  }

  // Finds a category by searching for its name and clicks an item of its row
  // menu; answers the stream's last sequence from before the click.
  static std::uint64_t open_category_item(const std::string& name, const std::string& item) {
    open_view("wh-categories");
    // Subcategories are not in view while their parents are closed; searching brings the row up
    // wherever it sits in the tree.
    search_categories(name);
    EXPECT_TRUE(holds(category_row(name) + " !== undefined"));
    const auto after = last_command();
    category_menu_item(name, item);
    return after;
  }

  static std::string code_row(const std::string& code) {
    // Compares the whole text of the first cell, so a longer code with the same beginning does not
    // match.
    return "[...document.querySelectorAll('#wh-codes-body tr')].find((r) => r.cells[0].textContent === " +
           js(code) + ")";
  }
};

TEST_F(WarehouseLists, ADoubleClickedCategoryCreatePublishesOneCommand) {
  open_view("wh-categories");
  ASSERT_TRUE(holds("document.querySelectorAll('#wh-categories-body tr').length > 0"));
  const auto after = last_command();
  // Both clicks run in one script, so the second comes before any answer from the stream can reach
  // the page. The page itself has to ignore it.
  run("document.getElementById('wh-category-new-btn').click();"
      "document.getElementById('wh-category-name').value = '  Кресла ';"
      "document.getElementById('wh-category-parent').value = " + js(kLivingRoom) + ";"
      "const submit = document.querySelector('#wh-category-form [type=submit]');"
      "submit.click(); submit.click();");
  // The spaces typed around the name are gone from the command.
  const StreamMessage sent = expect_one_command(after, "warehouse.category.create",
                                                {{"name", "Кресла"}, {"parentId", kLivingRoom}}, {"categoryId"});
  reply({"warehouse.category.created", 1,
         {{"categoryId", sent.data.value("categoryId", "")}, {"name", "Кресла"}, {"parentId", kLivingRoom}}},
        sent);
  // Searching in lower case finds the capitalised name, so the filter ignores case.
  search_categories("кресла");
  EXPECT_TRUE(holds(category_row("Кресла") + " !== undefined"));
  EXPECT_EQ(eval("document.getElementById('wh-category-name').value"), "");
  EXPECT_EQ(eval("document.getElementById('wh-category-form-error').hidden"), true);
}

TEST_F(WarehouseLists, RenameSendsTheNameAndKeepsTheParent) {
  const auto after = open_category_item("Фотьойли", "Rename");
  ASSERT_TRUE(flow_open());
  EXPECT_EQ(eval("document.getElementById('flow-title').textContent"), "Rename — Фотьойли");
  fill_flow({{"name", " Кресла-легла "}});
  // An absent parentId means the parent stays as it is. The move to the top sends an explicit null
  // instead, so the two must not be mixed up.
  const StreamMessage sent = expect_one_command(after, "warehouse.category.update",
                                                {{"categoryId", kArmchairs}, {"name", "Кресла-легла"}});
  reply({"warehouse.category.updated", 1, {{"categoryId", kArmchairs}, {"name", "Кресла-легла"}}}, sent);
  search_categories("");
  // This is the end of the new name, so the search also matches inside a label.
  search_categories("легла");
  EXPECT_TRUE(holds(category_row("Кресла-легла") + " !== undefined"));
}

TEST_F(WarehouseLists, MovingToTheTopSendsAnEmptyParent) {
  const auto after = open_category_item("Легла", "Move");
  ASSERT_TRUE(flow_open());
  fill_flow({{"parent", "none"}});
  // The form's choice “none” becomes a JSON null in the command.
  const StreamMessage sent = expect_one_command(after, "warehouse.category.update",
                                                {{"categoryId", kBeds}, {"parentId", nullptr}});
  reply({"warehouse.category.updated", 1, {{"categoryId", kBeds}, {"parentId", nullptr}}}, sent);
  // While a search is on, the row would show at any depth. With the box empty, its being in view
  // proves that it moved to the top.
  search_categories("");
  // A top-level category shows without searching, every parent closed.
  EXPECT_TRUE(holds(category_row("Легла") + "?.querySelector('.cat-tree').children.length === 1"));
}

TEST_F(WarehouseLists, DeletingAParentSendsOneCommandForItsWholeSubtree) {
  const auto after = open_category_item("Дивани", "Delete");
  ASSERT_TRUE(holds("document.getElementById('wh-category-delete-dialog').open"));
  EXPECT_EQ(eval("document.getElementById('wh-category-delete-msg').textContent"),
            "“Дивани” has 2 subcategories inside (Разтегателни дивани, Ъглови дивани). "
            "Deleting it deletes all of them too.");
  run("document.getElementById('wh-category-delete-yes').click();");
  // The dialog names two subcategories, yet the command carries the parent's id alone; the subtree
  // is not listed in it.
  const StreamMessage sent = expect_one_command(after, "warehouse.category.delete", {{"categoryId", kSofas}});
  reply({"warehouse.category.deleted", 1, {{"categoryId", kSofas}, {"name", "Дивани"}}}, sent);
  EXPECT_TRUE(holds(category_row("Дивани") + " === undefined"));
}

TEST_F(WarehouseLists, ACodeIsCreatedAndRevoked) {
  open_view("wh-codes");
  ASSERT_TRUE(holds(code_row("PROLET10") + " !== undefined"));
  auto after = last_command();
  // The code is typed in lower case with spaces and the value as text. The command must carry
  // ZIMA25 and the number 25.
  run("document.getElementById('wh-code-new-btn').click();"
      "document.getElementById('wh-code-code').value = ' zima25 ';"
      "document.getElementById('wh-code-type').value = 'percent';"
      "document.getElementById('wh-code-value').value = '25';"
      "document.getElementById('wh-code-valid-to').value = '2027-02-28';"
      "const submit = document.querySelector('#wh-code-form [type=submit]');"
      "submit.click(); submit.click();");
  const StreamMessage created = expect_one_command(
      after, "warehouse.discount.code.create",
      {{"code", "ZIMA25"}, {"type", "percent"}, {"value", 25}, {"validTo", "2027-02-28"}}, {"codeId"});
  // The page made this id when it created the code. The fact and the later revoke must both use
  // it, since the code is known by it from here on.
  const std::string code_id = created.data.value("codeId", "");
  reply({"warehouse.discount.code.created", 1,
         {{"codeId", code_id}, {"code", "ZIMA25"}, {"type", "percent"}, {"value", 25}, {"validTo", "2027-02-28"}}},
        created);
  ASSERT_TRUE(holds(code_row("ZIMA25") + " !== undefined"));
  // slice leaves out its end index, so these are the cells 1 to 4: type, value, last valid day and
  // status.
  EXPECT_EQ(eval("[...(" + code_row("ZIMA25") + ").cells].slice(1, 5).map((c) => c.textContent)"),
            json::parse(R"(["Percent", "25 %", "2027-02-28", "Active"])"));
  EXPECT_EQ(eval("document.getElementById('wh-code-form').hidden"), true);

  // Moved past the create command, which would otherwise be counted together with the revoke.
  after = last_command();
  run("(" + code_row("ZIMA25") + ").querySelector('.actions button').click();");
  ASSERT_TRUE(flow_open());
  EXPECT_EQ(eval("document.getElementById('flow-title').textContent"), "Revoke code ZIMA25");
  fill_flow({{"reason", " грешен печат "}});
  const StreamMessage revoked = expect_one_command(after, "warehouse.discount.code.revoke",
                                                   {{"codeId", code_id}, {"reason", "грешен печат"}});
  reply({"warehouse.discount.code.revoked", 1, {{"codeId", code_id}, {"reason", "грешен печат"}}}, revoked);
  // A revoked code keeps its row; its button is disabled instead.
  EXPECT_TRUE(holds("(" + code_row("ZIMA25") + ").querySelector('.actions button').disabled"));
  // The status in the data is “cancelled” while the operator reads “Revoked”, and the reason,
  // trimmed, is in the tooltip.
  EXPECT_EQ(eval("(() => { const chip = (" + code_row("ZIMA25") + ").querySelector('.chip');"
                 "return [chip.dataset.status, chip.textContent, chip.title]; })()"),
            json::parse(R"(["cancelled", "Revoked", "Revoked — грешен печат"])"));
}

TEST_F(WarehouseLists, ACountSendsOnlyTheEnteredLines) {
  open_view("wh-count");
  const auto after = last_command();
  run("document.getElementById('wh-count-start').click();");
  const std::string input =
      "[...document.querySelectorAll('#warehouse-count-body tr')].find((r) => "
      "r.cells[0].textContent.startsWith('BRV-001')).querySelector('input')";
  ASSERT_TRUE(holds(input + " !== undefined"));
  // One product gets a number and the other inputs stay untouched. As in the search field, the
  // event has to be sent by hand.
  run("const input = " + input + "; input.value = '2'; input.dispatchEvent(new Event('input'));");
  // Counted 2 against 3 in stock gives -1, shown before anything is sent.
  EXPECT_EQ(eval("(" + input + ").closest('tr').cells[3].textContent"), "-1");
  run("document.getElementById('wh-count-complete').click();");
  // The command carries the counted quantity, 2, and not the difference. Products left blank are
  // absent, not sent as 0. The correction of -1 comes back in the fact.
  const StreamMessage sent = expect_one_command(
      after, "warehouse.stock.count.complete",
      {{"counted", json::array({{{"productId", kVerona}, {"qty", 2}}})}}, {"countId"});
  reply({"warehouse.stock.count.completed", 1,
         {{"countId", sent.data.value("countId", "")},
          {"corrections", json::array({{{"productId", kVerona}, {"delta", -1}}})}}},
        sent);
  EXPECT_TRUE(holds("document.getElementById('wh-count-status').textContent === "
                    "'Count completed — the corrections appear in the movement history.'"));
  // After completion the start button and the empty notice are back, so a new count can begin.
  EXPECT_EQ(eval("[document.getElementById('wh-count-start').hidden, "
                 "document.getElementById('warehouse-count-empty').hidden]"),
            json::parse("[false, false]"));
}

TEST_F(WarehouseLists, AnEmptyCountShowsTheRefusalAndPublishesNothing) {
  open_view("wh-count");
  const auto after = last_command();
  run("document.getElementById('wh-count-start').click();"
      "document.getElementById('wh-count-complete').click();");
  // The page's own sentence comes first and the reason for the refusal follows it.
  EXPECT_TRUE(holds("document.getElementById('wh-count-status').textContent === "
                    "'The count could not be completed. counted must not be empty'"));
  EXPECT_TRUE(commands_before_marker(after).empty());
  // The button is still there, so the count stays open after the refusal and can be filled in and
  // completed.
  EXPECT_EQ(eval("document.getElementById('wh-count-complete').hidden"), false);
}

}  // namespace
}  // namespace brovask::test
