/*
 * Forks and executes programs and gathers their output through pipes. run_child drains two pipes
 * at once until both close, then reaps the child and returns everything together. RunningChild
 * puts both streams on one pipe and does all its reading through read_some, so that waiting,
 * ending and draining share output_. A pid_ of -1 means that the child has been reaped, an fd_ of
 * -1 that the pipe is closed.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cerrno>
#include <stdexcept>

namespace brovask::test {

namespace {

// Starts `argv` with exactly `env`, standard input from /dev/null and its
// standard output and error on the given pipe ends (which may be the same).
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::filesystem::path& cwd, int out_fd, int err_fd) {
  // The pointer arrays refer into these strings, so the list is filled before a pointer is taken:
  // a growing vector would move the short texts it holds.
  std::vector<std::string> env_texts;
  for (const auto& [k, v] : env) env_texts.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // 126 tells of a directory that could not be entered, 127 of a program that could not be
    // started; _exit keeps the parent's buffered output from being flushed twice.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The exit status as ChildResult gives it: 128 + signal number when killed.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_code(status);
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = spawn(argv, env, cwd, out_pipe[1], err_pipe[1]);
  // With a write end still open in the parent, read would never report the end of the output and
  // the loop below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);

  ChildResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll passes over an entry whose fd is -1, so a closed pipe keeps its slot; a hang-up is
      // read as well, since data may still lie in the pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  result.status = wait_status(pid);
  return result;
}

RunningChild::RunningChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::filesystem::path& cwd) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn(argv, env, cwd, out_pipe[1], out_pipe[1]);
  close(out_pipe[1]);
  fd_ = out_pipe[0];
}

RunningChild::~RunningChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_status(pid_);
  }
  if (fd_ >= 0) close(fd_);
}

// True means that reading may go on, also after a timeout or an interrupted call without data;
// false that the output has ended or failed. One call takes at most 4096 bytes.
bool RunningChild::read_some(int timeout_ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buf[4096];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n > 0) {
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  close(fd_);
  fd_ = -1;
  return false;
}

bool RunningChild::wait_for_output(std::string_view text, std::size_t from, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The text is looked for before the clock is, so output already read counts even with a limit of
  // zero.
  while (output_.find(text, std::min(from, output_.size())) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !read_some(100)) return false;
  }
  return true;
}

int RunningChild::terminate() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  // Helpers the child started may hold the output open a little longer; a
  // child that ignores SIGTERM is killed after a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read_some(200) && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The pid is given up at once, since the system may hand a reaped number to another process.
      pid_ = -1;
      while (read_some(200) && std::chrono::steady_clock::now() < deadline) {
      }
      return exit_code(status);
    }
  }
  if (std::chrono::steady_clock::now() >= deadline) kill(pid_, SIGKILL);
  const int status = wait_status(pid_);
  pid_ = -1;
  return status;
}

int RunningChild::kill_now() {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGKILL);
  status_ = wait_status(pid_);
  pid_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (read_some(100) && fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
  }
  return status_;
}

void RunningChild::read_output(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    // Each poll may last the full wait: with 100 ms and data arriving after 90, a second poll can
    // run on to about 190.
    if (!read_some(static_cast<int>(std::max<std::int64_t>(0, wait.count())))) break;
  } while (std::chrono::steady_clock::now() < deadline);
}

bool RunningChild::running(int* status) {
  if (pid_ > 0) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = exit_code(raw);
      pid_ = -1;
    }
  }
  if (status) *status = status_;
  return pid_ > 0;
}

}  // namespace brovask::test
