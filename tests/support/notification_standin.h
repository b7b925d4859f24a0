#pragma once
// A desktop notification server on a given bus: owns
// org.freedesktop.Notifications and records every notification it is sent.
//
//   brovask::test::NotificationServer server(bus.address());
//   ASSERT_TRUE(server.running()) << server.failure();
//   ... show a notification ...
//   server.notifications()[0].body
//
// The name is owned when the constructor returns; each Notify is recorded
// before it is answered.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brovask::test {

struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
};

class NotificationServer {
 public:
  struct Options {
    // Whether GetCapabilities lists "body-markup".
    bool body_markup = true;
  };

  explicit NotificationServer(const std::string& bus_address) : NotificationServer(bus_address, Options{}) {}
  NotificationServer(const std::string& bus_address, Options options);
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Changes what later GetCapabilities calls answer.
  void set_body_markup(bool on);

  bool running() const;
  const std::string& failure() const;
  std::vector<ReceivedNotification> notifications() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brovask::test
