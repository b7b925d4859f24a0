// Order entry in the real program: the product search, the product sheet
// with its module strip, the fabric chooser, the price a basket line takes at
// each level, and the configuration saved from an edited module list.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pages/order_entry_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;
using namespace shop;

// The tests share what the page remembers and depend on their order: the module list and the
// fabric that one test leaves on HDK-KORSA-1 are what the next one sells. Run alone, that next
// test would find the published modules X2L and X3L instead of X2L and AL.
class OrderEntryPage : public OrderEntrySuite<OrderEntryPage> {};

TEST_F(OrderEntryPage, SearchesFromTheThirdLetterByNameOrCodeAndOpensTheSheet) {
  // With two letters there are no cards, and both the count and the "no match" text stay hidden,
  // so a search that is too short does not look like one without results.
  const json two = step(
      "$('new-order-btn').click(); search('Ко');"
      "done([$('order-dialog').open, cards().length, $('order-found-count').hidden, $('order-grid-empty').hidden]);");
  EXPECT_EQ(two, json::array({true, 0, true, true}));

  // The expected order is by name, not by creation: HDK-KORSA-1, "Корса ъглов", is published first
  // and comes last here. The module products are called "Модул ..." and so do not match "Кор".
  const json three = step(
      "search('Кор'); await until(() => cards().length);"
      "done([$('order-found-count').textContent, cards().map((c) => c.querySelector('.product-name').textContent)]);");
  EXPECT_EQ(three, json::array({"Found 3 product(s)", json::array({"Корса двойка", "Корса тройка", "Корса ъглов"})}));

  // Lower case input finds the codes HDK-M-X3L and HDK-M-X3R. Their products are numbered 200
  // above their models, so 3304 and 3305 give 3504 and 3505.
  const json by_code = step("search('hdk-m-x3'); done(cards().map((c) => c.dataset.productId));");
  EXPECT_EQ(by_code, json::array({id(3504), id(3505)}));
  const json none = step("search('zzzz'); done([cards().length, $('order-grid-empty').textContent]);");
  EXPECT_EQ(none, json::array({0, "No products match the search."}));

  // Without a fabric there is no price to sell at for this product, so the add button is still
  // disabled.
  const json sheet = step(
      "await open_sheet('HDK-KORSA-2');"
      "done([$('product-title').textContent, $('product-eyebrow').textContent, $('product-add-btn').disabled,"
      " $('product-fabric-name').textContent]);");
  EXPECT_EQ(sheet, json::array({"Корса двойка", "Artikul · HDK-KORSA-2", true, "choose a fabric"}));
  // The event is dispatched on the dialog element itself, so its target is the dialog and not
  // something inside it. That is how a browser reports a click on the backdrop.
  const json backdrop = step("$('product-dialog').dispatchEvent(new MouseEvent('click', {bubbles: true}));"
                             "done($('product-dialog').open);");
  EXPECT_EQ(backdrop, false) << "a click on the backdrop closes the sheet";
}

