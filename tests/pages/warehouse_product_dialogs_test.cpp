// The product dialogs in the real program, as a warehouse operator: the
// new-product dialog, the product edit dialog and its "Add fabric". Commands
// are read back from the core stream in order; the test publishes the facts
// that answer them.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue_suite.h"

namespace brovask::test {
namespace {

namespace fs = std::filesystem;

// Fills the dialogs through page script, submits them and compares the types and ids of the
// commands that reached the stream. Each test notes the stream position before it acts and
// collects what followed through commands_before_marker, so an exact or empty list is a real
// result and not a matter of timing. Where a dialog stays open after a refusal, the test closes it
// with Cancel at its end.
class ProductDialogs : public CatalogueSuite<ProductDialogs> {};

TEST_F(ProductDialogs, ANewProductWithANewModelPublishesItsCommandsInOrder) {
  open_new_product();
  const auto after = last_command();
  run("window.__setId('wh-new-firm', " + js(kMebelStil) + ");"
      "window.__setId('wh-new-model', '__new__');"
      "window.__setId('wh-new-model-name', 'Лина');"
      "window.__setId('wh-new-name', 'Диван Лина');"
      "window.__setId('wh-new-price', '1499.99');"
      "window.__setId('wh-new-transport-mode', 'percent');");
  // The test sets no code, so the dialog's own proposal is read back; it must turn up in the
  // command and later in the table row.
  const std::string code = eval("document.getElementById('wh-new-code').value").get<std::string>();
  EXPECT_TRUE(code.starts_with("BRV-")) << code;
  submit_new_product();
  ASSERT_TRUE(holds("!document.getElementById('wh-new-product-dialog').open")) << toasts();
  const auto sent = commands_before_marker(after);
  // ASSERT, because the lines below index sent[0] to sent[3].
  ASSERT_EQ(types_of(sent), (std::vector<std::string>{"warehouse.model.create", "warehouse.product.create",
                                                        "warehouse.price.set", "warehouse.product.update"}));
  const json& model = sent[0].data;
  const json& product = sent[1].data;
  // The model's id is already fixed when the product command is built, so the product can name a
  // model that no fact has confirmed yet.
  EXPECT_EQ(product["modelId"], model["modelId"]);
  EXPECT_EQ(product["code"], code);
  EXPECT_EQ(model["firmId"], kMebelStil);
  // No currency was entered, so EUR is the value the program supplies.
  EXPECT_EQ(sent[2].data["currency"], "EUR");
  EXPECT_EQ(sent[2].data["productId"], product["productId"]);
  EXPECT_EQ(sent[3].data["transportMode"], "percent");
  // Choosing a transport mode sends the other formula fields along with it. Their presence is
  // checked and not their values, which the test did not enter.
  for (const char* key : {"transportValue", "markupPct", "promoPct"}) EXPECT_TRUE(sent[3].data.contains(key)) << key;

  // The facts reuse the ids of the commands and go out model first, so the product's modelId
  // refers to a known model.
  reply({"warehouse.model.created", 4, {{"modelId", model["modelId"]}, {"name", "Лина"}, {"firmId", kMebelStil}}}, sent[0]);
  reply({"warehouse.product.created", 6,
         {{"productId", product["productId"]}, {"code", code}, {"name", "Диван Лина"}, {"modelId", model["modelId"]},
          {"firmId", kMebelStil}}},
        sent[1]);
  run("window.__setId('wh-product-search', " + js(code) + ");");
  EXPECT_TRUE(holds(product_row(code) + " !== undefined"));

  // The formula as the configuration filled it sends no update.
  open_new_product();
  // A fresh position leaves the four commands of the first product out of the second count.
  const auto second = last_command();
  run("window.__setId('wh-new-firm', " + js(kDomIUyut) + ");"
      "window.__setId('wh-new-name', 'Табуретка Ели');");
  submit_new_product();
  ASSERT_TRUE(holds("!document.getElementById('wh-new-product-dialog').open")) << toasts();
  EXPECT_EQ(types_of(commands_before_marker(second)), (std::vector<std::string>{"warehouse.product.create"}));
}

// The model step is accepted before the product step is refused, so the second submit must go on
// from there: two commands in all, not a second warehouse.model.create.
TEST_F(ProductDialogs, AFullDescriptionOverTheCapIsRefusedAndTheResubmitKeepsTheOpeningIds) {
  open_new_product();
  const auto after = last_command();
  run("window.__setId('wh-new-firm', 'house');"
      "window.__setId('wh-new-code', 'CAP-001');"
      "window.__setId('wh-new-name', 'Пуф Капа');"
      "window.__setId('wh-new-model', '__new__');"
      "window.__setId('wh-new-model-name', 'Капа');"
      "window.__setId('wh-new-full-description', 'а'.repeat(20001));");
  submit_new_product();
  EXPECT_TRUE(has_toast("err", "fullDescription is capped at 20000 characters")) << toasts();
  EXPECT_TRUE(dialog_open("wh-new-product-dialog"));
  // The counter counts letters, not bytes: 20001 Cyrillic letters would be 40002 bytes in UTF-8.
  EXPECT_EQ(eval("document.getElementById('wh-new-full-count').textContent"), "20001/20000");
  // The model was accepted: its inputs are read-only; the full description is not part of it.
  EXPECT_EQ(eval("['wh-new-model-name', 'wh-new-model', 'wh-new-dimensions', 'wh-new-full-description']"
                 ".map((id) => document.getElementById(id).disabled)"),
            json::parse("[true, true, true, false]"));

  run("window.__setId('wh-new-full-description', 'а'.repeat(200));");
  submit_new_product();
  ASSERT_TRUE(holds("!document.getElementById('wh-new-product-dialog').open")) << toasts();
  const auto sent = commands_before_marker(after);
  // The position dates from before the first submit, so this list covers both submits.
  ASSERT_EQ(types_of(sent), (std::vector<std::string>{"warehouse.model.create", "warehouse.product.create"}));
  EXPECT_EQ(sent[1].data["modelId"], sent[0].data["modelId"]);
  EXPECT_EQ(sent[1].data["fullDescription"].get<std::string>().size(), 400u);  // 200 Cyrillic letters in UTF-8
}

TEST_F(ProductDialogs, AnUploadedPictureDrawsItsTileAndA25thIsRefusedBeforeUpload) {
  open_new_product();
  // Assigning files from script fires no change event, so the test dispatches one itself.
  run("window.__setId('wh-new-firm', 'house');"
      "const input = document.querySelector('#wh-new-gallery .wh-edit-chooser');"
      "input.files = window.__pngFiles(['first.png']);"
      "input.dispatchEvent(new Event('change'));");
  // A broken image also reports complete; a naturalWidth above 0 shows that the picture was really
  // loaded and decoded.
  ASSERT_TRUE(holds("(() => { const img = document.querySelector('#wh-new-gallery .wh-edit-tile img');"
                    "return img && img.complete && img.naturalWidth > 0; })()"))
      << error_line("wh-new-error");
  // One tile exists already, so 24 more make 25: the first 23 of the batch still fit and the last
  // one is refused.
  run("const names = Array.from({ length: 24 }, (_, i) => `more-${i}.png`);"
      "const input = document.querySelector('#wh-new-gallery .wh-edit-chooser');"
      "input.files = window.__pngFiles(names);"
      "input.dispatchEvent(new Event('change'));");
  ASSERT_TRUE(holds("document.getElementById('wh-new-error').textContent === 'at most 24 images are allowed'"));
  EXPECT_EQ(eval("document.querySelectorAll('#wh-new-gallery .wh-edit-tile').length"), 24);
  // Counts the files on disk: 1 + 23 = 24 means that the refused picture was not stored. The sum
  // also needs the folder to be empty of images when the test begins.
  std::size_t stored = 0;
  for (const auto& entry : fs::directory_iterator(dataset() / "seed-data/uploads/images")) stored += entry.is_regular_file();
  EXPECT_EQ(stored, 24u);
  run("document.getElementById('wh-new-cancel').click();");
}

TEST_F(ProductDialogs, TheEditDialogSendsOnlyWhatChangedAndNeverRepeatsAnAcceptedStep) {
  open_edit("BRV-001");
  // First round: saving an untouched dialog reports success and closes it, yet publishes nothing.
  auto after = last_command();
  save_edit();
  EXPECT_TRUE(has_toast("ok", "Saved — the projection is updating live.")) << toasts();
  EXPECT_TRUE(holds("!document.getElementById('wh-product-edit-dialog').open"));
  EXPECT_TRUE(commands_before_marker(after).empty());

  open_edit("BRV-001");
  after = last_command();
  const std::string price_input = "document.querySelector('#wh-product-edit-sections tbody tr td:nth-child(3) input')";
  // The decimal comma makes the price invalid while the stock delta is fine, so this save gets
  // through its first step and stops at the second.
  run("window.__setId('wh-product-edit-delta', '-3');"
      "window.__set(" + price_input + ", '12,5');");
  save_edit();
  EXPECT_TRUE(holds("document.getElementById('wh-product-edit-error').textContent === "
                    "'prices in the fabrics table must be non-negative numbers'"));
  // An accepted delta is cleared from its input, which keeps the next save from taking another 3
  // off the stock.
  EXPECT_EQ(eval("document.getElementById('wh-product-edit-delta').value"), "");
  run("window.__set(" + price_input + ", '12.5');");
  save_edit();
  ASSERT_TRUE(holds("!document.getElementById('wh-product-edit-dialog').open")) << error_line("wh-product-edit-error");
  // Covers both saves: a repeated delta would show as a second warehouse.stock.adjust.
  const auto sent = commands_before_marker(after);
  ASSERT_EQ(types_of(sent), (std::vector<std::string>{"warehouse.stock.adjust", "warehouse.model.fabrics.define"}));
  EXPECT_EQ(sent[0].data["delta"], -3);
  // The typed 12.5 travels as text with two decimals.
  EXPECT_EQ(sent[1].data["rows"][0]["price"], "12.50");
}

// Each attempt fails at the catalog step, after the fabric and its variant were accepted in the
// first. The second attempt must pick those up again, so two attempts still give two commands.
TEST_F(ProductDialogs, AddFabricNeverSendsASecondFabricAfterARefusedCatalog) {
  open_edit("BRV-002");
  const auto after = last_command();
  // The zero timeout lets work queued by the click run before the script returns.
  const std::string fill =
      "document.querySelector('#wh-product-edit-sections .wh-edit-tools button').click();"
      "await new Promise((r) => setTimeout(r, 0));";
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    run(fill);
    ASSERT_TRUE(holds("document.getElementById('company-edit-dialog').open && window.__editorField('firmId')"));
    run("window.__set(document.getElementById('company-edit-name-input'), 'Велур Пясък');"
        "window.__set(window.__editorField('firmId'), " + js(kRodopa) + ");"
        "window.__set(window.__editorField('exactColor'), 'Пясък');");
    save_editor();
    // The refused catalog command shows up in this error line and is absent from the stream list
    // below.
    ASSERT_TRUE(holds("document.getElementById('wh-product-edit-error').textContent.startsWith("
                      "'data validation failed for warehouse.company.catalog.publish v1')"))
        << error_line("wh-product-edit-error");
  }
  const auto sent = commands_before_marker(after);
  EXPECT_EQ(types_of(sent), (std::vector<std::string>{"warehouse.fabric.create", "warehouse.fabric.variant.create"}));
  // The EXPECT above does not end the test, so the size is checked before indexing and the Cancel
  // below still runs.
  if (sent.size() == 2) {
    EXPECT_EQ(sent[1].data["fabricId"], sent[0].data["fabricId"]);
  }
  run("document.getElementById('wh-product-edit-cancel').click();");
}

}  // namespace
}  // namespace brovask::test
