#pragma once
// A page suite whose tests run as a warehouse operator: (`warehouse`,
// `manage`) and (`console`, `view`) — without the second `my_tenants` fails,
// the active tenant's type is never read and the tenant guard lets
// everything through — on an active tenant of type "warehouse", in English.
// The first test signs in; the others find the console as the previous test
// left it.
//
//   class ProductsPage : public test::WarehouseSuite<ProductsPage> {};
//
//   TEST_F(ProductsPage, ...) {
//     const auto after = last_command();
//     click_menu_item("BRV-001", "+Stock");
//     ...
//     const StreamMessage sent = command_after(after, "warehouse.stock.receive");
//     reply({"warehouse.stock.received", 1, {...}}, sent);
//   }
//
// Commands are read back from the core stream (BROVASK_EVENTS); a fact
// answers a command under its correlation id, as the firm's services do.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/page_suite.h"

namespace brovask::test {

template <class Suite>
class WarehouseSuite : public PageSuite<Suite> {
 public:
  static testing::StandinUser warehouse_operator() {
    return {.username = "vera",
            .pin = "2468",
            .userId = "00000000-0000-4000-8000-00000000b002",
            .email = "vera@brovask.bg",
            .name = "Вера Колева",
            .role = "operator",
            .permissions = {{"warehouse", {"manage"}}, {"console", {"view"}}}};
  }

  static PageHarnessOptions options() {
    PageHarnessOptions options;
    options.users = {warehouse_operator()};
    return options;
  }

  // The magazine that the shared page facts project into the tenants collection.
  static constexpr const char* kMagazine = "magazine-plovdiv";
  static constexpr const char* kMagazineName = "Магазин Пловдив";

 protected:
  using Base = PageSuite<Suite>;
  using json = nlohmann::json;

  void SetUp() override {
    Base::SetUp();
    if (!Base::harness() || signed_in_) return;
    set_tenant_type("warehouse");
    Base::page().window().eval("localStorage.setItem('brovask.lang', 'en')");
    Base::page().sign_in("vera", "2468");
    signed_in_ = true;
    ASSERT_TRUE(ready()) << Base::page().window().log();
  }

  static PageHarness& page() { return Base::page(); }

  // The active tenant's type as the identity service lists it (the page
  // reads it at its next start).
  static void set_tenant_type(const std::string& type) {
    page().identity().set_tenants(json::array({{{"id", PageHarness::kTenant},
                                                {"name", "Склад Централен"},
                                                {"type", type},
                                                {"status", "provisioned"},
                                                {"role", "operator"},
                                                {"switchable", true}}}));
  }

  // Reopens the console and waits until it has started and read the
  // active tenant's type.
  static bool restart() {
    page().reload();
    return ready();
  }

  // "bg" or "en"; the console reopens in it.
  static bool use_language(const std::string& lang) {
    page().window().eval("localStorage.setItem('brovask.lang', " + json(lang).dump() + ")");
    return restart();
  }

  static bool ready() {
    return page().window().wait_until(
        "document.body.dataset.ready === 'true' && "
        "document.getElementById('tenant-switcher').value === " + json(PageHarness::kTenant).dump());
  }

  static json eval(const std::string& expression) { return page().window().eval(expression); }
  static void run(const std::string& body) { page().window().run(body + "\ndone(null);"); }
  static bool holds(const std::string& condition) { return page().window().wait_until(condition); }
  static std::string js(const std::string& text) { return json(text).dump(); }

  // Opens a warehouse view through its sidebar entry ("wh-products" → nav-wh-products).
  static void open_view(const std::string& key) {
    run("document.getElementById(" + js("nav-" + key) + ").click();");
  }

  // The products table's row of a code, as a script expression.
  static std::string product_row(const std::string& code) {
    return "[...document.querySelectorAll('#warehouse-body tr')].find((r) => "
           "r.cells[0]?.textContent === " + js(code) + ")";
  }

  // Opens the row menu of a product and clicks its item of that text.
  static void click_menu_item(const std::string& code, const std::string& text) {
    run("const row = " + product_row(code) + ";"
        "row.querySelector('.row-actions-wrap > button').click();"
        "[...row.querySelectorAll('.row-actions-menu button')].find((b) => b.textContent === " + js(text) +
        ").click();");
  }

  // Fills the open row-action dialog's fields (key → text) and saves it.
  static void fill_flow(const json& values) {
    run("const form = document.getElementById('flow-form');"
        "for (const [key, value] of Object.entries(" + values.dump() + ")) form.elements[key].value = value;"
        "form.requestSubmit();");
  }

  static bool flow_open() { return eval("document.getElementById('flow-dialog').open") == true; }

  // The core stream's last sequence: the commands after it are this test's.
  static std::uint64_t last_command() { return page().last_sequence(PageHarness::kCoreStream); }

  // The commands this console published on the core stream after `after`.
  static std::vector<StreamMessage> commands_after(std::uint64_t after) {
    std::vector<StreamMessage> sent;
    for (auto& m : page().read_stream(PageHarness::kCoreStream, after))
      if (m.envelope.is_object() && m.envelope.value("source", "") == "desktop-app") sent.push_back(std::move(m));
    return sent;
  }

  // The first command of `type` after `after`, waited for; none when it never came.
  static std::optional<StreamMessage> command_after(std::uint64_t after, const std::string& type) {
    for (int i = 0; i < 600; ++i) {
      for (auto& m : commands_after(after))
        if (m.header("X-Event-Type") == type) return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  // What the page sent after `after`: waits until the page has published
  // nothing new for a while, then sends a command of its own through the
  // bridge and, once that marker is on the stream, answers every command of
  // the page after `after` (the markers left out). The page's commands go
  // through the bridge's task pool, so one still on its way may land after
  // the marker; it is counted all the same.
  static std::vector<StreamMessage> commands_before_marker(std::uint64_t after) {
    const std::string marker = "00000000-0000-4000-8000-0000000fffff";
    auto is_marker = [&](const StreamMessage& m) { return m.data.value("categoryId", "") == marker; };
    auto markers = [&](const std::vector<StreamMessage>& list) {
      return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), is_marker));
    };
    std::size_t seen = commands_after(after).size();
    for (int i = 0, quiet = 0; i < 600 && quiet < 15; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::size_t now = commands_after(after).size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    const std::size_t earlier = markers(commands_after(after));
    page().invoke("wh_category_delete", {{"categoryId", marker}});
    for (int i = 0; i < 600; ++i) {
      std::vector<StreamMessage> all = commands_after(after);
      if (markers(all) > earlier) {
        std::vector<StreamMessage> sent;
        for (auto& m : all)
          if (!is_marker(m)) sent.push_back(std::move(m));
        return sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the marker command never reached the stream";
    return {};
  }

  // Publishes the fact that answers `command` (under its correlation id).
  static void reply(const Fact& fact, const StreamMessage& command) {
    page().publish(fact, command.header("X-Correlation-Id"));
  }

  // The texts of the shown toasts, oldest first.
  static json toasts() { return eval("[...document.querySelectorAll('.toast')].map((t) => [t.className, t.textContent])"); }

 private:
  static inline bool signed_in_ = false;
};

}  // namespace brovask::test