TEST_F(OrderEntryPage, ModulesMirrorMoveRemoveAndAddAndAFabricPricesThem) {
  // State before any edit: the published composition puts both modules on the right side, which
  // goes with codes ending in L. No fabric is chosen, so no chip has a price and the total is
  // hidden. The save button appears only after an edit, and the size comes from X2L, the one
  // module with a size in its specs.
  const json opened = step(
      "await open_sheet('HDK-KORSA-1');"
      "const pos = [...document.querySelectorAll('#product-module-position .module-pos-btn')];"
      "done([chip_codes(), pos.map((b) => [b.textContent, b.getAttribute('aria-pressed')]),"
      " document.querySelectorAll('.module-chip-price').length, $('product-module-total').hidden,"
      " $('product-save-config').hidden, document.querySelector('.module-chip-dims')?.textContent]);");
  EXPECT_EQ(opened, json::parse(R"([["X2L","X3L"],[["Left","false"],["Right","true"]],0,true,true,"160×95×80"])"));

  // The first position button is Left. Turning the modules changes the last letter of their codes
  // from L to R and marks the list as edited, which brings out the save button.
  const json left = step(
      "document.querySelector('#product-module-position .module-pos-btn').click();"
      "done([chip_codes(), $('product-save-config').hidden]);");
  EXPECT_EQ(left, json::parse(R"([["X2R","X3R"],false])")) << "choosing Left turns both modules";

  // Mirroring the first chip alone turns X2R back into X2L while X3R stays, so neither Left nor
  // Right would describe the list.
  const json mixed = step(
      "chips()[0].querySelector('.module-chip-btn[title=\"Mirror module\"]').click();"
      "done([chip_codes(), $('product-module-position').hidden]);");
  EXPECT_EQ(mixed, json::parse(R"([["X2L","X3R"],true])")) << "modules on both sides hide the position control";

  // The chips are looked up again in each round and the first one is taken, because removing a
  // module moves the next one to the front. The add chip must outlast the last module, or an empty
  // list could not be filled again.
  const json emptied = step(
      "for (let i = 0; i < 2; i++) chips()[0].querySelector('.module-chip-btn[title=\"Remove module\"]').click();"
      "done([chips().length, !!document.querySelector('#product-module-strip .module-add-chip'),"
      " $('product-module-total').hidden]);");
  EXPECT_EQ(emptied, json::parse(R"([0,true,true])"));

  // The palette closes after a choice and has to be opened again for the second module. It then
  // leaves out X2L, which is already in the list, while its mirror X2R is still offered.
  const json palette = step(
      "document.querySelector('.module-add-chip').click();"
      "const offered = [...document.querySelectorAll('.module-palette-item')].map((b) => b.textContent);"
      "[...document.querySelectorAll('.module-palette-item')].find((b) => b.textContent === 'X2L').click();"
      "const after_first = [chip_codes(), $('product-module-palette').hidden];"
      "document.querySelector('.module-add-chip').click();"
      "const second = [...document.querySelectorAll('.module-palette-item')].map((b) => b.textContent);"
      "second.length && [...document.querySelectorAll('.module-palette-item')].find((b) => b.textContent === 'AL').click();"
      "done([offered, after_first, second, chip_codes()]);");
  EXPECT_EQ(palette, json::parse(R"([["AL","X2L","X2R","X3L","X3R"],[["X2L"],true],["AL","X2R","X3L","X3R"],["X2L","AL"]])"));

  // Closing the sheet keeps the edits in the page, but the reopened sheet takes them as its
  // starting point, so the save button is hidden again.
  const json reopened = step(
      "$('product-close-x').click(); await until(() => !$('product-dialog').open);"
      "await open_sheet('HDK-KORSA-1'); done([chip_codes(), $('product-save-config').hidden]);");
  EXPECT_EQ(reopened, json::parse(R"([["X2L","AL"],true])")) << "the edited modules stay, unmarked";

  // Hendrak's profile multiplies by 2 × 1.5 × 1.2 = 3.6. X2L costs 100 × 3.6 = 360 and AL 80 × 3.6
  // = 288. The total is (100 + 80 + 10) × 3.6 = 684, not 648: transport counts once for the whole
  // product and is missing from the chip prices.
  const json velvet = step(
      "await choose(" + js(kVelvetBlue) + ");"
      "done([$('product-add-btn').disabled, [...document.querySelectorAll('.module-chip-price')].map(text),"
      " text($('product-module-total')), $('product-fabric-chip').textContent]);");
  EXPECT_EQ(velvet, json::parse(R"([false,["EUR 360.00","EUR 288.00"],"Total: EUR 684.00","Group III"])"));
  // The same sum with the chenille column: 150 × 3.6 = 540, 90 × 3.6 = 324 and (150 + 90 + 10) ×
  // 3.6 = 900. Choosing another fabric reprices the open sheet. This fabric stays chosen for the
  // next test.
  const json chenille = step(
      "await choose(" + js(kChenilleSand) + ");"
      "done([[...document.querySelectorAll('.module-chip-price')].map(text), text($('product-module-total'))]);");
  EXPECT_EQ(chenille, json::parse(R"([["EUR 540.00","EUR 324.00"],"Total: EUR 900.00"])"));
}

