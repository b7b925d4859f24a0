#pragma once
// A private D-Bus session bus: a dbus-daemon of its own, with no service
// files, so a name is on it only while a test's own process owns it.
//
//   brovask::test::SessionBus bus;
//   ASSERT_TRUE(bus.running()) << bus.failure();
//   setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace brovask::test {

class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }
  // The address clients connect to ("unix:path=...,guid=...").
  const std::string& address() const { return address_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string address_;
  std::string failure_;
};

}  // namespace brovask::test
