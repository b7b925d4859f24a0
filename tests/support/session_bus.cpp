/*
 * Runs a private dbus-daemon for as long as the object lives. The constructor writes a
 * configuration into a fresh temporary folder, spawns the daemon with the write end of a pipe, and
 * reads the bus address from the other end. A step that fails leaves its text in failure_ and pid_
 * at -1, so callers check running() before they use address(). The destructor ends the process
 * first and then removes the folder.
 */
#include "support/session_bus.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

extern char** environ;

namespace brovask::test {
namespace {

namespace fs = std::filesystem;

// Anyone on the bus may own any name and call anyone; nothing is activated.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

SessionBus::SessionBus() {
  std::string pattern = (fs::temp_directory_path() / "brovask-dbus-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    failure_ = "cannot make a folder for the bus";
    return;
  }
  // Set before the later steps, so that the destructor removes the folder even when one of them
  // fails.
  dir_ = pattern;
  std::string config = kConfig;
  config.replace(config.find("@DIR@"), 5, dir_.string());
  std::ofstream(dir_ / "bus.conf") << config;

  int fds[2];
  if (pipe(fds) != 0) {
    failure_ = "cannot make a pipe";
    return;
  }
  const std::string config_arg = "--config-file=" + (dir_ / "bus.conf").string();
  const std::string address_arg = "--print-address=" + std::to_string(fds[1]);
  std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                             const_cast<char*>("--nofork"), const_cast<char*>(address_arg.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The daemon must hold the only write end: if it exits without writing an address, read() then
  // returns 0 and the loop below ends instead of blocking.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    failure_ = "cannot start dbus-daemon";
    return;
  }
  pid_ = pid;

  // The daemon writes its address once it listens.
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
  if (address_.empty()) {
    failure_ = "dbus-daemon did not tell its address";
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

SessionBus::~SessionBus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

}  // namespace brovask::test
