/*
 * Builds a small shop as a list of published facts plus a folder of files, and hands both to the
 * program through options(). The folder is made on the first call of dataset(), while the options
 * are put together, and is removed when the process ends. Once the page is up, a test sends
 * scripts through step(), which puts the shared helpers in front of them and returns what the
 * script passes to done(). Module lists, chosen fabrics and the basket outlast a single test, so
 * clear_basket() comes before checks on the basket; TearDown() closes the dialogs but resets
 * nothing else.
 */
#pragma once
// The shop that the order entry tests sell from, published with the shared
// page facts before the program starts: a module family of Hendrak with its
// HDK products and a saved composition, fabrics of a catalog producer with
// their variants, model fabric rows, producer prices, a firm price profile,
// the price configuration, a Zelt, a vimest and a plain firm's product, and
// a family of GLB elements in an opened dataset folder.
//
//   class OrderEntryPage : public test::OrderEntrySuite<OrderEntryPage> {};
//   TEST_F(OrderEntryPage, ...) { step("await open_sheet('HDK-KORSA-1'); done(chip_codes());"); }
//
// The user holds (`console`, `view`), (`orders`, `create`) and (`warehouse`, `manage`).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/glb_files.h"
#include "pages/warehouse_suite.h"

namespace brovask::test::shop {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- the shop the tests sell from ------------------------------------------------------------

inline std::string id(int n) {
  // Pads the number with zeros to the twelve digits of the last UUID group: id(3001) ends in
  // 000000003001. The numbers below must differ from one another, and a negative one would put a
  // minus sign into the id.
  std::string digits = std::to_string(n);
  return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Firms.
inline const std::string kHendrak = id(3001);
// The firms differ in how their products get a price: Hendrak has a price profile, Zelt a price
// for one fabric group, Vimest no fabric prices, and kDomStil fabric groups without a profile.
inline const std::string kZelt = id(3002);
inline const std::string kVimest = id(3003);
inline const std::string kDomStil = id(3004);
inline const std::string kWeaver = id(3005);  // the fabrics' producer, with a company catalog
// Fabrics and their colour variants.
inline const std::string kVelvet = id(3101);
inline const std::string kChenille = id(3102);
inline const std::string kLinen = id(3103);
inline const std::string kVelvetBlue = id(3201);
inline const std::string kVelvetGrey = id(3202);
inline const std::string kChenilleSand = id(3203);
inline const std::string kLinenWhite = id(3204);
// Models.
inline const std::string kKorsa = id(3301);
// The numbers 3302 to 3306 are taken by the module models in kMembers, and 3502 to 3506 by their
// products.
inline const std::string kLumo = id(3310);
inline const std::string kRetailModel = id(3311);
inline const std::string kZeltModel = id(3312);
inline const std::string kVimestModel = id(3313);
// The base model carries the element sizes, while the product is sold under the second model,
// whose name lists its elements.
inline const std::string kBravoBase = id(3320);
inline const std::string kBravoLux = id(3321);
// Products.
inline const std::string kKorsaSofa = id(3401);
inline const std::string kKorsaTwo = id(3402);
inline const std::string kKorsaThree = id(3403);
inline const std::string kLumoSofa = id(3410);
inline const std::string kRetailSofa = id(3411);
inline const std::string kZeltSofa = id(3412);
inline const std::string kVimestSofa = id(3413);
inline const std::string kBravoSofa = id(3421);
// A seed product whose model has no fabric prices: it sells at its own price.
inline const std::string kBari = "f024e89a-6a9f-50e1-83c3-8440ba0f223d";

// Used twice, as the image named in the variant's fact and as the file written below the dataset
// root. Both must be the same relative path, or the picture is not found.
inline const char* kSwatch = "seed-data/swatches/velvet-blue.png";
// The folder is spelled bRAVO while the model is called BRAVO, so the lookup has to ignore letter
// case for folders as well as for files.
inline const char* kFamilyFolder = "seed-data/Companies final product/hendrak/data/models/bRAVO/glb";

// A module of the Korsa family: n is the number of its model, and its product gets n + 200. The
// prices are strings because the facts carry them in that form.
struct Member {
  int n;
  const char* code;
  const char* velvet;    // price in the velvet (group III)
  const char* chenille;  // price in the chenille (group V)
  const char* linen;     // price in the linen (no group for the firm)
};
// The left and right form of a module cost the same, so mirroring one leaves the total as it was.
// AL has no mirrored counterpart.
inline const Member kMembers[] = {
    {3302, "X2L", "100.00", "150.00", "50.00"}, {3303, "X2R", "100.00", "150.00", "50.00"},
    {3304, "X3L", "120.00", "170.00", "60.00"}, {3305, "X3R", "120.00", "170.00", "60.00"},
    {3306, "AL", "80.00", "90.00", "40.00"},
};

// Builds the spec rows that mark a model as a module of a family. With an empty size the size row
// is left out altogether, so no blank dimensions are published.
inline json module_specs(const std::string& family, const std::string& size = "") {
  // The library turns a braced list of pairs that begin with a string into an object, so each row
  // becomes an object with label and value, while json::array keeps the outer list an array.
  json specs = json::array({{{"label", "Тип"}, {"value", "Модул"}}, {{"label", "Фамилия"}, {"value", family}}});
  if (!size.empty()) specs.push_back({{"label", "Размери (Ш×Д×В)"}, {"value", size}});
  return specs;
}

// Three products share this composition. The side is "right" although the codes end in L; the page
// shows the position Right for such modules and turns the codes to R for Left.
inline json korsa_composition(const std::string& product) {
  return {{"productId", product},
          {"firmId", kHendrak},
          {"modules", json::array({{{"code", "X2L"}, {"side", "right"}, {"qty", 1}},
                                   {{"code", "X3L"}, {"side", "right"}, {"qty", 1}}})}};
}

// Firms come first, then fabrics with their variants and prices, then models and what is built on
// them. A firm, fabric, model or product made here thus has its created fact before another fact
// refers to it, an order to keep when adding more.
inline std::vector<Fact> shop_facts() {
  std::vector<Fact> facts;
  auto add = [&](const char* topic, std::uint32_t version, json data) { facts.push_back({topic, version, data}); };
  add("warehouse.firm.created", 2, {{"firmId", kHendrak}, {"name", "Хендрак"}, {"slug", "hendrak"}});
  // The blanks around the name are deliberate test data: the price fact for this firm spells it
  // without them, so the two names agree only after trimming.
  add("warehouse.firm.created", 2, {{"firmId", kZelt}, {"name", " Zelt Furniture "}, {"slug", "zelt"}});
  add("warehouse.firm.created", 2, {{"firmId", kVimest}, {"name", "Vimest"}, {"slug", "vimest"}});
  add("warehouse.firm.created", 2, {{"firmId", kDomStil}, {"name", "Дом Стил"}, {"slug", "dom-stil"}});
  add("warehouse.firm.created", 2,
      {{"firmId", kWeaver}, {"name", "Тъкачница Марица"}, {"slug", "tkachnitsa-maritsa"}, {"role", "fabric-company"}});
  // The catalog node for the velvet has the same name as the fabric published below.
  add("warehouse.company.catalog.published", 1,
      {{"firmId", kWeaver},
       {"templateVersion", 1},
       {"company", {{"slug", "tkachnitsa-maritsa"}, {"name", "Тъкачница Марица"}}},
       {"nodes", json::array({{{"slug", "velvet"}, {"type", "fabric"}, {"name", "Велур Нова"}}})}});

  add("warehouse.fabric.created", 3, {{"fabricId", kVelvet}, {"name", "Велур Нова"}});
  add("warehouse.fabric.created", 3, {{"fabricId", kChenille}, {"name", "Шенил Арда"}});
  add("warehouse.fabric.created", 3, {{"fabricId", kLinen}, {"name", "Лен Струма"}});
  auto variant = [&](const std::string& v, const std::string& fabric, const char* colour, json images) {
    add("warehouse.fabric.variant.created", 1,
        {{"variantId", v}, {"fabricId", fabric}, {"producerFirmId", kWeaver}, {"exactColor", colour},
         {"code", std::string("C-") + colour}, {"images", images}});
  };
  // The blue velvet is the one variant with a picture. The grey one has none, so the two swatches
  // in the chooser test show a loaded image and a letter tile.
  variant(kVelvetBlue, kVelvet, "Синьо", json::array({kSwatch}));
  variant(kVelvetGrey, kVelvet, "Сиво", json::array());
  variant(kChenilleSand, kChenille, "Пясък", json::array());
  variant(kLinenWhite, kLinen, "Бяло", json::array());
  // Vimest is left out, which is what keeps its fabric chooser empty. The linen is left out too,
  // so it belongs to no group of these firms although the models do have a price for it.
  for (const auto& firm : {kHendrak, kZelt, kDomStil}) {
    add("warehouse.producer.fabric.price.changed", 1, {{"firmId", firm}, {"fabricId", kVelvet}, {"group", "III"}});
    add("warehouse.producer.fabric.price.changed", 1, {{"firmId", firm}, {"fabricId", kChenille}, {"group", "V"}});
  }
  // One doubling, 50 % markup and 20 % VAT make the factor 2 × 1.5 × 1.2 = 3.6 behind the expected
  // Hendrak prices. The flat 10 is added to the fabric price before multiplying, so it adds 36 to
  // a product. A change here changes the figures in the order entry tests.
  add("warehouse.firm.price.profile.changed", 1,
      {{"firmId", kHendrak}, {"transportSource", "flat"}, {"transportValue", 10}, {"doublingCount", 1},
       {"markupPct", 50}, {"vatPct", 20}, {"bgnPeg", false}});
  // This configuration names no firm. Hendrak has its own profile above, whose markup of 50 %
  // makes the two easy to tell apart in a result.
  add("warehouse.price.config.changed", 1,
      {{"transportMode", "fixed"}, {"transportValue", "10.00"}, {"markupPct", 20}, {"vatPct", 20}});

  // The Korsa module family of Hendrak and its HDK products.
  auto model = [&](const std::string& m, const std::string& name, const std::string& firm, json specs) {
    add("warehouse.model.created", 4, {{"modelId", m}, {"name", name}, {"firmId", firm}, {"specs", specs}});
  };
  // The family's main model has neither specs nor fabric rows, so the prices of the Korsa products
  // have to come from their modules.
  model(kKorsa, "Korsa", kHendrak, json::array());
  for (const Member& member : kMembers) {
    // X2L alone gets a size, so the tests meet modules with and without one.
    model(id(member.n), std::string("Korsa ") + member.code, kHendrak,
          module_specs("Korsa", std::string(member.code) == "X2L" ? "160×95×80" : ""));
    // The linen row names group VII, but no producer fact puts the linen into a group for Hendrak.
    // A test that sells in linen therefore depends on the price in this row.
    add("warehouse.model.fabrics.defined", 1,
        {{"modelId", id(member.n)},
         {"rows", json::array({{{"fabricId", kVelvet}, {"group", "III"}, {"price", member.velvet}},
                               {{"fabricId", kChenille}, {"group", "V"}, {"price", member.chenille}},
                               {{"fabricId", kLinen}, {"group", "VII"}, {"price", member.linen}}})}});
    // The names start with "Модул", which keeps these products out of a search for "Кор", and the
    // codes share the prefix HDK-M-, by which the search test finds them.
    add("warehouse.product.created", 6,
        {{"productId", id(member.n + 200)}, {"code", std::string("HDK-M-") + member.code},
         {"name", std::string("Модул ") + member.code}, {"modelId", id(member.n)}, {"firmId", kHendrak}});
  }
  auto product = [&](const std::string& p, const char* code, const char* name, const std::string& m,
                     const std::string& firm) {
    add("warehouse.product.created", 6,
        {{"productId", p}, {"code", code}, {"name", name}, {"modelId", m}, {"firmId", firm}});
  };
  product(kKorsaSofa, "HDK-KORSA-1", "Корса ъглов", kKorsa, kHendrak);
  product(kKorsaTwo, "HDK-KORSA-2", "Корса двойка", kKorsa, kHendrak);
  product(kKorsaThree, "HDK-KORSA-3", "Корса тройка", kKorsa, kHendrak);
  // All three start from the same modules. The tests edit the list of HDK-KORSA-1, and the other
  // two keep X2L and X3L for the price checks.
  for (const auto& p : {kKorsaSofa, kKorsaTwo, kKorsaThree})
    add("warehouse.product.composition.changed", 1, korsa_composition(p));

  // One product for each other price level.
  model(kLumo, "Lumo", kHendrak, json::array());
  // The regular and the promo price stand side by side, so the basket shows which one was taken:
  // 190 × 3.6 = 684 with the promo price, 756 without it.
  add("warehouse.model.fabrics.defined", 1,
      {{"modelId", kLumo},
       {"rows", json::array({{{"fabricId", kVelvet}, {"group", "III"}, {"price", "200.00"}, {"promoPrice", "180.00"}}})}});
  product(kLumoSofa, "HDK-LUMO", "Лумо фотьойл", kLumo, kHendrak);
  model(kRetailModel, "Сола", kDomStil, json::array());
  add("warehouse.model.fabrics.defined", 1,
      {{"modelId", kRetailModel}, {"rows", json::array({{{"fabricId", kVelvet}, {"group", "III"}, {"price", "100.00"}}})}});
  product(kRetailSofa, "DS-SOLA", "Сола диван", kRetailModel, kDomStil);
  model(kZeltModel, "Zelt Oslo", kZelt, json::array());
  product(kZeltSofa, "ZLT-OSLO", "Осло диван", kZeltModel, kZelt);
  // This price names a firm and the group III, the group of the velvet that the test chooses.
  add("warehouse.price.changed", 4,
      {{"productId", kZeltSofa}, {"price", "480.00"}, {"currency", "EUR"}, {"rowId", id(3601)}, {"firmId", kZelt},
       {"firmName", "Zelt Furniture"}, {"groupName", "III"}});
  // A second price for the same sofa, without firm or group and published later. It is far higher,
  // so taking the latest price instead of the group's would show at once.
  add("warehouse.price.changed", 4, {{"productId", kZeltSofa}, {"price", "999.00"}, {"currency", "EUR"}});
  model(kVimestModel, "Vimest Nova", kVimest, json::array());
  product(kVimestSofa, "VM-NOVA", "Нова канапе", kVimestModel, kVimest);

  // The Bravo family of GLB elements: its base model and a product of two elements.
  model(kBravoBase, "BRAVO", kHendrak, json::array({{{"label", "Елемент прав X2L"}, {"value", "160×95×80"}}}));
  // The name lists the two elements in mixed case, x2l and X3R, while the chips show both codes in
  // capitals.
  model(kBravoLux, "Bravo Lux x2l/X3R", kHendrak, json::array());
  product(kBravoSofa, "HDK-BRAVO", "Браво лукс", kBravoLux, kHendrak);
  return facts;
}

// Creates the missing folders first, since an output stream does not make them. Binary mode keeps
// the bytes as they are, and the temporary stream is closed at the end of its statement, so the
// file is complete on return.
inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The dataset folder of the run: the swatch picture (without its ".thumb.webp")
// and the Bravo family's GLB files, the family and element parts of their
// names in another letter case than the console asks for.
struct DatasetFolder {
  // The process id keeps test programs that run at the same time out of each other's folders.
  fs::path root = fs::temp_directory_path() / ("brovask-order-entry-" + std::to_string(::getpid()));
  DatasetFolder() {
    // An earlier process with the same id may have left its folder behind if it ended without
    // running destructors.
    fs::remove_all(root);
    // The length is passed along because PNG data contains zero bytes, at which a plain C string
    // would end.
    write_file(root / kSwatch, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    // The two boxes differ in the argument: the X3R one is the element whose texture upload the
    // viewer test waits for.
    write_file(root / kFamilyFolder / "HENDRAK_bRAVO_x2L.glb", glb_box(false));
    write_file(root / kFamilyFolder / "HENDRAK_bRAVO_X3r.glb", glb_box(true));
    // The file exists and has the right name pattern, so its element is offered as a chip, and it
    // fails when its content is read.
    write_file(root / kFamilyFolder / "HENDRAK_bRAVO_bad.glb", "this is no GLB file at all");
  }
  ~DatasetFolder() {
    std::error_code ec;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the process. A folder that cannot be removed is simply left.
    fs::remove_all(root, ec);
  }
};

inline DatasetFolder& dataset() {
  // Created on the first call and kept until the process exits, so the files stay in place while
  // the program under test reads them.
  static DatasetFolder folder;
  return folder;
}

}  // namespace brovask::test::shop

namespace brovask::test {

// Script helpers every step starts with.
inline const char* kHelpers = R"JS(
const $ = (id) => document.getElementById(id);
const pause = () => new Promise((resolve) => setTimeout(resolve, 50));
const until = async (check) => { for (let i = 0; i < 600; i++) { const v = check(); if (v) return v; await pause(); } throw new Error('timed out: ' + check); };
const search = (text) => { const s = $('order-product-search'); s.value = text; s.dispatchEvent(new Event('input')); };
const cards = () => [...document.querySelectorAll('#order-product-grid .product-card')];
const open_sheet = async (code) => {
  if (!$('order-dialog').open) $('new-order-btn').click();
  search(code);
  const card = await until(() => cards().length === 1 && cards()[0]);
  card.click();
  await until(() => $('product-dialog').open);
};
const choose = async (variant) => {
  $('product-fabric-card').click();
  await until(() => $('fabric-dialog').open);
  (await until(() => document.querySelector(`.fabric-swatch[data-variant-id="${variant}"]`))).click();
  await until(() => !$('fabric-dialog').open);
};
const chip_codes = () => [...document.querySelectorAll('#product-module-strip .module-chip-code')].map((c) => c.textContent);
const chips = () => [...document.querySelectorAll('#product-module-strip .module-chip')];
const text = (node) => node.textContent.replace(/\s/g, ' ');
// The orders page's module, as the page loaded it: its file is named in the entry script.
const basket_module = async () => {
  const entry = document.querySelector('script[type="module"][src]').src;
  const name = (await (await fetch(entry)).text()).match(/orders_page-[\w-]+\.js/)[0];
  return import(new URL(`./${name}`, entry).href);
};
)JS";

// The layer between the warehouse fixture and a concrete test class, which passes itself as Suite.
// The base depends on a template parameter, so its members are not found by plain name; the using
// declarations bring in the ones needed here.
template <class Suite>
class OrderEntrySuite : public WarehouseSuite<Suite> {
  using Base = WarehouseSuite<Suite>;

 public:
  using json = nlohmann::json;
  using Base::harness;
  using Base::js;
  using Base::page;
  using Base::run;
  using Base::warehouse_operator;

  static testing::StandinUser seller() {
    testing::StandinUser user = warehouse_operator();
    // Replaces the operator's permissions instead of adding to them, so a right that the warehouse
    // tests rely on is missing here unless it is listed.
    user.permissions = {{"warehouse", {"manage"}}, {"console", {"view"}}, {"orders", {"create"}}};
    return user;
  }

  static PageHarnessOptions options() {
    PageHarnessOptions options;
    options.users = {seller()};
    std::vector<Fact> facts = page_facts();
    // The shop's facts follow the shared page facts. The loop keeps the returned vector alive, so
    // its elements can be moved out.
    for (auto& fact : shop::shop_facts()) facts.push_back(std::move(fact));
    options.facts = std::move(facts);
    // Calling dataset() here writes the files before the program receives the path, and keeps them
    // for the rest of the process.
    options.env["BROVASK_IMAGES_ROOT"] = shop::dataset().root.string();
    return options;
  }

 protected:
  // The helpers are sent along with each script because their constants belong to that one run.
  // until() tries 600 times with 50 ms between, so a condition that stays false fails after about
  // 30 seconds. open_sheet() waits for exactly one card, so it needs a full code: HDK-KORSA-2
  // works, while HDK-KORSA would match three products and time out. Scripts without a result still
  // call done(null).
  static json step(const std::string& body) { return page().window().run(std::string(kHelpers) + body); }

  // The basket's lines once the line of `product` is in it.
  static json basket_after_add(const std::string& product) {
    // Importing the address from which the page loaded its module gives the same module instance,
    // and with it the basket that the page really uses. The wait is needed because a line may
    // appear some time after the click, for example when a configuration product is created first.
    return step("const m = await basket_module();"
                "await until(() => m.draft_lines().some((l) => l.productId === " + js(product) + "));"
                "done(m.draft_lines());");
  }

  // Goes through the page's own module, so the page and the test agree on the empty basket without
  // a reload.
  static void clear_basket() { step("(await basket_module()).clearDraft(); done(null);"); }

  static void close_dialogs() {
    // The innermost dialog is closed first: the chooser lies over the sheet and the sheet over the
    // order dialog. run() does not get the helpers, so the lookup is written out here.
    run("for (const d of ['fabric-dialog', 'product-dialog', 'order-dialog']) "
        "if (document.getElementById(d).open) document.getElementById(d).close();");
  }

  // Presses Escape in the window (a real key, so that the open dialog cancels).
  static void press_escape() {
    page().window().post("/actions",
                         {{"actions", json::array({{{"type", "key"},
                                                    {"id", "keyboard"},
                                                    {"actions", json::array({{{"type", "keyDown"}, {"value", "\uE00C"}},
                                                                             {{"type", "keyUp"}, {"value", "\uE00C"}}})}}})}});
  }

  void TearDown() override {
    Base::TearDown();
    // The base class finishes first. Without a harness there is no page to clean, which is the
    // case to skip; otherwise a dialog left open by a failed test would cover the page for the
    // next one.
    if (harness()) close_dialogs();
  }
};

}  // namespace brovask::test
