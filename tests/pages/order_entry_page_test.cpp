// Order entry in the real program: the product search, the product sheet
// with its module strip, the fabric chooser, the price a basket line takes at
// each level, the configuration saved from an edited module list, and the 3D
// view of a module product drawn from GLB files of an opened dataset folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "pages/warehouse_suite.h"

namespace brovask::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- the shop the tests sell from ------------------------------------------------------------

std::string id(int n) {
  std::string digits = std::to_string(n);
  return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Firms.
const std::string kHendrak = id(3001);
const std::string kZelt = id(3002);
const std::string kVimest = id(3003);
const std::string kDomStil = id(3004);
const std::string kWeaver = id(3005);  // the fabrics' producer, with a company catalog
// Fabrics and their colour variants.
const std::string kVelvet = id(3101);
const std::string kChenille = id(3102);
const std::string kLinen = id(3103);
const std::string kVelvetBlue = id(3201);
const std::string kVelvetGrey = id(3202);
const std::string kChenilleSand = id(3203);
const std::string kLinenWhite = id(3204);
// Models.
const std::string kKorsa = id(3301);
const std::string kLumo = id(3310);
const std::string kRetailModel = id(3311);
const std::string kZeltModel = id(3312);
const std::string kVimestModel = id(3313);
const std::string kBravoBase = id(3320);
const std::string kBravoLux = id(3321);
// Products.
const std::string kKorsaSofa = id(3401);
const std::string kKorsaTwo = id(3402);
const std::string kKorsaThree = id(3403);
const std::string kLumoSofa = id(3410);
const std::string kRetailSofa = id(3411);
const std::string kZeltSofa = id(3412);
const std::string kVimestSofa = id(3413);
const std::string kBravoSofa = id(3421);
// A seed product whose model has no fabric prices: it sells at its own price.
const std::string kBari = "f024e89a-6a9f-50e1-83c3-8440ba0f223d";

const char* kSwatch = "seed-data/swatches/velvet-blue.png";
const char* kFamilyFolder = "seed-data/Companies final product/hendrak/data/models/bRAVO/glb";

struct Member {
  int n;
  const char* code;
  const char* velvet;    // price in the velvet (group III)
  const char* chenille;  // price in the chenille (group V)
  const char* linen;     // price in the linen (no group for the firm)
};
const Member kMembers[] = {
    {3302, "X2L", "100.00", "150.00", "50.00"}, {3303, "X2R", "100.00", "150.00", "50.00"},
    {3304, "X3L", "120.00", "170.00", "60.00"}, {3305, "X3R", "120.00", "170.00", "60.00"},
    {3306, "AL", "80.00", "90.00", "40.00"},
};

json module_specs(const std::string& family, const std::string& size = "") {
  json specs = json::array({{{"label", "Тип"}, {"value", "Модул"}}, {{"label", "Фамилия"}, {"value", family}}});
  if (!size.empty()) specs.push_back({{"label", "Размери (Ш×Д×В)"}, {"value", size}});
  return specs;
}

json korsa_composition(const std::string& product) {
  return {{"productId", product},
          {"firmId", kHendrak},
          {"modules", json::array({{{"code", "X2L"}, {"side", "right"}, {"qty", 1}},
                                   {{"code", "X3L"}, {"side", "right"}, {"qty", 1}}})}};
}

std::vector<Fact> shop_facts() {
  std::vector<Fact> facts;
  auto add = [&](const char* topic, std::uint32_t version, json data) { facts.push_back({topic, version, data}); };
  add("warehouse.firm.created", 2, {{"firmId", kHendrak}, {"name", "Хендрак"}, {"slug", "hendrak"}});
  add("warehouse.firm.created", 2, {{"firmId", kZelt}, {"name", " Zelt Furniture "}, {"slug", "zelt"}});
  add("warehouse.firm.created", 2, {{"firmId", kVimest}, {"name", "Vimest"}, {"slug", "vimest"}});
  add("warehouse.firm.created", 2, {{"firmId", kDomStil}, {"name", "Дом Стил"}, {"slug", "dom-stil"}});
  add("warehouse.firm.created", 2,
      {{"firmId", kWeaver}, {"name", "Тъкачница Марица"}, {"slug", "tkachnitsa-maritsa"}, {"role", "fabric-company"}});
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
  variant(kVelvetBlue, kVelvet, "Синьо", json::array({kSwatch}));
  variant(kVelvetGrey, kVelvet, "Сиво", json::array());
  variant(kChenilleSand, kChenille, "Пясък", json::array());
  variant(kLinenWhite, kLinen, "Бяло", json::array());
  for (const auto& firm : {kHendrak, kZelt, kDomStil}) {
    add("warehouse.producer.fabric.price.changed", 1, {{"firmId", firm}, {"fabricId", kVelvet}, {"group", "III"}});
    add("warehouse.producer.fabric.price.changed", 1, {{"firmId", firm}, {"fabricId", kChenille}, {"group", "V"}});
  }
  add("warehouse.firm.price.profile.changed", 1,
      {{"firmId", kHendrak}, {"transportSource", "flat"}, {"transportValue", 10}, {"doublingCount", 1},
       {"markupPct", 50}, {"vatPct", 20}, {"bgnPeg", false}});
  add("warehouse.price.config.changed", 1,
      {{"transportMode", "fixed"}, {"transportValue", "10.00"}, {"markupPct", 20}, {"vatPct", 20}});

  // The Korsa module family of Hendrak and its HDK products.
  auto model = [&](const std::string& m, const std::string& name, const std::string& firm, json specs) {
    add("warehouse.model.created", 4, {{"modelId", m}, {"name", name}, {"firmId", firm}, {"specs", specs}});
  };
  model(kKorsa, "Korsa", kHendrak, json::array());
  for (const Member& member : kMembers) {
    model(id(member.n), std::string("Korsa ") + member.code, kHendrak,
          module_specs("Korsa", std::string(member.code) == "X2L" ? "160×95×80" : ""));
    add("warehouse.model.fabrics.defined", 1,
        {{"modelId", id(member.n)},
         {"rows", json::array({{{"fabricId", kVelvet}, {"group", "III"}, {"price", member.velvet}},
                               {{"fabricId", kChenille}, {"group", "V"}, {"price", member.chenille}},
                               {{"fabricId", kLinen}, {"group", "VII"}, {"price", member.linen}}})}});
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
  for (const auto& p : {kKorsaSofa, kKorsaTwo, kKorsaThree})
    add("warehouse.product.composition.changed", 1, korsa_composition(p));

  // One product for each other price level.
  model(kLumo, "Lumo", kHendrak, json::array());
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
  add("warehouse.price.changed", 4,
      {{"productId", kZeltSofa}, {"price", "480.00"}, {"currency", "EUR"}, {"rowId", id(3601)}, {"firmId", kZelt},
       {"firmName", "Zelt Furniture"}, {"groupName", "III"}});
  add("warehouse.price.changed", 4, {{"productId", kZeltSofa}, {"price", "999.00"}, {"currency", "EUR"}});
  model(kVimestModel, "Vimest Nova", kVimest, json::array());
  product(kVimestSofa, "VM-NOVA", "Нова канапе", kVimestModel, kVimest);

  // The Bravo family of GLB elements: its base model and a product of two elements.
  model(kBravoBase, "BRAVO", kHendrak, json::array({{{"label", "Елемент прав X2L"}, {"value", "160×95×80"}}}));
  model(kBravoLux, "Bravo Lux x2l/X3R", kHendrak, json::array());
  product(kBravoSofa, "HDK-BRAVO", "Браво лукс", kBravoLux, kHendrak);
  return facts;
}

// ---- files of the dataset folder -------------------------------------------------------------

// A 1 × 1 PNG picture.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80,
    0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_f32(std::string& out, float f) {
  std::uint32_t v;
  static_assert(sizeof v == sizeof f);
  std::memcpy(&v, &f, sizeof v);
  put_u32(out, v);
}
void pad(std::string& s, char with) {
  while (s.size() % 4 != 0) s.push_back(with);
}

// A GLB file of one box of 1 × 0.5 × 0.8, with the PNG as its colour texture when asked.
std::string glb_box(bool textured) {
  const float x = 0.5f, y = 0.25f, z = 0.4f;
  const float corners[8][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                               {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
  const std::uint16_t faces[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                   2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
  std::string bin;
  for (const auto& c : corners)
    for (float v : c) put_f32(bin, v);
  const std::size_t uv_at = bin.size();
  for (const auto& c : corners) {
    put_f32(bin, c[0] > 0 ? 1.f : 0.f);
    put_f32(bin, c[1] > 0 ? 1.f : 0.f);
  }
  const std::size_t index_at = bin.size();
  for (std::uint16_t i : faces) bin.append(reinterpret_cast<const char*>(&i), 2);
  pad(bin, '\0');
  const std::size_t png_at = bin.size();
  if (textured) bin.append(reinterpret_cast<const char*>(kPng), sizeof kPng);
  pad(bin, '\0');

  json attributes = {{"POSITION", 0}};
  json buffer_views = json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", uv_at}},
                                   {{"buffer", 0}, {"byteOffset", uv_at}, {"byteLength", index_at - uv_at}},
                                   {{"buffer", 0}, {"byteOffset", index_at}, {"byteLength", 72}}});
  json accessors = json::array(
      {{{"bufferView", 0}, {"componentType", 5126}, {"count", 8}, {"type", "VEC3"}, {"min", {-x, -y, -z}},
        {"max", {x, y, z}}},
       {{"bufferView", 1}, {"componentType", 5126}, {"count", 8}, {"type", "VEC2"}},
       {{"bufferView", 2}, {"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}}});
  json gltf = {{"asset", {{"version", "2.0"}}},
               {"scene", 0},
               {"scenes", json::array({{{"nodes", json::array({0})}}})},
               {"nodes", json::array({{{"mesh", 0}}})},
               {"buffers", json::array({{{"byteLength", bin.size()}}})},
               {"bufferViews", buffer_views},
               {"accessors", accessors}};
  json primitive = {{"attributes", attributes}, {"indices", 2}};
  if (textured) {
    gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", png_at}, {"byteLength", sizeof kPng}});
    gltf["images"] = json::array({{{"bufferView", 3}, {"mimeType", "image/png"}}});
    gltf["samplers"] = json::array({json::object()});
    gltf["textures"] = json::array({{{"sampler", 0}, {"source", 0}}});
    gltf["materials"] = json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    primitive["attributes"]["TEXCOORD_0"] = 1;
    primitive["material"] = 0;
  }
  gltf["meshes"] = json::array({{{"primitives", json::array({primitive})}}});

  std::string text = gltf.dump();
  pad(text, ' ');
  std::string out = "glTF";
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  put_u32(out, 0x4E4F534A);
  out += text;
  put_u32(out, static_cast<std::uint32_t>(bin.size()));
  put_u32(out, 0x004E4942);
  out += bin;
  return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The dataset folder of the run: the swatch picture (without its ".thumb.webp")
// and the Bravo family's GLB files, the family and element parts of their
// names in another letter case than the console asks for.
struct DatasetFolder {
  fs::path root = fs::temp_directory_path() / ("brovask-order-entry-" + std::to_string(::getpid()));
  DatasetFolder() {
    fs::remove_all(root);
    write_file(root / kSwatch, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    write_file(root / kFamilyFolder / "HENDRAK_bRAVO_x2L.glb", glb_box(false));
    write_file(root / kFamilyFolder / "HENDRAK_bRAVO_X3r.glb", glb_box(true));
    write_file(root / kFamilyFolder / "HENDRAK_bRAVO_bad.glb", "this is no GLB file at all");
  }
  ~DatasetFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

DatasetFolder& dataset() {
  static DatasetFolder folder;
  return folder;
}

// ---- the suite ----------------------------------------------------------------------------------

// Script helpers every step starts with.
const char* kHelpers = R"JS(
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

class OrderEntryPage : public WarehouseSuite<OrderEntryPage> {
 public:
  static testing::StandinUser seller() {
    testing::StandinUser user = warehouse_operator();
    user.permissions = {{"warehouse", {"manage"}}, {"console", {"view"}}, {"orders", {"create"}}};
    return user;
  }

  static PageHarnessOptions options() {
    PageHarnessOptions options;
    options.users = {seller()};
    std::vector<Fact> facts = page_facts();
    for (auto& fact : shop_facts()) facts.push_back(std::move(fact));
    options.facts = std::move(facts);
    options.env["BROVASK_IMAGES_ROOT"] = dataset().root.string();
    return options;
  }

 protected:
  static json step(const std::string& body) { return page().window().run(std::string(kHelpers) + body); }

  // The basket's lines once the line of `product` is in it.
  static json basket_after_add(const std::string& product) {
    return step("const m = await basket_module();"
                "await until(() => m.draft_lines().some((l) => l.productId === " + js(product) + "));"
                "done(m.draft_lines());");
  }

  static void clear_basket() { step("(await basket_module()).clearDraft(); done(null);"); }

  static void close_dialogs() {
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
    WarehouseSuite::TearDown();
    if (harness()) close_dialogs();
  }
};

TEST_F(OrderEntryPage, SearchesFromTheThirdLetterByNameOrCodeAndOpensTheSheet) {
  const json two = step(
      "$('new-order-btn').click(); search('Ко');"
      "done([$('order-dialog').open, cards().length, $('order-found-count').hidden, $('order-grid-empty').hidden]);");
  EXPECT_EQ(two, json::array({true, 0, true, true}));

  const json three = step(
      "search('Кор'); await until(() => cards().length);"
      "done([$('order-found-count').textContent, cards().map((c) => c.querySelector('.product-name').textContent)]);");
  EXPECT_EQ(three, json::array({"Found 3 product(s)", json::array({"Корса двойка", "Корса тройка", "Корса ъглов"})}));

  const json by_code = step("search('hdk-m-x3'); done(cards().map((c) => c.dataset.productId));");
  EXPECT_EQ(by_code, json::array({id(3504), id(3505)}));
  const json none = step("search('zzzz'); done([cards().length, $('order-grid-empty').textContent]);");
  EXPECT_EQ(none, json::array({0, "No products match the search."}));

  const json sheet = step(
      "await open_sheet('HDK-KORSA-2');"
      "done([$('product-title').textContent, $('product-eyebrow').textContent, $('product-add-btn').disabled,"
      " $('product-fabric-name').textContent]);");
  EXPECT_EQ(sheet, json::array({"Корса двойка", "Artikul · HDK-KORSA-2", true, "choose a fabric"}));
  const json backdrop = step("$('product-dialog').dispatchEvent(new MouseEvent('click', {bubbles: true}));"
                             "done($('product-dialog').open);");
  EXPECT_EQ(backdrop, false) << "a click on the backdrop closes the sheet";
}

TEST_F(OrderEntryPage, ModulesMirrorMoveRemoveAndAddAndAFabricPricesThem) {
  const json opened = step(
      "await open_sheet('HDK-KORSA-1');"
      "const pos = [...document.querySelectorAll('#product-module-position .module-pos-btn')];"
      "done([chip_codes(), pos.map((b) => [b.textContent, b.getAttribute('aria-pressed')]),"
      " document.querySelectorAll('.module-chip-price').length, $('product-module-total').hidden,"
      " $('product-save-config').hidden, document.querySelector('.module-chip-dims')?.textContent]);");
  EXPECT_EQ(opened, json::parse(R"([["X2L","X3L"],[["Left","false"],["Right","true"]],0,true,true,"160×95×80"])"));

  const json left = step(
      "document.querySelector('#product-module-position .module-pos-btn').click();"
      "done([chip_codes(), $('product-save-config').hidden]);");
  EXPECT_EQ(left, json::parse(R"([["X2R","X3R"],false])")) << "choosing Left turns both modules";

  const json mixed = step(
      "chips()[0].querySelector('.module-chip-btn[title=\"Mirror module\"]').click();"
      "done([chip_codes(), $('product-module-position').hidden]);");
  EXPECT_EQ(mixed, json::parse(R"([["X2L","X3R"],true])")) << "modules on both sides hide the position control";

  const json emptied = step(
      "for (let i = 0; i < 2; i++) chips()[0].querySelector('.module-chip-btn[title=\"Remove module\"]').click();"
      "done([chips().length, !!document.querySelector('#product-module-strip .module-add-chip'),"
      " $('product-module-total').hidden]);");
  EXPECT_EQ(emptied, json::parse(R"([0,true,true])"));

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

  const json reopened = step(
      "$('product-close-x').click(); await until(() => !$('product-dialog').open);"
      "await open_sheet('HDK-KORSA-1'); done([chip_codes(), $('product-save-config').hidden]);");
  EXPECT_EQ(reopened, json::parse(R"([["X2L","AL"],true])")) << "the edited modules stay, unmarked";

  const json velvet = step(
      "await choose(" + js(kVelvetBlue) + ");"
      "done([$('product-add-btn').disabled, [...document.querySelectorAll('.module-chip-price')].map(text),"
      " text($('product-module-total')), $('product-fabric-chip').textContent]);");
  EXPECT_EQ(velvet, json::parse(R"([false,["EUR 360.00","EUR 288.00"],"Total: EUR 684.00","Group III"])"));
  const json chenille = step(
      "await choose(" + js(kChenilleSand) + ");"
      "done([[...document.querySelectorAll('.module-chip-price')].map(text), text($('product-module-total'))]);");
  EXPECT_EQ(chenille, json::parse(R"([["EUR 540.00","EUR 324.00"],"Total: EUR 900.00"])"));
}

TEST_F(OrderEntryPage, AnEditedModuleListIsSoldAsItsConfigurationProduct) {
  clear_basket();
  const std::uint64_t after = last_command();
  // The modules were edited by the previous test and a fabric chosen since.
  step("await open_sheet('HDK-KORSA-1'); done(null);");
  ASSERT_EQ(eval("document.getElementById('product-save-config').hidden"), true);
  run("document.getElementById('product-add-btn').click();");
  const std::optional<StreamMessage> created = command_after(after, "warehouse.product.create");
  ASSERT_TRUE(created.has_value()) << "the configuration product is created";
  const std::optional<StreamMessage> composed = command_after(after, "warehouse.product.composition.set");
  ASSERT_TRUE(composed.has_value());
  const std::string product = created->data.value("productId", "");
  EXPECT_EQ(composed->data.value("productId", ""), product);
  EXPECT_EQ(created->data.value("name", ""), "Korsa X2L+AL");
  json codes = json::array();
  for (const json& module : composed->data["modules"]) codes.push_back(module.value("code", ""));
  EXPECT_EQ(codes, json::array({"X2L", "AL"}));

  const json basket = basket_after_add(product);
  ASSERT_TRUE(basket.is_array() && basket.size() == 1) << basket.dump();
  EXPECT_EQ(basket[0].value("name", ""), "Korsa X2L+AL");
  EXPECT_EQ(basket[0].value("code", ""), created->data.value("code", "-"));
  EXPECT_EQ(basket[0].value("fabric", ""), "Шенил Арда · Пясък");
  EXPECT_NEAR(basket[0].value("price", 0.0), 900.0, 1e-9);
  EXPECT_EQ(basket[0].value("currency", ""), "EUR");
  EXPECT_EQ(eval("document.getElementById('order-dialog').open"), false) << "the operator is back at the basket";
}

struct PriceLevel {
  const char* name;
  const char* code;
  std::string product;
  std::string variant;
  double price;
};

TEST_F(OrderEntryPage, EachLevelOfThePriceOrderReachesTheBasket) {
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
    clear_basket();
    step(std::string("await open_sheet(") + js(level.code) + "); await choose(" + js(level.variant) + ");"
         "$('product-add-btn').click(); done(null);");
    const json basket = basket_after_add(level.product);
    ASSERT_TRUE(basket.is_array() && basket.size() == 1) << basket.dump();
    EXPECT_NEAR(basket[0].value("price", -1.0), level.price, 1e-9);
    EXPECT_EQ(basket[0].value("qty", 0), 1);
    EXPECT_EQ(basket[0].value("currency", ""), "EUR");
  }
  const json zelt_price = step("await open_sheet('ZLT-OSLO'); done(text($('product-price')));");
  EXPECT_EQ(zelt_price, "EUR 480.00") << "the Zelt firm's price of the chosen group shows on the sheet";
}

TEST_F(OrderEntryPage, EscapeAndTheBackdropAddNothing) {
  clear_basket();
  step("await open_sheet('BRV-007'); await choose(" + js(kVelvetBlue) + "); done(null);");
  press_escape();
  ASSERT_TRUE(holds("!document.getElementById('product-dialog').open"));
  step("await open_sheet('BRV-007');"
       "$('product-dialog').dispatchEvent(new MouseEvent('click', {bubbles: true})); done(null);");
  ASSERT_TRUE(holds("!document.getElementById('product-dialog').open"));
  const json basket = step("done((await basket_module()).draft_lines());");
  EXPECT_EQ(basket, json::array());
}

TEST_F(OrderEntryPage, TheChooserRestrictsVimestAndFallsBackFromAMissingThumbnail) {
  const json vimest = step(
      "await open_sheet('VM-NOVA'); $('product-fabric-card').click(); await until(() => $('fabric-dialog').open);"
      "done([document.querySelectorAll('#fabric-groups .fabric-group').length, $('fabric-empty').hidden,"
      " $('fabric-empty').textContent]);");
  EXPECT_EQ(vimest, json::array({0, false,
                                 "No fabrics configured for this model yet — the supplier's availability matrix is empty."}));
  close_dialogs();

  const json swatch = step(
      "await open_sheet('HDK-KORSA-2'); $('product-fabric-card').click(); await until(() => $('fabric-dialog').open);"
      "const img = await until(() => document.querySelector(`.fabric-swatch[data-variant-id=\"" + kVelvetBlue + "\"] img`));"
      "await until(() => img.complete && img.naturalWidth > 0);"
      "const tile = document.querySelector(`.fabric-swatch[data-variant-id=\"" + kVelvetGrey + "\"] .fabric-tile`);"
      "done([img.src.endsWith('velvet-blue.png'), img.naturalWidth, tile?.textContent]);");
  EXPECT_EQ(swatch, json::array({true, 1, "С"})) << "the full picture replaces the missing thumbnail";
}

// ---- the 3D view ----------------------------------------------------------------------------

// Counts what the page asks of WebGL 2 and collects policy violations;
// installed before the viewer first loads.
const char* kGlWatch = R"JS(
if (!window.__gl) {
  const gl = window.__gl = { buffers: new Set(), deleted: new Set(), pictures: new Set(), bound: null, contexts: [], violations: [], warnings: 0 };
  gl.left = () => [...gl.buffers, ...gl.pictures].filter((b) => !gl.deleted.has(b)).length;
  const P = WebGL2RenderingContext.prototype;
  const count = (name, on) => { const original = P[name]; P[name] = function (...args) { const r = original.apply(this, args); on(args, r); return r; }; };
  count('createBuffer', (a, r) => { if (r) gl.buffers.add(r); });
  count('deleteBuffer', (a) => { if (a[0]) gl.deleted.add(a[0]); });
  count('deleteTexture', (a) => { if (a[0]) gl.deleted.add(a[0]); });
  count('bindTexture', (a) => { gl.bound = a[1]; });
  // A texture filled from a picture is one the viewer loaded from a file.
  const picture = (v) => v && typeof v === 'object' && !ArrayBuffer.isView(v);
  count('texImage2D', (a) => { if (picture(a[a.length - 1]) && gl.bound) gl.pictures.add(gl.bound); });
  count('texSubImage2D', (a) => { if (picture(a[a.length - 1]) && gl.bound) gl.pictures.add(gl.bound); });
  const get_context = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) { const c = get_context.apply(this, args); if (c && args[0] === 'webgl2') gl.contexts.push(c); return c; };
  document.addEventListener('securitypolicyviolation', (e) => gl.violations.push(e.violatedDirective + ' ' + e.blockedURI));
  const warn = console.warn;
  console.warn = (...args) => { if (args[0] === 'configurator: GLB load failed') gl.warnings++; warn.apply(console, args); };
}
)JS";

TEST_F(OrderEntryPage, TheViewerShowsTheProductsElementsAndFreesWhatItMade) {
  run(kGlWatch);
  const json shown = step(
      "await open_sheet('HDK-BRAVO');"
      "await until(() => $('product-3d-status').textContent === 'Bravo Lux x2l/X3R' && __gl.pictures.size > 0);"
      "done([$('product-3d-section').hidden, $('product-3d-section').querySelector('h4').textContent,"
      " document.querySelectorAll('#product-3d canvas.cfg-canvas').length,"
      " [...document.querySelectorAll('#product-3d .cfg-chip')].map((c) => c.textContent),"
      " __gl.violations, __gl.contexts.length]);");
  EXPECT_EQ(shown, json::parse(R"([false,"Configure in 3D",1,["BAD","X2L · 160×95×80","X3R"],[],1])"))
      << "the textured element's picture was uploaded, and no policy was violated";

  const json two_chips = step(
      "const [bad, x2l, x3r] = [...document.querySelectorAll('#product-3d .cfg-chip')];"
      "x2l.click(); x3r.click();"
      "await until(() => $('product-3d-status').textContent === 'X3R');"
      "done([x2l.dataset.active, x3r.dataset.active]);");
  EXPECT_EQ(two_chips, json::array({"false", "true"})) << "the chip clicked last is shown and marked";

  const json garbage = step(
      "const [bad] = document.querySelectorAll('#product-3d .cfg-chip'); const before = __gl.warnings; bad.click();"
      "await until(() => __gl.warnings > before);"
      "done($('product-3d-status').textContent);");
  EXPECT_EQ(garbage, "3D unavailable for this configuration");

  const json superseded = step(
      "const [bad, x2l] = document.querySelectorAll('#product-3d .cfg-chip'); const before = __gl.warnings;"
      "bad.click(); x2l.click();"
      "await until(() => __gl.warnings > before && $('product-3d-status').textContent === 'X2L · 160×95×80');"
      "done($('product-3d-status').textContent);");
  EXPECT_EQ(superseded, "X2L · 160×95×80") << "a failure that a newer load superseded writes no status";

  const json closed = step(
      "$('product-close-x').click();"
      "done([__gl.buffers.size > 0, __gl.pictures.size > 0, __gl.left(), __gl.contexts.every((c) => c.isContextLost()),"
      " document.querySelectorAll('#product-3d canvas').length, $('product-3d-section').hidden]);");
  EXPECT_EQ(closed, json::parse("[true,true,0,true,0,true]"))
      << "closing releases every buffer and texture, loses the context and removes the canvas";
}

TEST_F(OrderEntryPage, ASheetClosedWhileItsViewerMountsLeavesNoViewer) {
  run(kGlWatch);
  const json reopened = step(
      "await open_sheet('HDK-BRAVO'); $('product-close-x').click();"
      "await open_sheet('HDK-BRAVO');"
      "await until(() => $('product-3d-status').textContent === 'Bravo Lux x2l/X3R');"
      "done([document.querySelectorAll('#product-3d canvas').length,"
      " __gl.contexts.filter((c) => !c.isContextLost()).length]);");
  EXPECT_EQ(reopened, json::array({1, 1}));
  const json after_close = step(
      "$('product-close-x').click(); await pause(); await pause();"
      "done([document.querySelectorAll('#product-3d canvas').length,"
      " __gl.contexts.filter((c) => !c.isContextLost()).length]);");
  EXPECT_EQ(after_close, json::array({0, 0}));
}

}  // namespace
}  // namespace brovask::test
