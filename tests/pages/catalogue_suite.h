#pragma once
// The warehouse catalogue's window suites: a warehouse operator (see
// warehouse_suite.h) whose program has a dataset images folder (seed-data,
// with the hero video of a catalog item), and the page tools their scripts
// share.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "warehouse_suite.h"

namespace brovask::test {


inline constexpr const char* kRodopa = "e5206c92-bbbe-5452-98d7-d9bed7f0f708";
inline constexpr const char* kMebelStil = "4dfaff21-745b-5eba-89cd-cad9864ce132";
inline constexpr const char* kDomIUyut = "8cb600fe-b936-5578-982f-c956b0c07d51";
inline constexpr const char* kLenNatura = "1b127178-0854-548f-827f-d6ae7b0ba200";

// A 2 × 2 PNG.
inline constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEUlEQVR4nGP4z8DA8B+MgBgAHfAD/dPQfSYAAAAASUVORK5CYII=";

// Helpers the page scripts share: a value set as typed or chosen, and files
// put on a file input.
inline constexpr const char* kPageTools = R"(
window.__set = (el, value) => {
  el.value = value;
  el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
};
window.__setId = (id, value) => window.__set(document.getElementById(id), value);
window.__pngFiles = (names) => {
  const bytes = Uint8Array.from(atob(PNG), (c) => c.charCodeAt(0));
  const list = new DataTransfer();
  for (const name of names) list.items.add(new File([bytes], name, { type: 'image/png' }));
  return list.files;
};
window.__editorField = (key) => [...document.querySelectorAll('#company-edit-fields .company-edit-key')]
  .find((k) => k.title === key)?.parentElement.querySelector('input, select, textarea');
)";

template <class Suite>
class CatalogueSuite : public WarehouseSuite<Suite> {
 public:
  // The dataset folder: seed-data with the hero video of a catalog item.
  static const std::filesystem::path& dataset() {
    static const std::filesystem::path dir = [] {
      std::string pattern = (std::filesystem::temp_directory_path() / "brovask-catalogue-XXXXXX").string();
      if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the dataset folder");
      const std::filesystem::path made = pattern;
      std::filesystem::create_directories(made / "seed-data/videos");
      std::filesystem::copy_file(std::filesystem::path(CATALOGUE_FIXTURES) / "hero.webm", made / "seed-data/videos/hero.webm");
      return made;
    }();
    return dir;
  }

  static PageHarnessOptions options() {
    PageHarnessOptions options = WarehouseSuite<Suite>::options();
    options.env["BROVASK_IMAGES_ROOT"] = dataset().string();
    return options;
  }

  static void TearDownTestSuite() {
    WarehouseSuite<Suite>::TearDownTestSuite();
    std::error_code ec;
    std::filesystem::remove_all(dataset(), ec);
  }

 protected:
  using Base = WarehouseSuite<Suite>;
  using json = nlohmann::json;
  using Base::commands_after;
  using Base::eval;
  using Base::holds;
  using Base::js;
  using Base::open_view;
  using Base::page;
  using Base::run;

  void SetUp() override {
    WarehouseSuite<Suite>::SetUp();
    if (!Base::harness()) return;
    run(std::string("const PNG = ") + js(kPng) + ";" + kPageTools);
  }

  static std::vector<std::string> types_of(const std::vector<StreamMessage>& messages) {
    std::vector<std::string> types;
    for (const auto& m : messages) types.push_back(m.header("X-Event-Type"));
    return types;
  }

  static bool dialog_open(const std::string& id) { return eval("document.getElementById(" + js(id) + ").open") == true; }

  static std::string error_line(const std::string& id) {
    const json text = eval("document.getElementById(" + js(id) + ").textContent");
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  // The products page's "New product" dialog, opened.
  static void open_new_product() {
    open_view("wh-products");
    run("document.getElementById('warehouse-new-btn').click();");
    ASSERT_TRUE(holds("document.getElementById('wh-new-product-dialog').open"));
  }

  static void submit_new_product() { run("document.getElementById('wh-new-form').requestSubmit();"); }

  // Opens the product edit dialog of a product row.
  static void open_edit(const std::string& code) {
    open_view("wh-products");
    run("window.__setId('wh-product-search', " + js(code) + ");");
    ASSERT_TRUE(holds(Base::product_row(code) + " !== undefined"));
    Base::click_menu_item(code, "Edit");
    ASSERT_TRUE(holds("document.getElementById('wh-product-edit-dialog').open"));
  }

  static void save_edit() { run("document.getElementById('wh-product-edit-form').requestSubmit();"); }

  static void save_editor() { run("document.getElementById('company-edit-form').requestSubmit();"); }

  static bool has_toast(const std::string& kind, const std::string& text) {
    return holds("[...document.querySelectorAll('.toast.toast-" + kind + "')].some((t) => t.textContent === " +
                 js(text) + ")");
  }

  // The fabrics page with the search set to `text` (a search expands every company).
  static void search_fabrics(const std::string& text) {
    open_view("wh-fabrics");
    run("window.__setId('wh-fabric-search', " + js(text) + ");");
  }

  // The fabrics page without a search, the company's items shown.
  static void expand_company(const std::string& name) {
    search_fabrics("");
    run("const toggle = (" + item_row(name) + ").querySelector('.cat-toggle');"
        "if (toggle.getAttribute('aria-expanded') === 'false') toggle.click();");
  }

  static std::string item_row(const std::string& name) {
    return "[...document.querySelectorAll('#wh-company-catalog tbody tr')].find((r) => "
           "r.querySelector('.cat-label')?.textContent === " + js(name) + ")";
  }

  // Opens an item's row menu and clicks the entry of that text.
  static void item_menu(const std::string& name, const std::string& entry) {
    run("const row = " + item_row(name) + ";"
        "row.querySelector('.row-actions-wrap > button').click();"
        "[...row.querySelectorAll('.row-actions-menu button')].find((b) => b.textContent === " + js(entry) +
        ").click();");
  }

  static void confirm_yes() {
    ASSERT_TRUE(holds("document.getElementById('wh-category-delete-dialog').open"));
    run("document.getElementById('wh-category-delete-yes').click();");
  }
};


}  // namespace brovask::test