TEST_F(OrderEntryPage, AnEditedModuleListIsSoldAsItsConfigurationProduct) {
  clear_basket();
  // Read before the click, so that the two lookups below start from a point before the sale.
  const std::uint64_t after = last_command();
  // The modules were edited by the previous test and a fabric chosen since.
  step("await open_sheet('HDK-KORSA-1'); done(null);");
  // The reopened sheet shows no unsaved edit, yet the list still differs from the published
  // composition. The sale must therefore not depend on the save button being visible.
  ASSERT_EQ(eval("document.getElementById('product-save-config').hidden"), true);
  run("document.getElementById('product-add-btn').click();");
  const std::optional<StreamMessage> created = command_after(after, "warehouse.product.create");
  ASSERT_TRUE(created.has_value()) << "the configuration product is created";
  const std::optional<StreamMessage> composed = command_after(after, "warehouse.product.composition.set");
  ASSERT_TRUE(composed.has_value());
  const std::string product = created->data.value("productId", "");
  // The composition has to be set on the product just created. Set on HDK-KORSA-1, it would change
  // the modules that everybody else sees there.
  EXPECT_EQ(composed->data.value("productId", ""), product);
  EXPECT_EQ(created->data.value("name", ""), "Korsa X2L+AL");
  json codes = json::array();
  for (const json& module : composed->data["modules"]) codes.push_back(module.value("code", ""));
  EXPECT_EQ(codes, json::array({"X2L", "AL"}));

  const json basket = basket_after_add(product);
  ASSERT_TRUE(basket.is_array() && basket.size() == 1) << basket.dump();
  EXPECT_EQ(basket[0].value("name", ""), "Korsa X2L+AL");
  // The two defaults differ on purpose: if the code were missing on both sides, "" and "-" would
  // still not compare equal.
  EXPECT_EQ(basket[0].value("code", ""), created->data.value("code", "-"));
  EXPECT_EQ(basket[0].value("fabric", ""), "Шенил Арда · Пясък");
  // The chenille price of X2L and AL from the previous test, (150 + 90 + 10) × 3.6.
  EXPECT_NEAR(basket[0].value("price", 0.0), 900.0, 1e-9);
  EXPECT_EQ(basket[0].value("currency", ""), "EUR");
  EXPECT_EQ(eval("document.getElementById('order-dialog').open"), false) << "the operator is back at the basket";
}

// One row per source a price can come from: name labels a failure, code finds the sheet, product
// is the id expected in the basket, and price is what one piece costs in EUR in the fabric of
// variant.
struct PriceLevel {
  const char* name;
  const char* code;
  std::string product;
  std::string variant;
  double price;
};

TEST_F(OrderEntryPage, EachLevelOfThePriceOrderReachesTheBasket) {
  // Zelt's group price of 480 must win over the 999 published for the same product without a firm
  // or group. The module sum in velvet is 100 + 120 = 220, so 230 × 3.6 = 828. In linen, which has
  // no producer group for Hendrak, it is 50 + 60 = 110, so 120 × 3.6 = 432. For HDK-LUMO the promo
  // price of 180 replaces the regular 200, which gives 190 × 3.6 = 684. DS-SOLA belongs to a firm
  // without a price profile.
  const PriceLevel levels[] = {
      {"the Zelt firm's group price", "ZLT-OSLO", kZeltSofa, kVelvetBlue, 480.0},
      {"the module total through the firm profile", "HDK-KORSA-2", kKorsaTwo, kVelvetBlue, (220 + 10) * 3.6},
      {"the saved composition through the firm profile", "HDK-KORSA-3", kKorsaThree, kLinenWhite, (110 + 10) * 3.6},
      {"the model's promo price through the firm profile", "HDK-LUMO", kLumoSofa, kVelvetGrey, (180 + 10) * 3.6},
      {"the retail formula", "DS-SOLA", kRetailSofa, kVelvetBlue, 161.98},
      {"the product's own price", "BRV-007", kBari, kVelvetBlue, 340.0},
  };
  for (const PriceLevel& level : levels) {
    SCOPED_TRACE(level.name);
    // Each level starts from an empty basket, since the size check below expects the line of this
    // level alone.
    clear_basket();
    // Adding closes the order dialog, and open_sheet() opens it again in the next round.
    step(std::string("await open_sheet(") + js(level.code) + "); await choose(" + js(level.variant) + ");"
         "$('product-add-btn').click(); done(null);");
    const json basket = basket_after_add(level.product);
    ASSERT_TRUE(basket.is_array() && basket.size() == 1) << basket.dump();
    EXPECT_NEAR(basket[0].value("price", -1.0), level.price, 1e-9);
    EXPECT_EQ(basket[0].value("qty", 0), 1);
    EXPECT_EQ(basket[0].value("currency", ""), "EUR");
  }
  // No fabric is chosen in this step: the sheet has to come back with the velvet chosen in the
  // loop and show the group price for it.
  const json zelt_price = step("await open_sheet('ZLT-OSLO'); done(text($('product-price')));");
  EXPECT_EQ(zelt_price, "EUR 480.00") << "the Zelt firm's price of the chosen group shows on the sheet";
}

