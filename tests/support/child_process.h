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
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brovask::test {

struct ChildResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd = {});

}  // namespace brovask::test
