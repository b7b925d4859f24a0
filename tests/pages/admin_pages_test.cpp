// The accounts and tenants pages in the real program: a created account goes
// onto the stream as its command, a three-digit PIN sends nothing, a
// top-bar switch that the identity service never confirms is reported and
// leaves the console on its tenant, and each tenant row fills the table's
// columns.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/page_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// Drives the accounts and tenants pages through the real window and checks the effect on the page
// and on the core stream. Each test signs in and waits for the page to be ready before running a
// script, and the teardown signs out again so that the next test starts from the same point.
// Scripts that act go through run, and values are read back with eval. A test that expects a
// command notes the last stream sequence first, then polls for newer messages of its type.
class AdminPages : public PageSuite<AdminPages> {
 protected:
  void TearDown() override {
    // The harness can be absent when the suite did not start, so it is tested before the sign-out.
    PageSuite::TearDown();
    if (harness()) harness()->sign_out();
  }

  static bool started() { return page().window().wait_until("document.body.dataset.ready === 'true'"); }
  // The script runs asynchronously and ends by calling done, which is appended here. A body must
  // therefore finish its last statement with a semicolon.
  static void run(const std::string& body) { page().window().run(body + " done(null);"); }
  static json eval(const std::string& expression) { return page().window().eval(expression); }

  // The messages of the core stream after `after` whose event type is `type`.
  static std::vector<StreamMessage> published(std::uint64_t after, const std::string& type) {
    std::vector<StreamMessage> found;
    for (auto& m : page().read_stream(PageHarness::kCoreStream, after))
      if (m.header("X-Event-Type") == type) found.push_back(std::move(m));
    return found;
  }
};

