// The products page in the real program, as a warehouse operator: each row
// action goes onto the stream as its command, and the page redraws from the
// fact that answers it; refused checks, a closed dialog and a shop tenant
// send nothing; the backend's refusals are shown; a redraw waits for an open
// menu; names stay text.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "warehouse_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// Seed products (tools/firm-standin/seed.jsonl) by code.
struct SeedProduct {
  // The text of the first table column, by which product_row finds the row.
  const char* code;
  // The productId that commands and facts carry.
  const char* id;
};
constexpr SeedProduct kP1{"BRV-001", "e433db27-c569-5988-96b0-23e70b671d8e"};
constexpr SeedProduct kP2{"BRV-002", "61259bca-e407-5678-b16a-442cf6b6b0a4"};
constexpr SeedProduct kP3{"BRV-003", "de16b5ed-b76a-5760-9a1f-ee76aa084b09"};
constexpr SeedProduct kP4{"BRV-004", "eb01906a-1c09-5873-b7d0-c3e94307382e"};
constexpr SeedProduct kP5{"BRV-005", "403c92fd-e9f2-5b78-9dc2-73a5f88ab9bc"};
constexpr SeedProduct kP6{"BRV-006", "a5a49de3-d36b-57c8-bc54-cd73a048183e"};
constexpr SeedProduct kP7{"BRV-007", "f024e89a-6a9f-50e1-83c3-8440ba0f223d"};
constexpr SeedProduct kP8{"BRV-008", "9c969415-7376-5f00-9f5d-f1f2c4b8f3e6"};
constexpr SeedProduct kP9{"BRV-009", "883eca37-d680-5913-8412-8e3004a28799"};
constexpr SeedProduct kP10{"BRV-010", "04d71e9a-698a-5915-9a4d-3dc07c3e33c9"};
// The Delete case removes this product, so a test placed after it can't count on the row.
constexpr SeedProduct kP12{"BRV-012", "78bdc6c8-33d6-52ec-8e4e-148258956f0c"};
constexpr const char* kBedroom = "9a27984a-2ee3-5f52-8c99-3f7e01d2d994";  // "Спалня"

// Opens the products view before each test. The tests share one signed-in console and its data, so
// stock, prices and the selected row carry over from one test to the next, and some expectations
// depend on the order in which the tests are defined.
class ProductsPage : public WarehouseSuite<ProductsPage> {
 protected:
  void SetUp() override {
    WarehouseSuite::SetUp();
    // Without a harness there is no page to open the view in.
    if (harness()) open_view("wh-products");
  }

  // A cell of a product's row (0 = Code … 8 = Actions), as a script expression.
  static std::string cell(const std::string& code, int column) {
    // The optional chaining turns a missing row or cell into undefined, so a wait on the
    // expression goes on instead of throwing.
    return product_row(code) + "?.cells[" + std::to_string(column) + "]?.textContent";
  }

  // Marks the table's rows so that a redraw shows as new row elements.
  static void mark_rows() { run("for (const r of document.querySelectorAll('#warehouse-body tr')) r.__drawn_before = true;"); }
  // The mark is a property on the row element, and a row built anew lacks it. A row that is absent
  // also meets the condition, since undefined !== true, so this suits products that stay in the
  // table.
  static std::string row_redrawn(const std::string& code) {
    std::string condition = "(";
    condition += product_row(code);
    condition += ")?.__drawn_before !== true";
    return condition;
  }
};

// One row action: what the operator does, the command that must go onto the
// stream (its generated ids taken from the message), the fact that answers
// it and what the page then shows.
struct ActionCase {
  std::string name;
  // An ASSERT in here leaves just this function; the loop checks for it afterwards.
  std::function<void()> act;
  // Compared with the X-Event-Type header and, after the prefix brovask.events., with the subject.
  std::string type;
  std::vector<std::string> generated;  // data keys the backend fills with new ids
  json data;                           // the exact data, generated keys left out
  // Gets the data as sent, so the fact can repeat generated ids that are not known beforehand.
  std::function<Fact(const json& sent)> fact;
  std::string redraw;                  // a script condition that holds once the page redrew
};

