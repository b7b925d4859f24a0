// The settings page in the real program: a numbering row becomes the
// invoicing command on the active tenant's stream, and a build without the
// updater's key says so and offers no check.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "signed_in_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;

// Drives the settings page by scripts run in the window, then checks either the page's own
// elements or what has reached the tenant's stream. The inherited set-up signs in, and the one
// here opens the general settings, so a test only has to pick its tab. Saving is asynchronous, so
// results are polled for, not read at once.
class SettingsPage : public SignedInSuite<SettingsPage> {
 protected:
  void SetUp() override {
    SignedInSuite::SetUp();
    // Without a harness the page must not be touched. The closing null gives the script a JSON
    // value, since click() yields undefined.
    if (harness()) page().window().eval("document.getElementById('nav-general').click(), null");
  }
  static json eval(const std::string& expression) { return page().window().eval(expression); }
};

TEST_F(SettingsPage, ANumberingRowIsPublishedOnTheTenantStream) {
  const json probe = page().invoke("set_numbering_config", json::object());
  if (probe.value("error", "").ends_with("set_numbering_config not found"))
    GTEST_SKIP() << "this build has no set_numbering_config command yet";
  // Taken after the probe and before the edit, so that only what follows the edit is searched.
  const std::uint64_t last = page().last_sequence(PageHarness::kTenantStream);
  eval("document.getElementById('general-tab-numbering').click(), null");
  // The padded prefix and the text '5' must arrive as "ПФ" and the number 5.
  eval("document.getElementById('numbering-proforma-prefix').value = ' ПФ ', "
       "document.getElementById('numbering-proforma-pad').value = '5', "
       "document.getElementById('numbering-proforma-prefix').dispatchEvent("
       "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})), null");
  ASSERT_TRUE(page().window().wait_until("!document.getElementById('numbering-status').hidden"))
      << eval("document.getElementById('numbering-error').textContent").dump();

  std::vector<StreamMessage> published;
  // Up to 600 passes with 50 ms pauses, about 30 seconds. Each pass rereads from the same
  // sequence, but only while nothing was found, so no message is collected twice.
  for (int i = 0; i < 600 && published.empty(); ++i) {
    for (auto& m : page().read_stream(PageHarness::kTenantStream, last))
      if (m.header("X-Event-Type") == "invoicing.numbering.configured") published.push_back(std::move(m));
    if (published.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(published.size(), 1u) << page().window().log();
  EXPECT_EQ(published[0].subject, "brovask.t.tenant-alpha.events.invoicing.numbering.configured");
  EXPECT_EQ(published[0].data["documentType"], "proforma");
  EXPECT_EQ(published[0].data["prefix"], "ПФ");
  EXPECT_EQ(published[0].data["pad"], 5);
  // The test leaves the start number alone, so the key must be absent; even a null would fail
  // here.
  EXPECT_FALSE(published[0].data.contains("startNumber"));
}

TEST_F(SettingsPage, TheUpdatesPaneOfABuildWithoutTheUpdater) {
  eval("document.getElementById('general-tab-updates').click(), null");
  ASSERT_TRUE(page().window().wait_until("document.getElementById('updater-status').dataset.state === 'warn'"));
  EXPECT_EQ(eval("document.getElementById('updater-status').textContent"), "не е настроен в тази сборка");
  EXPECT_EQ(eval("document.getElementById('check-update-btn').disabled"), true);
  EXPECT_EQ(eval("document.getElementById('settings-app-version').textContent"),
            eval("document.getElementById('stat-version').textContent"));
}

}  // namespace
}  // namespace brovask::test
