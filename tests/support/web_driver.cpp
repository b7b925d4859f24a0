/*
 * Starts a WebKitWebDriver process, opens one session over HTTP and turns page actions into
 * WebDriver requests. The constructor picks a port, spawns the driver, waits until it listens and
 * only then creates the session, whose id prefixes the path of each later request. Requests go
 * through call(), which reduces an answer to its value or to an error object, and the public
 * methods read success from the shape of that JSON. The log file is shared by all start attempts
 * and is quoted when the start fails.
 */
#include "support/web_driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

extern char** environ;

namespace brovask::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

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

// With WNOHANG, waitpid() returns 0 while the child runs. Once it has ended, the first call
// returns its pid and reaps it, and later calls return -1, so both read as not alive.
bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// The test's environment with `extra` on top.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    // Inherited entries that `extra` redefines are left out, so each such name appears once. With
    // DISPLAY=:0 inherited and DISPLAY=:7 in `extra`, the result holds only DISPLAY=:7.
    if (eq != std::string_view::npos && extra.contains(std::string(entry.substr(0, eq)))) continue;
    out.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname(). The
// socket is closed before the return, so the port is not reserved.
int free_loopback_port() {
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

// argv and envp only borrow the characters of the strings here and in env_texts, which therefore
// have to outlive the posix_spawnp() call.
void WebDriver::spawn(const std::vector<std::string>& env_texts, const std::string& target) {
  const std::string port_arg = "--port=" + std::to_string(port_);
  const std::string target_arg = "--target=" + target;
  std::vector<char*> argv = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port_arg.c_str())};
  if (!target.empty()) argv.push_back(const_cast<char*>(target_arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env_texts) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of earlier attempts, so the error thrown after the fifth one shows
  // them all. Standard error is then pointed at the same file.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = posix_spawnp(&pid_, "WebKitWebDriver", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start WebKitWebDriver");
  }
}

WebDriver::WebDriver(WebDriverOptions options) : log_file_(std::move(options.log_file)) {
  if (log_file_.empty()) {
    std::string pattern = (fs::temp_directory_path() / "brovask-webdriver-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot make the driver's log file");
    close(fd);
    log_file_ = pattern;
    own_log_ = true;
  }
  // The port is free when picked but another test may take it before the
  // driver binds it; a driver that ends before it listens tries a new port.
  const std::vector<std::string> env_texts = environment_with(options.env);
  for (int attempt = 1;; ++attempt) {
    port_ = free_loopback_port();
    spawn(env_texts, options.target);
    while (!accepts(port_) && alive(pid_)) std::this_thread::sleep_for(20ms);
    if (alive(pid_)) break;
    // alive() has already reaped this process, so its pid must not be signalled or waited for
    // again.
    pid_ = -1;
    if (attempt == 5) throw std::runtime_error("WebKitWebDriver ended before it listened: " + log());
  }

  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  // 120 seconds, the same span as the script and pageLoad limits below, which are given in
  // milliseconds.
  client_->set_read_timeout(std::chrono::seconds(120));
  json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"unhandledPromptBehavior", options.prompts},
                   {"timeouts", {{"script", 120000}, {"pageLoad", 120000}}},
                   {"webkitgtk:browserOptions", {{"binary", options.binary}, {"args", options.args}}}}}}}};
  auto session = call("POST", "/session", &caps);
  if (!session.contains("sessionId")) throw std::runtime_error("no WebDriver session: " + session.dump() + "\n" + log());
  session_ = session["sessionId"];
}

WebDriver::~WebDriver() {
  if (client_ && !session_.empty()) client_->Delete("/session/" + session_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (own_log_) {
    std::error_code ec;
    fs::remove(log_file_, ec);
  }
}

// Each outcome comes back as JSON: the answer's `value`, or an object with `error` and `message`
// when there is no answer, no valid JSON or no `value`. Anything but GET is sent as a POST and
// dereferences body, which may be null only for GET.
json WebDriver::call(const std::string& method, const std::string& path, const json* body) {
  auto res = method == "GET" ? client_->Get(path) : client_->Post(path, body->dump(), "application/json");
  if (!res) return json{{"error", "no answer from the driver"}, {"message", path}};
  auto answer = json::parse(res->body, nullptr, false);
  if (answer.is_discarded() || !answer.contains("value")) return json{{"error", "unreadable answer"}, {"message", res->body}};
  return answer["value"];
}

json WebDriver::post(const std::string& path, const json& body) { return call("POST", "/session/" + session_ + path, &body); }

json WebDriver::get(const std::string& path) { return call("GET", "/session/" + session_ + path, nullptr); }

void WebDriver::navigate(const std::string& url) {
  auto answer = post("/url", {{"url", url}});
  // A successful command answers with a null value, so anything else is an error object. The alert
  // methods below test for null in the same way.
  if (!answer.is_null()) throw std::runtime_error("cannot open " + url + ": " + answer.dump());
}

std::string WebDriver::current_url() {
  auto answer = get("/url");
  return answer.is_string() ? answer.get<std::string>() : std::string();
}

json WebDriver::run(const std::string& body) {
  // The driver passes its callback as the last argument of an async script. The line break before
  // the closing brace keeps a trailing // comment in `body` from swallowing it.
  const std::string script = "const done = arguments[arguments.length - 1];\n(async () => {" + body +
                             "\n})().catch((e) => done({thrown: String(e && e.message || e)}));";
  return post("/execute/async", {{"script", script}, {"args", json::array()}});
}

json WebDriver::eval(const std::string& expression) {
  return post("/execute/sync", {{"script", "return (" + expression + ");"}, {"args", json::array()}});
}

bool WebDriver::wait_until(const std::string& expression, int seconds) {
  // The probe turns a throw into false, so `expression` may use objects that the page has not
  // created yet. An error object from the driver also differs from true and leads to another try.
  const std::string probe = "(() => { try { return !!(" + expression + "); } catch (e) { return false; } })()";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (eval(probe) != json(true)) {
    // Checked after an evaluation, so the expression is tried at least once even when `seconds` is
    // 0. A driver that has ended stops the wait early.
    if (std::chrono::steady_clock::now() > until || !alive(pid_)) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::optional<std::string> WebDriver::alert_text() {
  auto answer = get("/alert/text");
  if (answer.is_string()) return answer.get<std::string>();
  return std::nullopt;
}

bool WebDriver::answer_prompt(const std::string& text) { return post("/alert/text", {{"text", text}}).is_null(); }

bool WebDriver::accept_alert() { return post("/alert/accept", json::object()).is_null(); }

bool WebDriver::dismiss_alert() { return post("/alert/dismiss", json::object()).is_null(); }

std::string WebDriver::log() const {
  std::ifstream in(log_file_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace brovask::test