TEST_F(ProductsPage, TheWarehouseOperatorGetsTheWarehouseBranchAndItsViews) {
  // Reads "not hidden" for 13 elements: the twelve of the warehouse must show, and the last,
  // nav-accounts, must not.
  const json shown = eval(
      "['warehouse-branch', 'warehouse-toggle', 'nav-wh-products', 'nav-wh-categories', 'nav-wh-fabrics', "
      "'nav-wh-transfers', 'nav-wh-movements', 'nav-wh-count', 'nav-wh-report', 'nav-wh-codes', "
      "'warehouse-new-btn', 'warehouse-view', 'nav-accounts'].map((id) => !document.getElementById(id).hidden)");
  EXPECT_EQ(shown, json::parse("[true, true, true, true, true, true, true, true, true, true, true, true, false]"));
  // Later tests compare English messages and menu texts, so the language is settled here.
  EXPECT_EQ(eval("document.documentElement.lang"), "en");
  EXPECT_EQ(eval(cell(kP1.code, 5)), "Мебел Стил");
  EXPECT_EQ(eval(cell(kP1.code, 6)), "1290.00 EUR");
}

// Needs a console in which no row is selected yet, so it has to run before the Revoke assortment
// case, which selects BRV-010.
TEST_F(ProductsPage, RevokeAssortmentBeforeAnySelectFailsAndOpensNoDialog) {
  const auto after = last_command();
  run("document.getElementById('wh-revoke-btn').click();");
  // Waits for some text first and compares afterwards, so a wrong message fails at once and is
  // printed.
  ASSERT_TRUE(holds("document.getElementById('warehouse-error').textContent !== ''"));
  EXPECT_EQ(eval("document.getElementById('warehouse-error').textContent"),
            "revoke: click Select on a product row first");
  EXPECT_FALSE(flow_open());
  EXPECT_TRUE(commands_before_marker(after).empty());
}

TEST_F(ProductsPage, EachCheckOfAFlowStopsItBeforeTheStream) {
  struct Check {
    const char* item;
    json fields;
    const char* text;
  };
  // Each row breaks one rule and keeps the others: a zero delta comes with a good reason, a good
  // delta with a short one. " ab " has four characters but two once trimmed, which is under the
  // minimum of three.
  const Check checks[] = {
      {"−Stock", {{"delta", "0"}, {"reason", "damaged corner"}}, "adjust: enter a non-zero delta"},
      {"−Stock", {{"delta", "2"}, {"reason", " ab "}}, "adjust: enter a reason (3+ chars)"},
      {"Върната", {{"reason", "ab"}}, "return: enter a reason (3+ chars)"},
      {"Повредена", {{"description", "ab"}}, "damage: enter a description (3+ chars)"},
      {"Залежала", {{"reason", "  "}}, "stale: enter a reason (3+ chars)"},
  };
  // One position serves all the rows, so the slow wait for a quiet stream is paid once, at the
  // end.
  const auto after = last_command();
  for (const auto& check : checks) {
    SCOPED_TRACE(check.text);
    click_menu_item(kP1.code, check.item);
    ASSERT_TRUE(holds("document.getElementById('flow-dialog').open"));
    fill_flow(check.fields);
    // The five messages differ from each other, so text left by the previous row can't satisfy
    // this wait.
    ASSERT_TRUE(holds("document.getElementById('warehouse-error').textContent === " + js(check.text)))
        << eval("document.getElementById('warehouse-error').textContent").dump();
    EXPECT_FALSE(flow_open());
    // toasts() lists the oldest first, so back() is the newest.
    EXPECT_EQ(toasts().back(), json::array({"toast toast-err", check.text}));
  }
  EXPECT_TRUE(commands_before_marker(after).empty());
}

