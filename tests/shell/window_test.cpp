// The real window under Xvfb, driven by WebKitWebDriver: the page comes from
// the app: scheme, calls the backend through the bridge, receives events and
// loads local files only from the folders opened to the asset scheme.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/child_process.h"
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const auto& e : extra_env) env_text.push_back(e);
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
  return pid;
}

bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Waits for a condition while the process it depends on is alive.
template <class F>
bool wait_while_alive(pid_t pid, F ready) {
  while (!ready()) {
    if (!alive(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// An X server of its own, on a display it picks itself (-displayfd).
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1600x1000x24"}, {});
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      stop(pid_);
      pid_ = -1;
      return;
    }
    display_ = ":" + number;
  }
  ~Xvfb() { stop(pid_); }
  bool running() const { return pid_ > 0; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brovask-window-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "opened" / "models");
    fs::create_directories(dir_ / "data");
    fs::copy_file(fs::path(BROVASK_SOURCE_DIR) / "src/shell/icons/32x32.png", dir_ / "opened" / "sofa.png");
    fs::copy_file(fs::path(BROVASK_SOURCE_DIR) / "src/shell/icons/32x32.png", dir_ / "secret.png");
    std::ofstream(dir_ / "opened" / "models" / "part.glb", std::ios::binary) << "glTF0123456789";

    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->running()) << "cannot start Xvfb";

    port_ = free_port();
    driver_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port_)},
                    {"DISPLAY=" + xvfb_->display(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
                     "XDG_CACHE_HOME=" + (dir_ / "cache").string(), "BROVASK_TEST_ASSETS=" + (dir_ / "opened").string()});
    ASSERT_GT(driver_, 0) << "cannot start WebKitWebDriver";
    ASSERT_TRUE(wait_while_alive(driver_, [&] { return accepts(port_); }));

    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(std::chrono::seconds(120));
    json caps = {{"capabilities",
                  {{"alwaysMatch",
                    {{"webkitgtk:browserOptions", {{"binary", SHELL_WINDOW_APP}, {"args", {"--automation"}}}}}}}}};
    auto session = post("/session", caps);
    ASSERT_TRUE(session.contains("sessionId")) << session.dump();
    session_ = session["sessionId"];
    auto nav = post("/session/" + session_ + "/url", {{"url", "app://localhost/index.html"}});
    ASSERT_TRUE(nav.is_null()) << nav.dump();
  }

  void TearDown() override {
    if (client_ && !session_.empty()) client_->Delete("/session/" + session_);
    stop(driver_);
    xvfb_.reset();
    fs::remove_all(dir_);
  }

  json post(const std::string& path, const json& body) {
    auto res = client_->Post(path, body.dump(), "application/json");
    if (!res) return json{{"error", "no answer from the driver"}};
    auto answer = json::parse(res->body, nullptr, false);
    if (answer.is_discarded() || !answer.contains("value")) return json{{"error", res->body}};
    return answer["value"];
  }

  // Runs an async script in the page: its body calls done(value).
  json run(const std::string& body) {
    std::string script = "const done = arguments[arguments.length - 1];\n(async () => {" + body +
                         "})().catch((e) => done({thrown: String(e && e.message || e)}));";
    return post("/session/" + session_ + "/execute/async", {{"script", script}, {"args", json::array()}});
  }

  std::string asset(const fs::path& p) {
    return run("done(window.__BROVASK_BRIDGE__.convertFileSrc(" + json(p.string()).dump() + "));").get<std::string>();
  }

  fs::path dir_;
  std::unique_ptr<Xvfb> xvfb_;
  pid_t driver_ = -1;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

TEST_F(Window, PageComesFromTheAppSchemeUnderItsPolicy) {
  auto page = run(R"(
    const r = await fetch('/index.html');
    window.inlineRan = false;
    const s = document.createElement('script');
    s.textContent = 'window.inlineRan = true';
    document.head.appendChild(s);
    let evalRan = false;
    try { evalRan = eval('true'); } catch (e) {}
    localStorage.setItem('brovask.lang', 'bg');
    done({href: location.href, title: document.title, csp: r.headers.get('content-security-policy'),
          secure: window.isSecureContext, uuid: typeof crypto.randomUUID === 'function' && crypto.randomUUID().length,
          subtle: typeof crypto.subtle?.digest, stored: localStorage.getItem('brovask.lang'),
          inlineRan: window.inlineRan, evalRan, missing: (await fetch('/missing.js')).status});
  )");
  EXPECT_EQ(page["href"], "app://localhost/index.html");
  EXPECT_EQ(page["title"], "Мебелна къща Бровашка");
  EXPECT_EQ(page["csp"],
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: asset://localhost "
            "https:; font-src 'self' data:; connect-src 'self' asset: asset://localhost");
  EXPECT_EQ(page["secure"], true);
  EXPECT_EQ(page["uuid"], 36);
  EXPECT_EQ(page["subtle"], "function");
  EXPECT_EQ(page["stored"], "bg");
  EXPECT_EQ(page["inlineRan"], false);
  EXPECT_EQ(page["evalRan"], false);
  EXPECT_EQ(page["missing"], 404);
}

