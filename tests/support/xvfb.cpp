/*
 * Starts an Xvfb process and learns its display number through a pipe. The constructor blocks
 * until the server writes the number or exits; on failure pid_ stays or returns to -1, so
 * running() is false and display() is empty. The destructor ends and reaps the server.
 */
#include "support/xvfb.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace brovask::test {

Xvfb::Xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  std::vector<char*> argv = {const_cast<char*>("Xvfb"),    const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str()),
                             const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),      const_cast<char*>("-screen"),
                             const_cast<char*>("0"),         const_cast<char*>("1280x800x24"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a server that exits early ends the read loop with an empty
  // number instead of leaving it blocked.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return;
  }
  pid_ = pid;
  // The server writes its display number once it accepts clients.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace brovask::test
