/*
 * Checks the app information text and the update notification without a real window. The first is
 * compared as a whole string, so key order counts; the second runs before and after a HeadlessHost
 * is attached, which records the notifications it is given.
 */
#include "updater/app_commands.h"

#include <gtest/gtest.h>

#include "shell/headless_host.h"
#include "state/app_state.h"

namespace brovask {
namespace {

TEST(AppInfo, AnswersInItsKeyOrderWithoutAnUpdaterInADevelopmentBuild) {
  EXPECT_EQ(app_info_text(),
            R"({"name":"Brovask Desk","version":"0.1.3","updaterConfigured":false,"updaterError":null})");
}

TEST(NotifyUpdateAvailable, ShowsTheReleaseOrReportsTheFailure) {
  // No app_handle is set yet, which leads to the "no window" error.
  AppState state;
  EXPECT_EQ(notify_update_available(state, "1.2.0").error().message, "notification failed: no window");

  auto host = std::make_shared<HeadlessHost>();
  state.app_handle = host;
  ASSERT_TRUE(notify_update_available(state, "1.2.0").has_value());
  ASSERT_EQ(host->notifications().size(), 1u);
  EXPECT_EQ(host->notifications()[0].first, "Brovask Desk update available");
  EXPECT_EQ(host->notifications()[0].second, "Version 1.2.0 is ready to install. Open the app to update.");
}

}  // namespace
}  // namespace brovask