TEST_F(Window, BridgeAnswersCallsAndDeliversEvents) {
  auto calls = run(R"(
    const bridge = window.__BROVASK_BRIDGE__;
    while (document.body.dataset.ready !== 'true' && !document.getElementById('error').textContent)
      await new Promise((r) => setTimeout(r, 20));
    const info = await bridge.invoke('app_info');
    const errorOf = (p) => p.then(() => null, (e) => e);
    const got = new Promise((resolve) => bridge.listen('test://ping', (m) => resolve(m.payload)));
    await new Promise((r) => setTimeout(r, 0));
    const unlisten = await bridge.listen('test://other', () => {});
    await unlisten();
    await bridge.invoke('test_emit', {event: 'test://ping', payload: {n: 1, text: "«ок» \u2028 </script>"}});
    done({info, shown: document.getElementById('app-version').textContent,
          event: await got,
          unknown: await errorOf(bridge.invoke('Snapshot')),
          badArgs: await errorOf(bridge.invoke('test_emit', {payload: 1})),
          notify: await errorOf(bridge.invoke('plugin:notification|notify', {title: 'x'})),
          fileUrl: await errorOf(bridge.invoke('plugin:opener|open_url', {url: 'file:///etc/passwd'})),
          granted: await bridge.invoke('plugin:notification|is_permission_granted')});
  )");
  EXPECT_EQ(calls["info"]["name"], "Brovask Desk");
  EXPECT_EQ(calls["info"]["version"], "0.1.3");
  EXPECT_EQ(calls["shown"], "0.1.3");
  EXPECT_EQ(calls["event"], (json{{"n", 1}, {"text", "«ок» \u2028 </script>"}}));
  EXPECT_EQ(calls["unknown"], "Command Snapshot not found");
  EXPECT_EQ(calls["badArgs"],
            "invalid args `event` for command `test_emit`: command test_emit missing required key event");
  EXPECT_EQ(calls["notify"], "plugin:notification|notify not allowed on window \"main\"");
  EXPECT_EQ(calls["fileUrl"], "url not allowed by the opener scope: file:///etc/passwd");
  EXPECT_EQ(calls["granted"], true);
}

TEST_F(Window, PageCannotLeaveTheAppOrigin) {
  auto opened = run("done(window.open('https://127.0.0.1:9/') === null);");
  EXPECT_EQ(opened, true);
  // A refused navigation leaves the page in place: the script below still answers.
  auto stayed = run(R"(
    location.href = 'https://127.0.0.1:9/';
    await window.__BROVASK_BRIDGE__.invoke('plugin:notification|is_permission_granted');
    await new Promise((r) => requestAnimationFrame(r));
    done(location.href);
  )");
  EXPECT_EQ(stayed, "app://localhost/index.html");
}

TEST_F(Window, AssetSchemeServesOnlyTheOpenedFolders) {
  const std::string inside = asset(dir_ / "opened" / "sofa.png");
  const std::string outside = asset(dir_ / "secret.png");
  const std::string opened = asset(dir_ / "opened");
  const std::string model = asset(dir_ / "opened" / "models" / "part.glb");
  auto files = run(R"(
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve('refused');
      img.src = src;
    });
    const status = (url, init) => fetch(url, init).then((r) => r.status, () => 'refused');
    const ranged = await fetch()" + json(model).dump() + R"(, {headers: {Range: 'bytes=4-7'}});
    const whole = await fetch()" + json(model).dump() + R"();
    done({inside: await load()" + json(inside).dump() + R"(),
          outside: await load()" + json(outside).dump() + R"(),
          dotdot: await status()" + json(opened + "%2F..%2Fsecret.png").dump() + R"(),
          dotdotPlain: await status()" + json(opened + "/../secret.png").dump() + R"(),
          outsideFetch: await status()" + json(outside).dump() + R"(),
          rangeStatus: ranged.status, rangeBody: await ranged.text(),
          contentRange: ranged.headers.get('content-range'),
          type: whole.headers.get('content-type'), size: (await whole.arrayBuffer()).byteLength,
          web: await status('https://127.0.0.1:9/x.glb')});
  )");
  EXPECT_EQ(files["inside"], 32);
  EXPECT_EQ(files["outside"], "refused");
  EXPECT_EQ(files["dotdot"], 403);
  EXPECT_EQ(files["dotdotPlain"], 403);
  EXPECT_EQ(files["outsideFetch"], 403);
  EXPECT_EQ(files["rangeStatus"], 206);
  EXPECT_EQ(files["rangeBody"], "0123");
  EXPECT_EQ(files["contentRange"], "bytes 4-7/14");
  EXPECT_EQ(files["type"], "model/gltf-binary");
  EXPECT_EQ(files["size"], 14);
  EXPECT_EQ(files["web"], "refused");
}

// The last steps of start-up fail with status 101 and their texts.
TEST(Startup, FailuresOfTheApplicationEndWithStatus101) {
  const fs::path data = fs::temp_directory_path() / ("brovask-startup-" + std::to_string(getpid()));
  const std::map<std::string, std::string> base = {{"XDG_DATA_HOME", (data / "data").string()},
                                                   {"XDG_CACHE_HOME", (data / "cache").string()}};

  auto no_display = brovask::test::run_child({SHELL_WINDOW_APP}, base);
  EXPECT_EQ(no_display.status, 101);
  EXPECT_EQ(no_display.err, "error while running brovask-desk: cannot open the display\n");

  Xvfb x;
  ASSERT_TRUE(x.running());
  auto env = base;
  env["DISPLAY"] = x.display();
  env["BROVASK_TEST_SETUP_FAILS"] = "cannot resolve the app data dir: no home";
  auto hook = brovask::test::run_child({SHELL_WINDOW_APP}, env);
  EXPECT_EQ(hook.status, 101);
  EXPECT_EQ(hook.err, "Failed to setup app: error encountered during setup hook: cannot resolve the app data dir: no home\n");
  fs::remove_all(data);
}

}  // namespace
