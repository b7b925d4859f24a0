// The page outlives its web process: when the web view's process dies (a
// crash of the renderer, here a SIGKILL), the program loads the page again
// and the operator is back on the console, still signed in; a process that
// keeps dying is not reloaded without end.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "signed_in_suite.h"
#include "support/child_process.h"

namespace brovask::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;  // /proc/N/comm: at most 15 characters
};

std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ..."; the name may hold spaces and parentheses.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(rest >> state >> parent)) continue;
    out.push_back({static_cast<pid_t>(std::stol(id)), static_cast<pid_t>(parent), text.substr(open + 1, close - open - 1)});
  }
  return out;
}

// The programs below this process ("brovask-desk", started by a driver or
// directly), each with its parent.
std::vector<ProcessEntry> programs() {
  const auto all = processes();
  std::set<pid_t> ours = {getpid()};
  // Parents come and go in any order in /proc; widen until nothing is added.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& p : all)
      if (ours.contains(p.parent) && ours.insert(p.pid).second) grew = true;
  }
  std::vector<ProcessEntry> out;
  for (const auto& p : all)
    if (ours.contains(p.pid) && p.name == "brovask-desk") out.push_back(p);
  return out;
}

// The program that the harness's driver started.
pid_t driven_program() {
  for (const auto& p : programs())
    if (p.parent != getpid()) return p.pid;
  return 0;
}

// The web processes of `program`: its WebKitWebProcess children.
std::set<pid_t> web_processes(pid_t program) {
  std::set<pid_t> found;
  for (const auto& p : processes())
    if (p.parent == program && p.name.starts_with("WebKitWebProces")) found.insert(p.pid);
  return found;
}

// Sends SIGKILL to every web process of `program`; answers those killed.
std::set<pid_t> kill_web_processes(pid_t program) {
  const auto victims = web_processes(program);
  for (pid_t pid : victims) kill(pid, SIGKILL);
  return victims;
}

// Waits until `program` has a web process that is none of `gone`.
bool new_web_process(pid_t program, const std::set<pid_t>& gone, std::chrono::seconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    for (pid_t pid : web_processes(program))
      if (!gone.contains(pid)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The value of `name` in the environment `pid` started with; empty when none.
std::string start_environment(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  return {};
}

// The lines of `log` that hold every one of `parts`.
std::vector<std::string> lines_with(const std::string& log, const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) out.push_back(line);
  }
  return out;
}

const std::vector<std::string> kReloaded = {" WARN ", "web process ended"};
const std::vector<std::string> kGaveUp = {" ERROR ", "web process keeps ending"};

// The console shown to the signed-in administrator, after the page's
// start-up finished; and not the page that stood before (it set a mark).
constexpr const char* kBackOnConsole =
    "!window.__before_the_end && document.body.dataset.ready === 'true'"
    " && document.getElementById('login-view').hidden && !document.getElementById('console-view').hidden"
    " && document.getElementById('user-email').textContent === 'ana'";

class WebProcessEnd : public SignedInSuite<WebProcessEnd> {};

TEST_F(WebProcessEnd, TheConsoleComesBackSignedInAfterTheWebProcessIsKilled) {
  ASSERT_EQ(page().window().eval("window.__before_the_end = true"), true);
  const pid_t program = driven_program();
  ASSERT_NE(program, 0) << "the driven program is found below the test";
  const std::string inspector = start_environment(program, "WEBKIT_INSPECTOR_SERVER");
  ASSERT_FALSE(inspector.empty()) << "the driver starts the program with its inspector server";
  ASSERT_FALSE(web_processes(program).empty());

  const auto killed = kill_web_processes(program);
  const auto at = std::chrono::steady_clock::now();
  ASSERT_TRUE(new_web_process(program, killed, 10s)) << "a new web process starts\n" << page().window().log();

  // WebKit ends the automation session of a page whose process died; a
  // second driver attaches to the same program and finds the page again.
  WebDriver again({.binary = {}, .env = {{"NO_AT_BRIDGE", "1"}}, .target = inspector});
  EXPECT_TRUE(again.wait_until(kBackOnConsole, 10)) << page().window().log();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at);
  std::cout << "the console was back after " << took.count() << " ms\n";
  EXPECT_EQ(again.run("window.__BROVASK_BRIDGE__.invoke('auth_state').then((s) => done(s.signedIn), (e) => done(String(e)));"),
            true)
      << "the bridge answers the new page";

  const auto warned = lines_with(page().window().log(), kReloaded);
  ASSERT_EQ(warned.size(), 1u) << page().window().log();
  EXPECT_NE(warned[0].find("reason=crashed"), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("typed into the page is lost"), std::string::npos) << warned[0];
}