TEST_F(ProductsPage, EscapeClosesAFlowAndSendsNothing) {
  const auto after = last_command();
  // Toasts of earlier tests may still be on screen; this snapshot tells them from new ones.
  const json toasts_before = toasts();
  click_menu_item(kP1.code, "+Stock");
  ASSERT_TRUE(holds("document.getElementById('flow-dialog').open"));
  // The key goes to the focused element, so focus must already be inside the dialog.
  EXPECT_EQ(eval("document.activeElement?.name"), "qty");
  // With a quantity filled in, a save by mistake would have a valid command to send.
  run("document.activeElement.value = '4';");
  const std::string escape = "\xEE\x80\x8C";  // U+E00C, the WebDriver Escape key
  // Goes through the WebDriver actions endpoint because a browser closes a dialog on real key
  // input, not on a key event dispatched from script. The keyUp keeps the key from staying pressed
  // for later tests.
  page().window().post("/actions", {{"actions", json::array({{{"type", "key"},
                                                              {"id", "keyboard"},
                                                              {"actions", json::array({{{"type", "keyDown"}, {"value", escape}},
                                                                                       {{"type", "keyUp"}, {"value", escape}}})}}})}});
  ASSERT_TRUE(holds("!document.getElementById('flow-dialog').open"));
  EXPECT_TRUE(commands_before_marker(after).empty());
  // Older toasts fade and leave meanwhile; only a new one would tell.
  for (const auto& toast : toasts()) {
    // Toasts are matched by text, element 1 of each pair; the class name is left out of the
    // comparison.
    bool older = false;
    for (const auto& before : toasts_before) older = older || before[1] == toast[1];
    EXPECT_TRUE(older) << "a new toast: " << toast.dump();
  }
}

