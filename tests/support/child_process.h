#pragma once
// Runs a program as a child process with an environment of the test's choosing
// and collects what it writes.
//
//   auto r = brovask::test::run_child({exe, "--flag"}, {{"NATS_URL", "tls://127.0.0.1:1"}}, cwd);
//   EXPECT_EQ(r.status, 2);
//   EXPECT_EQ(r.err, "brovask-desk: ...\n");
//
// The environment holds exactly the given variables (PATH and HOME are not
// passed on unless given). Values may hold any bytes except NUL.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brovask::test {

struct ChildResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd = {});

// A child that keeps running while the test talks to it: started at once,
// its output read on demand, ended by terminate() or, failing that, killed
// when the object goes.
//
//   test::RunningChild app({exe}, env, dir);
//   ASSERT_TRUE(app.wait_for_output("ready")) << app.output();
//   EXPECT_EQ(app.terminate(), 128 + SIGTERM);
class RunningChild {
 public:
  RunningChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& cwd = {});
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // Reads standard output and error until what was read since `from` holds
  // `text`; false when the child closed both first or `limit` passed.
  bool wait_for_output(std::string_view text, std::size_t from = 0,
                       std::chrono::seconds limit = std::chrono::seconds(60));
  // Standard output and error as read so far, interleaved as they came.
  const std::string& output() const { return output_; }
  // Sends SIGTERM, reads what is left and waits; the status as ChildResult's.
  int terminate();
  // Kills it with SIGKILL at once (a crash: nothing flushed, nothing cleaned
  // up), reads what is left and waits; the status as ChildResult's.
  int kill_now();
  // Reads what the child wrote within `wait`, so that its pipe never fills.
  void read_output(std::chrono::milliseconds wait);
  // False once the child has ended (its status is then in `*status`).
  bool running(int* status = nullptr);

 private:
  bool read_some(int timeout_ms);
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  std::string output_;
};

}  // namespace brovask::test
