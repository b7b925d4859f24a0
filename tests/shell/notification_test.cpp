// The release notice travels over a private session bus to a notification
// server of the test's own, through the same libnotify client the window uses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "shell/headless_host.h"
#include "shell/notification.h"
#include "state/app_state.h"
#include "support/notification_standin.h"
#include "support/session_bus.h"
#include "updater/app_commands.h"

namespace brovask {
namespace {

// The headless host, but with notifications shown as the window shows them.
class NotifyingHost : public HeadlessHost {
 public:
  Result<void> notify(std::string_view title, std::string_view body) override {
    return show_desktop_notification("Brovask Desk", title, body);
  }
};

std::string body_for(const std::string& version) {
  return "Version " + version + " is ready to install. Open the app to update.";
}

// One process-wide client talks to one bus, so the steps share one test and
// run in this order: no server yet, then a server that reads markup, then
// the same server no longer reading it.
TEST(DesktopNotification, UpdateNoticeOverTheSessionBus) {
  test::SessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.failure();
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1), 0);

  AppState state;
  state.app_handle = std::make_shared<NotifyingHost>();

  auto nobody = notify_update_available(state, "0.2.0");
  ASSERT_FALSE(nobody.has_value()) << "no notification server on the bus";
  EXPECT_TRUE(nobody.error().message.starts_with("notification failed: ")) << nobody.error().message;
  EXPECT_NE(nobody.error().message.find("org.freedesktop.Notifications"), std::string::npos) << nobody.error().message;

  test::NotificationServer server(bus.address());
  ASSERT_TRUE(server.running()) << server.failure();

  struct Case {
    const char* what;
    bool body_markup;
    std::string version;
    std::string body;  // as the server receives it
  } cases[] = {
      {"plain version", true, "0.2.0", body_for("0.2.0")},
      {"kept as given, spaces too", true, " 1.0.0-rc.1+build.7 ", body_for(" 1.0.0-rc.1+build.7 ")},
      {"markup characters escaped", true, "<b>&amp;\"'", body_for("&lt;b&gt;&amp;amp;&quot;&apos;")},
      {"server without markup: as written", false, "<b>&amp;", body_for("<b>&amp;")},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    server.set_body_markup(c.body_markup);
    auto shown = notify_update_available(state, c.version);
    ASSERT_TRUE(shown.has_value()) << c.what << ": " << shown.error().message;
    auto received = server.notifications();
    ASSERT_EQ(received.size(), ++seen) << c.what;
    EXPECT_EQ(received.back().app_name, "Brovask Desk") << c.what;
    EXPECT_EQ(received.back().summary, "Brovask Desk update available") << c.what;
    EXPECT_EQ(received.back().body, c.body) << c.what;
  }
}

}  // namespace
}  // namespace brovask
