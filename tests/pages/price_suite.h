#pragma once
// The suite of the price lists, publishing and damask pages: a warehouse
// operator who also holds (settings, view), the facts these pages read, and
// the small page steps their tests share.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "warehouse_suite.h"

namespace brovask::test {

// Ids of this suite's facts: the digits after the prefix tell them apart.
inline std::string id(const char* kind, int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%s-0000-4000-8000-%012d", kind, n);
  return text;
}
inline std::string firm_id(int n) { return id("7a0f0000", n); }
inline std::string import_id(int n) { return id("7a1a0000", n); }
inline std::string row_id(int n) { return id("7a2b0000", n); }
inline std::string model_id(int n) { return id("7a3c0000", n); }

inline Fact firm_fact(const std::string& firm, const std::string& name, const std::string& slug) {
  return {"warehouse.firm.created", 2, {{"firmId", firm}, {"name", name}, {"slug", slug}}};
}

inline Fact model_fact(const std::string& model, const std::string& name, const std::string& firm) {
  return {"warehouse.model.created", 4, {{"modelId", model}, {"name", name}, {"categoryId", nullptr}, {"firmId", firm}}};
}

inline nlohmann::json rows(int first, int count) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = first; i < first + count; ++i) {
    list.push_back({{"rowId", row_id(i)}, {"rawModel", "Верона " + std::to_string(i)}, {"rawFabric", "Рома"},
                    {"rawGroup", "II"}, {"group", "II"}, {"purchasePrice", "820.00"}, {"firmCode", "MS-1"}});
  }
  return list;
}

inline Fact staged_fact(const std::string& import, const std::string& firm, const nlohmann::json& import_rows) {
  nlohmann::json staged_rows = nlohmann::json::array();
  for (const nlohmann::json& row : import_rows)
    staged_rows.push_back({{"rowId", row["rowId"]}, {"rawModel", row["rawModel"]}, {"rawFabric", row["rawFabric"]},
                           {"rawGroup", row["rawGroup"]}, {"purchasePrice", row["purchasePrice"]}});
  return {"warehouse.price.list.staged", 3,
          {{"importId", import}, {"firmId", firm}, {"fileName", "prices.xlsx"}, {"rows", staged_rows}}};
}

// A confirmed import of the firm with its rows and new models.
inline Fact imported_fact(const std::string& import, const std::string& firm, const nlohmann::json& import_rows,
                          const nlohmann::json& fresh = nlohmann::json::array(), int version = 1) {
  return {"warehouse.price.list.imported", 3,
          {{"importId", import}, {"firmId", firm}, {"versionNo", version}, {"validFrom", "2026-12-01T08:00:00Z"},
           {"report",
            {{"new", fresh},
             {"changed", nlohmann::json::array()},
             {"archived", nlohmann::json::array()},
             {"errors", nlohmann::json::array()}}},
           {"rows", import_rows}}};
}

template <class Suite>
class PriceSuite : public WarehouseSuite<Suite> {
 public:
  static PageHarnessOptions options() {
    PageHarnessOptions options = WarehouseSuite<Suite>::options();
    options.users[0].permissions["settings"] = {"view"};
    return options;
  }

 protected:
  using Base = WarehouseSuite<Suite>;
  using Base::commands_before_marker;
  using Base::eval;
  using Base::js;
  using Base::page;
  using Base::run;

  // Stages the import of a confirmation fact, then confirms it.
  static void publish_confirmed(const Fact& imported) {
    page().publish(staged_fact(imported.data["importId"], imported.data["firmId"], imported.data["rows"]));
    page().publish(imported);
  }

  // Publishes a firm, opens the price lists page and selects the firm once
  // the drop-down offers it.
  static void open_firm(const std::string& firm, const std::string& name, const std::string& slug) {
    page().publish(firm_fact(firm, name, slug));
    Base::open_view("wh-pricelists");
    ASSERT_TRUE(Base::holds("[...document.getElementById('pricelists-firm').options].some((o) => o.value === " +
                            js(firm) + ")"));
    select_firm(firm);
  }

  static void select_firm(const std::string& firm) {
    run("const s = document.getElementById('pricelists-firm'); s.value = " + js(firm) +
        "; s.dispatchEvent(new Event('change'));");
  }

  // Puts a file made of `bytes` (a script array) into the file input, as if chosen there.
  static void choose_file(const std::string& input, const std::string& name, const std::string& bytes) {
    run("const transfer = new DataTransfer();"
        "transfer.items.add(new File([new Uint8Array(" + bytes + ")], " + js(name) + "));"
        "const input = document.getElementById(" + js(input) + ");"
        "input.files = transfer.files; input.dispatchEvent(new Event('change'));");
  }

  static void click(const std::string& element_id) {
    run("document.getElementById(" + js(element_id) + ").click();");
  }

  // The import card of an import, as a script expression.
  static std::string card(const std::string& list, const std::string& import) {
    return "document.querySelector(" + js("#" + list + " .import-card[data-import-id=\"" + import + "\"]") + ")";
  }

  // The commands of a type among those the page sent after `after`.
  static std::vector<StreamMessage> sent(std::uint64_t after, const std::string& type) {
    std::vector<StreamMessage> found;
    for (auto& m : commands_before_marker(after))
      if (m.header("X-Event-Type") == type) found.push_back(std::move(m));
    return found;
  }

  static std::string text_of(const std::string& element_id) {
    return eval("document.getElementById(" + js(element_id) + ").textContent").template get<std::string>();
  }
};

}  // namespace brovask::test