TEST_F(OrderEntryPage, EscapeAndTheBackdropAddNothing) {
  clear_basket();
  // A fabric is chosen first, so that the sheet is ready to sell and an empty basket afterwards
  // means that closing added nothing.
  step("await open_sheet('BRV-007'); await choose(" + js(kVelvetBlue) + "); done(null);");
  press_escape();
  ASSERT_TRUE(holds("!document.getElementById('product-dialog').open"));
  step("await open_sheet('BRV-007');"
       "$('product-dialog').dispatchEvent(new MouseEvent('click', {bubbles: true})); done(null);");
  ASSERT_TRUE(holds("!document.getElementById('product-dialog').open"));
  // The lines are read from the page's own module, so a line that was added but not drawn would be
  // found too.
  const json basket = step("done((await basket_module()).draft_lines());");
  EXPECT_EQ(basket, json::array());
}

// The product sheet and the company item dialog at narrow widths. The window
// itself goes no narrower than 980 px, so the open sheet and the dialog are
// laid out with the program's own stylesheet in a frame of the given width
// inside the window: below 720 px the sheet's image stands above its text
// (equal left edges), below 760 px the company item dialog stacks as well.
TEST_F(OrderEntryPage, NarrowWidthsStackTheSheetAndTheCompanyItemDialog) {
  // Media queries look at the viewport of their own document, so a frame of 740 px behaves like a
  // window of that width. The copied markup keeps the open attribute of the sheet, and showModal()
  // throws on a dialog that is already open without being modal; hence the dialogs are closed
  // first. The left edges mean nothing until the stylesheet has loaded. 740 lies between the two
  // limits, so there only the company item dialog stacks.
  const json stacked = step(R"JS(
await open_sheet('HDK-KORSA-2');
const css = document.querySelector('link[rel="stylesheet"]').href;
const markup = $('product-dialog').outerHTML + $('company-item-dialog').outerHTML;
const lay_out = async (width) => {
  const frame = document.createElement('iframe');
  frame.style.cssText = `position: fixed; left: 0; top: 0; width: ${width}px; height: 800px; border: 0;`;
  document.body.append(frame);
  const doc = frame.contentDocument;
  const sheet_link = doc.createElement('link');
  sheet_link.rel = 'stylesheet';
  sheet_link.href = css;
  const loaded = new Promise((resolve, reject) => { sheet_link.onload = resolve; sheet_link.onerror = reject; });
  doc.head.append(sheet_link);
  doc.body.innerHTML = markup;
  await loaded;
  const left = (selector) => doc.querySelector(selector).getBoundingClientRect().left;
  for (const dialog of doc.querySelectorAll('dialog[open]')) dialog.close();
  doc.getElementById('company-item-body').textContent = 'Велур Нова';
  doc.getElementById('product-dialog').showModal();
  const sheet = left('.product-sheet-media') === left('.product-sheet-body');
  doc.getElementById('product-dialog').close();
  doc.getElementById('company-item-dialog').showModal();
  const item = left('.company-item-media') === left('.company-item-body');
  const inner = frame.contentWindow.innerWidth;
  frame.remove();
  return [inner, sheet, item];
};
done([await lay_out(700), await lay_out(740), await lay_out(1000)]);
)JS");
  EXPECT_EQ(stacked, json::parse("[[700, true, true], [740, false, true], [1000, false, false]]"))
      << "[frame width, the sheet stacks, the company item dialog stacks]";
}

