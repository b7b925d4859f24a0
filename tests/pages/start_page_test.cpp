// The start page in the real program: the status bar follows the facts of the
// bus, the connection badge follows the bus, the sign-in layer covers the
// console of a signed-out operator, the sidebar follows the permissions, and
// the stored language decides the texts.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/page_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// An operator who may only see the settings.
testing::StandinUser settings_only() {
  return {.username = "vera",
          .pin = "4321",
          .userId = "00000000-0000-4000-8000-00000000a002",
          .email = "vera@brovask.bg",
          .name = "Вера Колева",
          .role = "operator",
          .permissions = {{"settings", {"view"}}}};
}

class StartPage : public PageSuite<StartPage> {
 public:
  static PageHarnessOptions options() {
    PageHarnessOptions o;
    o.users = {PageHarness::admin_user(), settings_only()};
    return o;
  }

 protected:
  void TearDown() override {
    PageSuite::TearDown();
    if (harness()) harness()->sign_out();
  }

  // Waits until the page's start-up has taken in the backend's answer (the
  // program hydrates before the first page opens).
  static bool started() {
    return page().window().wait_until("document.getElementById('hydrate-badge')?.dataset.state === 'ok'");
  }
  // True when the element and every ancestor are shown (no `hidden`, not
  // display: none); "missing" when the page has no such element.
  static std::string shown_js(const std::string& id) {
    return "((el) => { if (!el) return 'missing'; for (let e = el; e; e = e.parentElement) "
           "if (e.hidden || getComputedStyle(e).display === 'none') return false; return true; })"
           "(document.getElementById(" + json(id).dump() + "))";
  }
  static json shown(const std::string& id) { return page().window().eval(shown_js(id)); }
  static std::string text(const std::string& id) {
    auto value = page().window().eval("document.getElementById(" + json(id).dump() + ")?.textContent ?? null");
    return value.is_string() ? value.get<std::string>() : "<missing #" + id + ">";
  }
  static std::size_t applied_events() {
    const json n = page().invoke("snapshot")["projection"]["appliedEvents"];
    return n.is_number_unsigned() ? n.get<std::size_t>() : 0;
  }
  // A count as the page writes it: grouped as the web view's default locale groups.
  static std::string grouped(std::size_t n) {
    return page().window().eval("new Intl.NumberFormat().format(" + std::to_string(n) + ")").get<std::string>();
  }
  static bool text_becomes(const std::string& id, const std::string& expected) {
    return page().window().wait_until("document.getElementById(" + json(id).dump() + ")?.textContent === " +
                                      json(expected).dump());
  }
};

TEST_F(StartPage, FactsBeforeAndAfterTheStartReachTheStatusBar) {
  page().sign_in("ana", "1234");
  ASSERT_TRUE(started());
  // The facts published before the start: the page shows the backend's count.
  const std::size_t before = applied_events();
  ASSERT_GE(before, 1u);
  EXPECT_TRUE(text_becomes("stat-events", "приложени събития: " + grouped(before))) << text("stat-events");
  page().publish(Fact{"warehouse.category.created", 1,
                      {{"categoryId", "0b1f6c2e-4a55-4c1e-9d0a-5f2e7a9c0177"}, {"name", "Табуретки"}}});
  EXPECT_TRUE(text_becomes("stat-events", "приложени събития: " + grouped(before + 1))) << text("stat-events");
}

