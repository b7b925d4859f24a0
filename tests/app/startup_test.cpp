// brovask-desk started as a child process: configuration errors end it with
// status 2 and exactly one line on standard error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/child_process.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using test::run_child;
using Env = std::map<std::string, std::string>;

const std::string kExe = std::string(BROVASK_BINARY_DIR) + "/brovask-desk";
const std::string kHint = ": run `set -a; source .env; set +a` before launching the desktop app\n";

const Env kBus = {{"NATS_URL", "tls://127.0.0.1:1"},
                  {"NATS_USER", "desk"},
                  {"NATS_PASSWORD", "secret"},
                  {"NATS_CA_FILE", "/nonexistent/ca.pem"}};

Env without(Env env, std::initializer_list<std::string> names) {
  for (const auto& n : names) env.erase(n);
  return env;
}
Env with(Env env, const std::string& name, const std::string& value) {
  env[name] = value;
  return env;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brovask-startup-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    std::ofstream(dir_ / "broken.json") << "{\"version\": 1, \"streams\": []";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;  // an empty working folder: no config/events.json in it
};

TEST_F(Startup, MissingVariableOrUnreadableTopologyEndsWithStatusTwo) {
  const std::string broken = (dir_ / "broken.json").string();
  struct Case {
    const char* what;
    Env env;
    std::string err;  // the whole of standard error
  } cases[] = {
      {"user unset", without(kBus, {"NATS_USER"}), "brovask-desk: missing env var NATS_USER" + kHint},
      {"url and user unset: only the first", without(kBus, {"NATS_URL", "NATS_USER"}),
       "brovask-desk: missing env var NATS_URL" + kHint},
      {"nothing set", {}, "brovask-desk: missing env var NATS_URL" + kHint},
      {"ca file not UTF-8", with(kBus, "NATS_CA_FILE", "/tmp/\xff.pem"),
       "brovask-desk: missing env var NATS_CA_FILE" + kHint},
      {"variable missing and topology missing: only the variable",
       with(without(kBus, {"NATS_PASSWORD"}), "BUS_CONFIG", "/nonexistent/events.json"),
       "brovask-desk: missing env var NATS_PASSWORD" + kHint},
      {"default topology absent", kBus, "brovask-desk: cannot read config/events.json: No such file or directory\n"},
      {"empty topology path", with(kBus, "BUS_CONFIG", ""), "brovask-desk: cannot read : No such file or directory\n"},
  };
  for (const Case& c : cases) {
    auto r = run_child({kExe}, c.env, dir_);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;  // nothing logged for these
  }

  auto parse = run_child({kExe}, with(kBus, "BUS_CONFIG", broken), dir_);
  EXPECT_EQ(parse.status, 2);
  EXPECT_EQ(parse.err.rfind("brovask-desk: cannot parse " + broken + ": ", 0), 0u) << parse.err;
  EXPECT_NE(parse.err.find(" line 1 column "), std::string::npos) << parse.err;
  EXPECT_EQ(parse.err.find('\n'), parse.err.size() - 1) << parse.err;
  EXPECT_EQ(parse.out, "");
}

}  // namespace
}  // namespace brovask