// The cases run in list order and build on each other: BRV-003 is returned, then re-offered, then
// re-sold, and BRV-010 is assigned before its assortment is revoked.
TEST_F(ProductsPage, EachRowActionPublishesItsCommandAndTheFactRedrawsTheRow) {
  const std::string magazine = kMagazine;
  // Returns a function that runs later in the loop, so it captures by value; the arguments are
  // temporaries that are gone by then.
  auto flow = [](const std::string& code, const std::string& item, const json& fields) {
    return [=] {
      click_menu_item(code, item);
      ASSERT_TRUE(holds("document.getElementById('flow-dialog').open"));
      fill_flow(fields);
    };
  };
  // For facts whose data equals that of the command: it is echoed under the fact's own topic and
  // version.
  auto same = [](const std::string& topic, std::uint32_t version) {
    return [=](const json& sent) { return Fact{topic, version, sent}; };
  };
  // The stock expectations follow from the seed: BRV-001 goes from 3 to 8 with 5 received, BRV-002
  // from 2 to 1, BRV-009 from 7 to 5 with 2 dispatched. Several inputs test the clean-up on the
  // way: the padded "  damaged corner " arrives trimmed, a blank returnedBy, buyer or price is
  // left out of the data, and an empty currency becomes BGN.
  const std::vector<ActionCase> cases = {
      {"+Stock", flow(kP1.code, "+Stock", {{"qty", "5"}}), "warehouse.stock.receive", {},
       {{"productId", kP1.id}, {"qty", 5}}, same("warehouse.stock.received", 1), cell(kP1.code, 7) + " === '8'"},
      {"−Stock", flow(kP2.code, "−Stock", {{"delta", "-1"}, {"reason", "  damaged corner "}}),
       "warehouse.stock.adjust", {}, {{"productId", kP2.id}, {"delta", -1}, {"reason", "damaged corner"}},
       same("warehouse.stock.adjusted", 1), cell(kP2.code, 7) + " === '1'"},
      {"returned", flow(kP3.code, "Върната", {{"reason", "customer returned the item"}, {"returnedBy", " "}}),
       "warehouse.stock.return.report", {"reportId"}, {{"productId", kP3.id}, {"reason", "customer returned the item"}},
       same("warehouse.stock.returned", 1), cell(kP3.code, 3) + " === 'Върната'"},
      {"damaged", flow(kP4.code, "Повредена", {{"description", "damaged in transit"}, {"reportedBy", "Sofia Centre"}}),
       "warehouse.stock.damage.report", {"reportId"},
       {{"productId", kP4.id}, {"description", "damaged in transit"}, {"reportedBy", "Sofia Centre"}},
       same("warehouse.stock.damaged", 1), cell(kP4.code, 3) + " === 'Повредена'"},
      {"stale", flow(kP5.code, "Залежала", {{"reason", "sits on stock"}}), "warehouse.stock.stale.report", {"reportId"},
       {{"productId", kP5.id}, {"reason", "sits on stock"}}, same("warehouse.stock.stale.marked", 1),
       cell(kP5.code, 3) + " === 'Залежала'"},
      {"re-offer", flow(kP3.code, "Повторно предлагане", {{"outcome", "sellable"}}), "warehouse.stock.reoffer.report",
       {"reofferId"}, {{"productId", kP3.id}, {"outcome", "sellable"}},
       [](const json& sent) {
         // The command does not say what the status was before, so the test adds it to the fact.
         json data = sent;
         data["previousStatus"] = "returned";
         return Fact{"warehouse.stock.reoffered", 1, data};
       },
       cell(kP3.code, 3) + " === '—'"},
      {"re-sale with both fields empty", flow(kP3.code, "Отчети повторна продажба", {{"buyer", ""}, {"price", ""}}),
       "warehouse.stock.resale.report", {"saleId"}, {{"productId", kP3.id}}, same("warehouse.stock.resold", 1),
       row_redrawn(kP3.code)},
      {"Category", flow(kP6.code, "Category", {{"category", kBedroom}}), "warehouse.product.update", {},
       {{"productId", kP6.id}, {"categoryId", kBedroom}}, same("warehouse.product.updated", 7),
       cell(kP6.code, 4) + " === 'Спалня'"},
      {"Price with an empty currency", flow(kP7.code, "Price", {{"price", "345.5"}, {"currency", ""}}),
       "warehouse.price.set", {}, {{"productId", kP7.id}, {"price", 345.5}, {"currency", "BGN"}},
       [](const json&) {
         // The fact answers in EUR although the command said BGN. The cell must show 345.50 EUR,
         // which proves that the page draws the fact and not what the operator typed.
         return Fact{"warehouse.price.changed", 4, {{"productId", kP7.id}, {"price", "345.50"}, {"currency", "EUR"}}};
       },
       cell(kP7.code, 6) + " === '345.50 EUR'"},
      {"Price in lower case", flow(kP8.code, "Price", {{"price", "399"}, {"currency", " eur "}}), "warehouse.price.set",
       {}, {{"productId", kP8.id}, {"price", 399}, {"currency", "EUR"}},
       [](const json&) {
         // The input " eur " was trimmed and put in upper case on its way to the command; the
         // number 399 comes back as text with two decimals.
         return Fact{"warehouse.price.changed", 4, {{"productId", kP8.id}, {"price", "399.00"}, {"currency", "EUR"}}};
       },
       cell(kP8.code, 6) + " === '399.00 EUR'"},
      {"→Mag", flow(kP9.code, "→Mag", {{"magazine", magazine}, {"qty", "2"}}), "warehouse.transfer.request",
       {"transferId"}, {{"magazine", magazine}, {"lines", json::array({{{"productId", kP9.id}, {"qty", 2}}})}},
       same("warehouse.stock.dispatched", 1), cell(kP9.code, 7) + " === '5'"},
      {"Assign", flow(kP10.code, "Assign", {{"magazine", magazine}}), "warehouse.assortment.assign", {},
       {{"productId", kP10.id}, {"magazine", magazine}},
       [=](const json&) {
         // The price and currency are not in the command, so echoing its data would not do here.
         return Fact{"warehouse.assortment.assigned", 3,
                     {{"productId", kP10.id}, {"magazine", magazine}, {"price", "1150.00"}, {"currency", "EUR"}}};
       },
       row_redrawn(kP10.code)},
      {"Revoke assortment",
       [] {
         // The revoke button works on the selected row, so the selection must have taken effect
         // before the click.
         click_menu_item(kP10.code, "Select");
         ASSERT_TRUE(holds(product_row(kP10.code) + ".classList.contains('selected')"));
         run("document.getElementById('wh-revoke-btn').click();");
         ASSERT_TRUE(holds("document.getElementById('flow-dialog').open"));
         EXPECT_EQ(eval("document.getElementById('flow-title').textContent"), "Revoke assortment — BRV-010");
         fill_flow({{"magazine", kMagazine}});
       },
       "warehouse.assortment.revoke", {}, {{"productId", kP10.id}, {"magazine", magazine}},
       same("warehouse.assortment.revoked", 1), product_row(kP10.code) + ".classList.contains('selected')"},
      {"Delete",
       [] {
         // Deleting asks for confirmation in a dialog of its own instead of the flow form, so this
         // case does not use the flow helper.
         click_menu_item(kP12.code, "Delete");
         ASSERT_TRUE(holds("document.getElementById('wh-category-delete-dialog').open"));
         EXPECT_EQ(eval("document.getElementById('wh-category-delete-heading').textContent"), "Delete");
         EXPECT_EQ(eval("document.getElementById('wh-category-delete-msg').textContent"),
                   "Delete “BRV-012 — Кремона”? This cannot be undone.");
         run("document.getElementById('wh-category-delete-yes').click();");
       },
       "warehouse.product.delete", {}, {{"productId", kP12.id}, {"reason", "deleted from the warehouse console"}},
       same("warehouse.product.deleted", 1), "!(" + product_row(kP12.code) + ")"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so the count of one command below covers this case alone.
    const auto after = last_command();
    c.act();
    // A failed ASSERT inside act returns from act but not from this test, and going on would wait
    // in vain for a command.
    if (HasFatalFailure()) return;
    const std::optional<StreamMessage> sent = command_after(after, c.type);
    ASSERT_TRUE(sent.has_value()) << eval("document.getElementById('warehouse-error').textContent").dump();
    EXPECT_EQ(sent->subject, "brovask.events." + c.type);
    // The version belongs to the command type: 7 for warehouse.product.update, 1 for the other
    // types in the list.
    EXPECT_EQ(sent->header("X-Event-Version"), c.type == "warehouse.product.update" ? "7" : "1");
    // A missing envelope field reads as "-", which is no real id, so the comparison then fails.
    EXPECT_EQ(sent->header("X-Correlation-Id"), sent->envelope.value("correlationId", "-"));
    // JetStream recognises duplicates by this header, so it has to be the envelope's own id.
    EXPECT_EQ(sent->header("Nats-Msg-Id"), sent->envelope.value("id", "-"));
    // Generated ids can't be known in advance, so they must be present and are then copied into
    // the expectation. Comparing whole objects also catches surplus keys, such as an empty buyer
    // that should have been dropped.
    json expected = c.data;
    for (const auto& key : c.generated) {
      ASSERT_TRUE(sent->data.contains(key)) << sent->data.dump();
      expected[key] = sent->data[key];
    }
    EXPECT_EQ(sent->data, expected);
    // command_after stops at the first match; this counts everything the page sent.
    EXPECT_EQ(commands_after(after).size(), 1u) << "one command per flow";

    // The marks go on before the fact is published; set later, they could land on rows already
    // redrawn, and the redraw would go unnoticed.
    mark_rows();
    reply(c.fact(sent->data), *sent);
    // EXPECT lets the remaining cases run when one row is not redrawn in time.
    EXPECT_TRUE(holds(c.redraw)) << c.redraw;
  }
}

// "euro" has four letters, so it is refused even in upper case, unlike " eur " in the price case
// above. The refusal comes back to the page and no command reaches the stream.
TEST_F(ProductsPage, TheBackendsRefusalOfACurrencyShowsInTheErrorLineAndAToast) {
  const auto after = last_command();
  click_menu_item(kP1.code, "Price");
  ASSERT_TRUE(holds("document.getElementById('flow-dialog').open"));
  fill_flow({{"price", "100"}, {"currency", "euro"}});
  const std::string text = "currency must be a 3-letter uppercase ISO code";
  ASSERT_TRUE(holds("document.getElementById('warehouse-error').textContent === " + js(text)))
      << eval("document.getElementById('warehouse-error').textContent").dump();
  EXPECT_EQ(eval("document.getElementById('warehouse-error').hidden"), false);
  EXPECT_EQ(toasts().back(), json::array({"toast toast-err", text}));
  EXPECT_TRUE(commands_before_marker(after).empty());
}

TEST_F(ProductsPage, ARedrawWaitsForTheOpenMenuAndNamesStayText) {
  // Read from the page because earlier tests change this stock; a fixed number would tie the test
  // to them.
  const std::string before = eval(cell(kP1.code, 7)).get<std::string>();
  run(product_row(kP1.code) + ".querySelector('.row-actions-wrap > button').click();");
  ASSERT_TRUE(holds(product_row(kP1.code) + ".querySelector('.row-actions-wrap').classList.contains('open')"));
  // The event counter keeps moving while the table is held back, so it can show that a fact has
  // arrived.
  const std::string events = eval("document.getElementById('stat-events').textContent").get<std::string>();
  page().publish(Fact{"warehouse.stock.received", 1, {{"productId", kP1.id}, {"qty", 1}}});
  // Inserted as HTML, the image would fail to load and its onerror handler would set the flag
  // checked at the end.
  const std::string markup = "<img src=x onerror=\"window.__injected = true\">Диван";
  page().publish(Fact{"warehouse.product.created", 6,
                      {{"productId", "5b0f3c1e-3f7a-4c55-9a51-6c2f1d9e7a01"}, {"code", "BRV-900"}, {"name", markup}}});
  // Without this wait the next checks could pass simply because nothing had arrived yet.
  ASSERT_TRUE(holds("document.getElementById('stat-events').textContent !== " + js(events)));
  EXPECT_EQ(eval(cell(kP1.code, 7)), before) << "no redraw while the menu is open";
  EXPECT_EQ(eval("!!(" + product_row("BRV-900") + ")"), false);

  // A click outside closes the menu and releases the held redraw: the stock rises by the 1
  // received and the new product gets its row.
  run("document.body.click();");
  EXPECT_TRUE(holds(cell(kP1.code, 7) + " === " + js(std::to_string(std::stoi(before) + 1))));
  ASSERT_TRUE(holds("!!(" + product_row("BRV-900") + ")"));
  // The cell's text is the whole markup, tags included, so it was written as text.
  EXPECT_EQ(eval(cell("BRV-900", 1)), markup);
  EXPECT_EQ(eval("document.querySelector('#warehouse-body img') === null && window.__injected !== true"), true);
}

TEST_F(ProductsPage, InBulgarianTheFlowSpeaksBulgarian) {
  ASSERT_TRUE(use_language("bg"));
  // Changing the language reloads the console, which undoes the view opened in SetUp.
  open_view("wh-products");
  click_menu_item(kP1.code, "+Наличност");
  ASSERT_TRUE(holds("document.getElementById('flow-dialog').open"));
  EXPECT_EQ(eval("document.getElementById('flow-title').textContent"), "+Наличност — BRV-001");
  EXPECT_EQ(eval("document.querySelector('#flow-form label span').textContent"),
            "Заприходено количество (в основната наличност)");
  // Leaves the flow without submitting the form, so no stock is received.
  run("document.querySelector('#flow-form .order-form-actions .btn').click();");
  EXPECT_TRUE(holds("!document.getElementById('flow-dialog').open"));
  // The language is kept in local storage and would otherwise stay Bulgarian for the tests that
  // follow.
  ASSERT_TRUE(use_language("en"));
}

TEST_F(ProductsPage, AShopTenantIsRefusedBeforeAnyDialog) {
  // The page reads the tenant's type when it starts, so the change takes effect with the restart.
  set_tenant_type("magazine");
  ASSERT_TRUE(restart());
  open_view("wh-products");
  const auto after = last_command();
  click_menu_item(kP1.code, "+Stock");
  const std::string guard =
      "warehouse commands operate the warehouse tenant — switch the tenant selector (top bar) to the warehouse first";
  EXPECT_TRUE(holds("document.getElementById('warehouse-error').textContent === " + js(guard)));
  // The guard acts on the menu click itself, before there is a form to fill in.
  EXPECT_FALSE(flow_open());
  EXPECT_EQ(toasts().back(), json::array({"toast toast-err", guard}));
  EXPECT_TRUE(commands_before_marker(after).empty());
  // Puts the shared console back on a warehouse tenant; otherwise the guard would refuse the
  // commands of a later test.
  set_tenant_type("warehouse");
  ASSERT_TRUE(restart());
}

}  // namespace
}  // namespace brovask::test