TEST_F(StartPage, AStoppedBusTurnsTheBadgeToReconnectingWithTheDetailAsTooltip) {
  page().sign_in("ana", "1234");
  ASSERT_TRUE(page().window().wait_until("document.getElementById('conn-badge').dataset.state === 'connected'"))
      << text("conn-badge");
  page().bus().stop();
  // The state and its text are read together: a session restart between two
  // readings would flip the badge in between.
  EXPECT_TRUE(page().window().wait_until("document.getElementById('conn-badge').dataset.state === 'reconnecting' && "
                                         "document.getElementById('conn-badge').textContent === 'повторно свързване…'"))
      << text("conn-badge");
  // The tooltip is the backend's own detail of the lost connection. Each
  // retry may write a new detail, so the two are read until one reading of
  // the backend lies between two equal readings of the page.
  json tooltip, status;
  for (int attempt = 0; attempt < 50; ++attempt) {
    tooltip = page().window().eval("document.getElementById('conn-badge').title");
    status = page().invoke("snapshot")["connection"];
    const json again = page().window().eval("document.getElementById('conn-badge').title");
    if (tooltip == again && tooltip == status.value("detail", "")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(tooltip.is_string() && !tooltip.get<std::string>().empty()) << tooltip.dump();
  EXPECT_EQ(status["state"], "reconnecting");
  EXPECT_EQ(tooltip, status.value("detail", "")) << status.dump();

  page().bus().start();
  EXPECT_TRUE(page().window().wait_until("document.getElementById('conn-badge').dataset.state === 'connected' && "
                                         "document.getElementById('conn-badge').textContent === 'шината е жива'"))
      << text("conn-badge");
}

TEST_F(StartPage, SignedOutTheSignInLayerCoversTheConsole) {
  page().sign_out();
  ASSERT_TRUE(page().window().wait_until("!document.getElementById('login-view').hidden"));
  struct Case {
    const char* id;
    bool shown;
  };
  const Case cases[] = {{"login-view", true}, {"sidebar", false}, {"statusbar", false}, {"user-chip", false}};
  for (const auto& c : cases) EXPECT_EQ(shown(c.id), c.shown) << c.id;
  // The layer lies over the whole window, the console underneath it.
  const json cover = page().window().eval(R"((() => {
    const r = document.getElementById('login-view').getBoundingClientRect();
    const top = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
    return {whole: r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight,
            onTop: !!top && !!top.closest('#login-view'),
            consoleBelow: !document.getElementById('console-view').hidden};
  })())");
  EXPECT_EQ(cover, (json{{"whole", true}, {"onTop", true}, {"consoleBelow", true}}));
}

TEST_F(StartPage, AnOperatorWhoMayOnlySeeTheSettingsGetsTheirEntriesAlone) {
  const json answer = page().sign_in("vera", "4321");
  ASSERT_EQ(answer["signedIn"], true) << answer.dump();
  ASSERT_TRUE(started());
  struct Case {
    const char* id;
    bool shown;
  };
  const Case cases[] = {
      {"sidebar", true},        {"settings-branch", true}, {"nav-general", true},   {"nav-damask", true},
      {"nav-console-sub", false}, {"orders-branch", false}, {"nav-accounts", false}, {"warehouse-branch", false},
  };
  // Open the sidebar and the settings branch, as an operator would.
  page().window().run(R"(
    if (!document.getElementById('sidebar').classList.contains('open')) document.getElementById('sidebar-toggle').click();
    if (!document.getElementById('settings-branch').classList.contains('expanded'))
      document.getElementById('settings-toggle').click();
    done(null);
  )");
  // The previous operator's page may still stand until the new sign-in's
  // permissions are applied: wait for the whole expected picture first.
  std::string expected = "true";
  for (const auto& c : cases) expected += std::string(" && ") + shown_js(c.id) + " === " + (c.shown ? "true" : "false");
  page().window().wait_until(expected);
  for (const auto& c : cases) EXPECT_EQ(shown(c.id), c.shown) << c.id;
  EXPECT_EQ(text("nav-general"), "Общи");
  EXPECT_EQ(text("user-email"), "vera");
}

TEST_F(StartPage, TheStoredLanguageEnglishShowsEnglish) {
  page().sign_in("ana", "1234");
  page().window().run("localStorage.setItem('brovask.lang', 'en'); done(null);");
  page().reload();
  ASSERT_TRUE(started());
  EXPECT_EQ(text("stat-consumer"), "consumer: ordered, ephemeral");
  EXPECT_TRUE(text_becomes("stat-events", "events applied: " + grouped(applied_events()))) << text("stat-events");
  EXPECT_EQ(page().window().eval("document.documentElement.lang"), "en");
  page().window().run("localStorage.setItem('brovask.lang', 'bg'); done(null);");
  page().reload();
  ASSERT_TRUE(started());
  EXPECT_EQ(text("stat-consumer"), "консуматор: подреден, временен");
}

}  // namespace
}  // namespace brovask::test