TEST_F(OrderEntryPage, TheChooserRestrictsVimestAndFallsBackFromAMissingThumbnail) {
  // Vimest is in none of the producer price facts, so the chooser has no group to draw and must
  // say so instead of staying blank.
  const json vimest = step(
      "await open_sheet('VM-NOVA'); $('product-fabric-card').click(); await until(() => $('fabric-dialog').open);"
      "done([document.querySelectorAll('#fabric-groups .fabric-group').length, $('fabric-empty').hidden,"
      " $('fabric-empty').textContent]);");
  EXPECT_EQ(vimest, json::array({0, false,
                                 "No fabrics configured for this model yet — the supplier's availability matrix is empty."}));
  // The next step waits for dialogs to be open. With the Vimest chooser left on the screen, those
  // waits would be met at once by the old dialog.
  close_dialogs();

  // A picture that failed to load also counts as complete, but with a width of 0, so the wait
  // lasts until the fallback is really drawn; its width of 1 is that of the tiny test picture. The
  // grey variant has no image at all, and its tile shows the first letter of its colour "Сиво".
  const json swatch = step(
      "await open_sheet('HDK-KORSA-2'); $('product-fabric-card').click(); await until(() => $('fabric-dialog').open);"
      "const img = await until(() => document.querySelector(`.fabric-swatch[data-variant-id=\"" + kVelvetBlue + "\"] img`));"
      "await until(() => img.complete && img.naturalWidth > 0);"
      "const tile = document.querySelector(`.fabric-swatch[data-variant-id=\"" + kVelvetGrey + "\"] .fabric-tile`);"
      "done([img.src.endsWith('velvet-blue.png'), img.naturalWidth, tile?.textContent]);");
  EXPECT_EQ(swatch, json::array({true, 1, "С"})) << "the full picture replaces the missing thumbnail";
}

TEST_F(OrderEntryPage, GroupTabsFilterByProducerAndALanguageSwitchRedrawsTheOpenChooser) {
  // The tabs follow the producer groups of Hendrak, where the linen has none, so there is no tab
  // for it. Of each heading just the first child node is compared, which leaves out whatever else
  // the heading contains.
  const json tabs = step(
      "await open_sheet('HDK-KORSA-2'); $('product-fabric-card').click(); await until(() => $('fabric-dialog').open);"
      "const labels = () => [...document.querySelectorAll('#fabric-group-tabs .subtab')].map((t) => t.textContent);"
      "const before = labels();"
      "[...document.querySelectorAll('#fabric-group-tabs .subtab')][1].click();"
      "done([before, [...document.querySelectorAll('#fabric-groups .fabric-company-heading, #fabric-groups .fabric-group-name')]"
      "  .map((h) => h.firstChild.textContent), document.querySelector('#fabric-group-tabs [data-active=\"true\"]').textContent]);");
  EXPECT_EQ(tabs, json::parse(R"([["All","Group III","Group V"],["Тъкачница Марица","Велур Нова"],"Group III"])"));

  // Each switch is awaited through the text of the first tab, because the redraw need not be done
  // when the change event returns. The result is stored before English is set again, the language
  // in which the other expectations are written.
  const json switched = step(
      "const select = $('lang-select'); select.value = 'bg'; select.dispatchEvent(new Event('change'));"
      "await until(() => document.querySelector('#fabric-group-tabs .subtab')?.textContent === 'Всички');"
      "const shown = [$('fabric-dialog').open, [...document.querySelectorAll('#fabric-group-tabs .subtab')].map((t) => t.textContent)];"
      "select.value = 'en'; select.dispatchEvent(new Event('change'));"
      "await until(() => document.querySelector('#fabric-group-tabs .subtab')?.textContent === 'All');"
      "done(shown);");
  EXPECT_EQ(switched, json::parse(R"([true,["Всички","Група III","Група V"]])"));
}

}  // namespace
}  // namespace brovask::test
