// The update dialog in the real window, against a scripted backend that
// offers 0.2.0 and whose install fails after reporting its progress: a
// manual check opens the dialog, a snooze closes it, an offer left alone
// installs when its countdown ends and shows the failure, and one made while
// an account form holds typed text waits at 0 for a click.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/web_driver.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using brovask::test::WebDriver;
using brovask::test::Xvfb;

class UpdateDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brovask-updates-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->running()) << "cannot start Xvfb";
    driver_ = std::make_unique<WebDriver>(brovask::test::WebDriverOptions{
        .binary = UPDATES_WINDOW_APP,
        .env = {{"DISPLAY", xvfb_->display()},
                {"HOME", (dir_ / "home").string()},
                {"NO_AT_BRIDGE", "1"},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()}},
        .log_file = dir_ / "driver.log"});
    driver_->navigate("app://localhost/index.html");
    ASSERT_TRUE(driver_->wait_until("document.body.dataset.ready === 'true'"))
        << driver_->eval("document.getElementById('stat-error').textContent").dump() << driver_->log();
  }

  void TearDown() override {
    driver_.reset();
    xvfb_.reset();
    fs::remove_all(dir_);
  }

  void click(const std::string& id) {
    driver_->eval("document.getElementById(" + json(id).dump() + ").click(), null");
  }
  json value(const std::string& expression) { return driver_->eval(expression); }
  json installs() {
    return driver_->run("window.__BROVASK_BRIDGE__.invoke('test_installs', {}).then(done, (e) => done(String(e)));");
  }

  fs::path dir_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(UpdateDialog, AManualCheckOffersAndTheCountdownInstallsWithoutAClick) {
  click("nav-general");
  click("general-tab-updates");
  EXPECT_EQ(value("document.getElementById('updater-status').dataset.state"), "ok");
  click("check-update-btn");
  ASSERT_TRUE(driver_->wait_until("document.getElementById('update-dialog').open"));
  EXPECT_EQ(value("document.getElementById('update-dialog').dataset.phase"), "offering");
  EXPECT_EQ(value("document.getElementById('update-notes').textContent"), "Faster start-up\nFewer clicks");
  EXPECT_EQ(value("document.getElementById('update-headline').textContent"), "Версия 0.2.0 е налична");

  // A snooze closes the offer; nothing installs.
  click("update-snooze-btn");
  EXPECT_EQ(value("document.getElementById('update-dialog').open"), false);
  EXPECT_TRUE(driver_->wait_until("Number(localStorage.getItem('brovask.snoozeUntil')) > Date.now()"));

  // Without the snooze the next offer runs its countdown to the end.
  driver_->eval("localStorage.removeItem('brovask.snoozeUntil'), null");
  click("check-update-btn");
  ASSERT_TRUE(driver_->wait_until("document.getElementById('update-dialog').open"));
  ASSERT_TRUE(driver_->wait_until("document.getElementById('update-dialog').dataset.phase === 'error'", 30));
  EXPECT_EQ(installs(), 1);
  EXPECT_EQ(value("document.getElementById('update-countdown').textContent"), "0");
  EXPECT_EQ(value("document.getElementById('update-error').textContent"), "the package signature does not verify");
  EXPECT_EQ(value("document.getElementById('update-progress-bar').style.width"), "100%");
  EXPECT_EQ(value("document.getElementById('update-install-btn').disabled"), false);

  // An account form with typed text would be lost by the restart: the offer
  // rests at 0 without installing until the operator decides.
  driver_->eval("document.getElementById('update-dialog').close(), null");
  click("new-account-btn");
  driver_->eval("document.getElementById('account-email').value = 'nova@brovask.bg', null");
  click("check-update-btn");
  ASSERT_TRUE(driver_->wait_until("document.getElementById('update-dialog').open"));
  ASSERT_TRUE(driver_->wait_until("document.getElementById('update-hint').hidden", 30));
  EXPECT_EQ(value("document.getElementById('update-countdown').textContent"), "0");
  EXPECT_EQ(value("document.getElementById('update-dialog').dataset.phase"), "offering");
  EXPECT_EQ(installs(), 1);
  click("update-install-btn");
  ASSERT_TRUE(driver_->wait_until("document.getElementById('update-dialog').dataset.phase === 'error'"));
  EXPECT_EQ(installs(), 2);
}

}  // namespace