TEST_F(AdminPages, ACreatedAccountGoesOntoTheStreamAndAThreeDigitPinSendsNothing) {
  page().sign_in("ana", "1234");
  ASSERT_TRUE(started());
  // Taken before the form is used, so accounts created earlier on the same stream are not counted.
  const std::uint64_t last = page().last_sequence(PageHarness::kCoreStream);
  run("document.getElementById('nav-accounts').click(); document.getElementById('new-account-btn').click();");
  ASSERT_EQ(eval("document.getElementById('account-form').hidden"), false);

  const std::string fill =
      "const v = {'account-username': 'petar', 'account-email': 'petar@brovask.bg', 'account-password': "
      "'long enough pass', 'account-name': ' Петър Иванов ', 'account-role': 'operator'};"
      "for (const [id, value] of Object.entries(v)) document.getElementById(id).value = value;";
  // requestSubmit runs the browser's field validation, as a click on the button would. The
  // three-digit PIN fails the pattern, so no submit event fires and the form stays open.
  run(fill + "document.getElementById('account-pin').value = '567';"
             "document.getElementById('account-form').requestSubmit();");
  EXPECT_EQ(eval("document.getElementById('account-pin').validity.patternMismatch"), true);
  EXPECT_EQ(eval("document.getElementById('account-form').hidden"), false);

  // The other fields keep their values from the first attempt, so the PIN is the only difference
  // between the two submissions.
  run("document.getElementById('account-pin').value = '5678';"
      "document.getElementById('account-form').requestSubmit();");
  ASSERT_TRUE(page().window().wait_until("document.getElementById('account-form').hidden"))
      << eval("document.getElementById('account-form-error').textContent").dump();

  std::vector<StreamMessage> sent;
  // Polls for up to 30 seconds, 600 rounds of 50 ms, because the command reaches the stream some
  // time after the form closes.
  for (int i = 0; i < 600 && sent.empty(); ++i) {
    sent = published(last, "iam.account.create");
    if (sent.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(sent.size(), 1u) << "only the four-digit PIN was sent";
  const StreamMessage& m = sent[0];
  EXPECT_EQ(m.subject, "brovask.events.iam.account.create");
  EXPECT_EQ(m.data.value("email", ""), "petar@brovask.bg") << m.data.dump();
  EXPECT_EQ(m.data.value("username", ""), "petar");
  // The name was typed with a space at each end; the command carries it trimmed.
  EXPECT_EQ(m.data.value("name", ""), "Петър Иванов");
  EXPECT_EQ(m.data.value("role", ""), "operator");
  // The fallback "-" keeps an envelope field that is missing from matching an empty header.
  EXPECT_EQ(m.header("X-Correlation-Id"), m.envelope.value("correlationId", "-"));
  EXPECT_EQ(m.header("Nats-Msg-Id"), m.envelope.value("id", "-"));
}

TEST_F(AdminPages, ATopBarSwitchThatNeverConvergesIsReportedAndKeepsTheTenant) {
  // The list is set before the sign-in so that the switcher is filled with both tenants when the
  // page loads.
  page().identity().set_tenants(json::array(
      {{{"id", PageHarness::kTenant}, {"name", "Магазин София"}, {"type", "magazine"}, {"status", "provisioned"},
        {"role", "manager"}, {"switchable", true}},
       {{"id", "tenant-beta"}, {"name", "Склад Русе"}, {"type", "warehouse"}, {"status", "provisioned"},
        {"role", "manager"}, {"switchable", true}}}));
  page().sign_in("ana", "1234");
  ASSERT_TRUE(started());
  ASSERT_TRUE(page().window().wait_until("document.getElementById('tenant-switcher').options.length === 2"));
  // Setting the value from a script fires no event, so change is dispatched by hand. The mark on
  // window would be lost in a reload, which is how the last check detects one.
  run("window.__same_page = true; const s = document.getElementById('tenant-switcher'); s.value = 'tenant-beta';"
      "s.dispatchEvent(new Event('change'));");

  std::optional<std::string> alert;
  for (int i = 0; i < 600 && !alert; ++i) {  // the backend gives up after 15 s
    alert = page().window().alert_text();
    if (!alert) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(*alert, "tenant switch to \"tenant-beta\" did not converge in 15s");
  // An open alert blocks the page's scripts, so it has to be accepted before the page can be read
  // again.
  EXPECT_TRUE(page().window().accept_alert());
  EXPECT_EQ(eval("document.getElementById('tenant-switcher').value"), PageHarness::kTenant);
  EXPECT_EQ(eval("document.getElementById('tenant-form-error').textContent"), *alert);
  EXPECT_EQ(eval("window.__same_page === true"), true) << "no reload";
}

TEST_F(AdminPages, EveryTenantRowHasOneCellUnderEachHeading) {
  page().sign_in("ana", "1234");
  ASSERT_TRUE(started());
  run("document.getElementById('nav-tenants').click();");
  ASSERT_TRUE(page().window().wait_until(
      "document.querySelector('#tenants-body tr[data-tenant-id=\"magazine-plovdiv\"]') !== null"));
  // Everything is gathered in one script so that headings and rows come from the same moment, even
  // if the table is redrawn.
  const json table = eval(
      "(() => { const rows = [...document.querySelectorAll('#tenants-body tr[data-tenant-id]')];"
      "  const row = document.querySelector('#tenants-body tr[data-tenant-id=\"magazine-plovdiv\"]');"
      "  const id = row.children[1].querySelector('span.muted.mono');"
      "  return {headings: document.querySelectorAll('#tenants-table thead th').length,"
      "          cells: rows.map((r) => r.children.length), name: row.children[0].textContent,"
      "          id: id ? id.textContent : null}; })()");
  // With no rows the loop below would pass without checking anything.
  ASSERT_FALSE(table["cells"].empty());
  EXPECT_EQ(table["headings"], 6);
  for (const auto& cells : table["cells"]) EXPECT_EQ(cells, table["headings"]) << table.dump();
  EXPECT_EQ(table["name"], "Магазин Пловдив");
  EXPECT_EQ(table["id"], "magazine-plovdiv");
}

}  // namespace
}  // namespace brovask::test
