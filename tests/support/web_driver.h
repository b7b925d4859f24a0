#pragma once
// Our own window driven end to end: a WebKitWebDriver of the test's own on a
// free loopback port, one session whose browser is the given program started
// with "--automation", and the W3C WebDriver calls the tests use.
//
//   brovask::test::WebDriver driver({.binary = exe, .env = {{"DISPLAY", x.display()}}});
//   driver.navigate("app://localhost/index.html");
//   auto answer = driver.run("done(await window.__BROVASK_BRIDGE__.invoke('app_info'));");
//
// - The driver gets the test's environment with `env` on top; the program
//   inherits it from the driver.
// - The driver's and the program's output go to `log_file` (a file in the
//   temporary folder when empty), readable through log().
// - Failing to start the driver or the session throws std::runtime_error
//   with the driver's answer and the tail of the log.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

namespace brovask::test {

struct WebDriverOptions {
  std::string binary;
  std::vector<std::string> args = {"--automation"};
  std::map<std::string, std::string> env;
  std::filesystem::path log_file;
  // The session's "unhandledPromptBehavior"; "ignore" leaves an alert or a
  // prompt open for alert_text() and the answers below.
  std::string prompts = "ignore";
  // "host:port" of the inspector server of a program that runs already (the
  // WEBKIT_INSPECTOR_SERVER that an earlier driver started it with): the
  // session attaches to that program instead of starting `binary`.
  std::string target;
};

class WebDriver {
 public:
  explicit WebDriver(WebDriverOptions options);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // A call of the session ("/url", "/execute/sync", …): the answer's
  // `value`, or {"error": code, "message": text} when the driver refused it.
  nlohmann::json post(const std::string& path, const nlohmann::json& body);
  nlohmann::json get(const std::string& path);

  void navigate(const std::string& url);
  std::string current_url();

  // Runs `body` as an async function in the page; it answers by calling
  // done(value). A throw answers {"thrown": message}.
  nlohmann::json run(const std::string& body);
  // Evaluates one expression in the page and answers its value.
  nlohmann::json eval(const std::string& expression);
  // Polls `expression` until it is truthy; false when `seconds` pass first.
  bool wait_until(const std::string& expression, int seconds = 60);

  // The text of the open alert, confirm or prompt; none when none is open.
  std::optional<std::string> alert_text();
  // Types `text` into an open prompt; false when none is open.
  bool answer_prompt(const std::string& text);
  bool accept_alert();
  bool dismiss_alert();

  // What the driver and the program wrote so far.
  std::string log() const;
  const std::filesystem::path& log_file() const { return log_file_; }

 private:
  // Starts the driver on port_ with its output into the log file.
  void spawn(const std::vector<std::string>& env_texts, const std::string& target);
  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json* body);

  std::filesystem::path log_file_;
  bool own_log_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

// A free TCP port on 127.0.0.1 (free when asked; the caller binds it next).
int free_loopback_port();

}  // namespace brovask::test