TEST_F(WebProcessEnd, WithoutADriverTheProgramLoadsItsPageAgainToo) {
  // The same program started as an operator starts it: no automation, the
  // start page loaded by the program itself.
  Xvfb x;
  ASSERT_TRUE(x.running());
  const fs::path dir = page().dir() / "undriven";
  fs::create_directories(dir / "home");
  RunningChild program({BROVASK_BINARY_DIR "/brovask-desk"},
                       {{"NATS_URL", page().bus().url()},
                        {"NATS_USER", page().bus().user()},
                        {"NATS_PASSWORD", page().bus().password()},
                        {"NATS_CA_FILE", page().bus().ca_file()},
                        {"BUS_CONFIG", BROVASK_SOURCE_DIR "/config/events.json"},
                        {"AUTH_BASE_URL", page().identity().base_url()},
                        {"SQLITE_PATH", (dir / "cache" / "desk-cache.sqlite3").string()},
                        {"BROVASK_LOG", "info"},
                        {"NO_COLOR", "1"},
                        {"NO_AT_BRIDGE", "1"},
                        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                        {"DISPLAY", x.display()},
                        {"HOME", (dir / "home").string()},
                        {"XDG_DATA_HOME", (dir / "data").string()},
                        {"XDG_CACHE_HOME", (dir / "xdg-cache").string()},
                        {"XDG_CONFIG_HOME", (dir / "config").string()}},
                       dir);
  pid_t pid = 0;
  for (int i = 0; i < 200 && !pid; ++i) {
    for (const auto& p : programs())
      if (p.parent == getpid()) pid = p.pid;
    program.read_output(50ms);
  }
  ASSERT_NE(pid, 0) << program.output();
  std::set<pid_t> first;
  for (int i = 0; i < 200 && first.empty(); ++i) {
    first = web_processes(pid);
    program.read_output(50ms);
  }
  ASSERT_FALSE(first.empty()) << program.output();
  program.read_output(2000ms);  // the start page loads

  const auto killed = kill_web_processes(pid);
  EXPECT_TRUE(program.wait_for_output("web process ended", 0, 10s)) << program.output();
  bool again = false;
  for (int i = 0; i < 200 && !again; ++i) {
    for (pid_t p : web_processes(pid)) again = again || !killed.contains(p);
    program.read_output(50ms);
  }
  EXPECT_TRUE(again) << "a new web process serves the page\n" << program.output();
  program.read_output(1000ms);
  EXPECT_EQ(lines_with(program.output(), kReloaded).size(), 1u) << program.output();
  EXPECT_TRUE(lines_with(program.output(), kGaveUp).empty()) << program.output();
  EXPECT_TRUE(program.running()) << program.output();
}

class WebProcessCrashLoop : public SignedInSuite<WebProcessCrashLoop> {};

TEST_F(WebProcessCrashLoop, AWebProcessThatKeepsDyingIsNotReloadedWithoutEnd) {
  const pid_t program = driven_program();
  ASSERT_NE(program, 0);
  // Kill every new web process shortly after it comes, until the program
  // gives up; it must give up after a few reloads.
  std::size_t kills = 0;
  while (kills < 8 && lines_with(page().window().log(), kGaveUp).empty()) {
    const auto killed = kill_web_processes(program);
    ASSERT_FALSE(killed.empty()) << page().window().log();
    ++kills;
    if (!new_web_process(program, killed, 10s)) break;
    std::this_thread::sleep_for(1s);  // the page loads
  }
  std::this_thread::sleep_for(500ms);
  const std::string log = page().window().log();
  ASSERT_EQ(lines_with(log, kGaveUp).size(), 1u) << log;
  EXPECT_EQ(lines_with(log, kReloaded).size() + 1, kills) << "every end but the last was reloaded\n" << log;
  EXPECT_LE(kills, 5u);
  // And it stays so: no web process comes back, and the program runs on.
  EXPECT_FALSE(new_web_process(program, {}, 3s)) << log;
  EXPECT_EQ(kill(program, 0), 0) << "the program still runs";
}

}  // namespace
}  // namespace brovask::test
