/*
 * Answers HTTP requests on a loopback port as an identity service would, from state that a test
 * sets. The listening server hands each GET or POST to one handler, which records it, then plays
 * the script for its path or, without one, lets answer() work out the reply from users, tokens and
 * tenants. mutex_ guards this state against the test's own calls; the long waits on released_ give
 * it up, so that other requests go on. stop() wakes these waits before it joins the thread.
 */
#include "support/identity_standin.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace brovask::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kBase = "/api/auth";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

json user_json(const StandinUser& user) {
  return {{"userId", user.userId}, {"email", user.email}, {"username", user.username},
          {"name", user.name}, {"role", user.role}};
}

bool email_local_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '\'' ||
         c == '+' || c == '-';
}

// Set-up asks for no e-mail address; the facts about an account need one.
// The user name makes it when it can stand before the "@" as it is (pieces
// of letters, digits and _'+- joined by single dots), else the user id.
std::string local_email(const std::string& username, const std::string& user_id) {
  // "ann.lee" stays as it is, while "ann..lee" or "ann lee" falls back to the user id, such as
  // admin-1.
  bool usable = !username.empty() && username.front() != '.' && username.back() != '.' &&
                username.find("..") == std::string::npos;
  for (char c : username) usable = usable && (c == '.' || email_local_char(c));
  return (usable ? username : user_id) + "@brovask.local";
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

IdentityStandin::IdentityStandin(int port) : server_(std::make_unique<httplib::Server>()) {
  install_routes();
  // One request per connection, so that stopping never waits on an idle
  // keep-alive connection.
  server_->set_keep_alive_max_count(1);
  // Binding here, before the thread starts, makes the port known to base_url() and lets a failure
  // throw to the caller.
  if (port > 0) port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  else port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("identity stand-in: cannot bind a loopback port");
  // The constructor returns only once the server runs, so the first request of a test finds it
  // listening.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

IdentityStandin::~IdentityStandin() { stop(); }

std::string IdentityStandin::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(kBase);
}

void IdentityStandin::stop() {
  {
    // The flag is set under the lock so that a handler about to wait cannot miss it, and the
    // wake-up comes before the join, which would otherwise hang on a stalled answer. A second call
    // finds no joinable thread and leaves the server alone.
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string IdentityStandin::closed_base_url() {
  // Take a free port from the system and close it again at once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + std::string(kBase);
}

void IdentityStandin::add_user(StandinUser user) {
  std::lock_guard guard(mutex_);
  users_.push_back(std::move(user));
}
void IdentityStandin::set_needs_setup(bool needed) {
  std::lock_guard guard(mutex_);
  needs_setup_ = needed;
}
bool IdentityStandin::needs_setup() const {
  std::lock_guard guard(mutex_);
  return needs_setup_;
}
void IdentityStandin::set_admin_permissions(json permissions) {
  std::lock_guard guard(mutex_);
  admin_permissions_ = std::move(permissions);
}
void IdentityStandin::set_role_permissions(json table) {
  std::lock_guard guard(mutex_);
  role_permissions_ = std::move(table);
}
void IdentityStandin::on_setup(std::function<void(const StandinUser&)> listener) {
  std::lock_guard guard(mutex_);
  setup_listener_ = std::move(listener);
}
// Takes no lock, as its callers hold it already. With a table that names only "operator", the role
// "viewer" gets an empty set, and so does a role whose entry is not an object.
json IdentityStandin::permissions_of_role(const std::string& role) const {
  if (!role_permissions_) return admin_permissions_;
  auto it = role_permissions_->find(role);
  return it != role_permissions_->end() && it->is_object() ? *it : json::object();
}
void IdentityStandin::set_tenants(json tenants) {
  std::lock_guard guard(mutex_);
  tenants_ = std::move(tenants);
}
void IdentityStandin::set_active_tenant(std::optional<std::string> id) {
  std::lock_guard guard(mutex_);
  active_tenant_ = std::move(id);
  // A switch still pending would later replace the tenant set here.
  next_active_.reset();
}
void IdentityStandin::switch_active_tenant_after(std::string id, int polls) {
  std::lock_guard guard(mutex_);
  next_active_ = std::move(id);
  polls_before_switch_ = polls;
}
void IdentityStandin::script(std::string path, ScriptedAnswer answer) {
  std::lock_guard guard(mutex_);
  scripts_[std::move(path)] = std::move(answer);
}
void IdentityStandin::clear_script(const std::string& path) {
  std::lock_guard guard(mutex_);
  scripts_.erase(path);
}
void IdentityStandin::release_stalls() {
  {
    std::lock_guard guard(mutex_);
    // Nothing sets this back, so later delays and stalls end at once too.
    stalls_released_ = true;
  }
  released_.notify_all();
}
std::vector<RecordedRequest> IdentityStandin::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}
std::size_t IdentityStandin::count(const std::string& path) const {
  std::lock_guard guard(mutex_);
  std::size_t n = 0;
  for (const auto& request : requests_) n += request.path == path;
  return n;
}
std::size_t IdentityStandin::live_tokens() const {
  std::lock_guard guard(mutex_);
  return tokens_.size();
}

void IdentityStandin::install_routes() {
  // Every method and path comes to one handler (which sees the body).
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request;
    request.method = req.method;
    // "/api/auth/iam/my-access" is kept as "/iam/my-access", the form that scripts and count()
    // use; a path outside the base stays whole.
    request.path = req.path.starts_with(kBase) ? req.path.substr(kBase.size()) : req.path;
    for (const auto& [name, value] : req.headers) request.headers.emplace(lower(name), value);
    request.body = req.body;

    std::optional<ScriptedAnswer> scripted;
    {
      // Recording and the script lookup share one lock, and the script is copied, so that a test
      // may change it while this answer is still being delayed.
      std::lock_guard guard(mutex_);
      requests_.push_back(request);
      if (auto it = scripts_.find(request.path); it != scripts_.end()) scripted = it->second;
    }
    if (!scripted) {
      if (!req.path.starts_with(kBase)) {
        res.status = 404;
        res.set_content(R"({"message":"no such endpoint"})", "application/json");
      } else {
        Reply reply = answer(request);
        res.status = reply.status;
        if (!reply.body.empty()) res.set_content(reply.body, "application/json");
        // Refused sign-ins carry the cookie too, since only the path is looked at.
        if (request.path == "/iam/sign-in-pin") res.set_header("Set-Cookie", "standin-session=1; Path=/");
      }
      return;
    }

    if (scripted->delay_before_headers.count() > 0) {
      std::unique_lock guard(mutex_);
      // The wait gives up the mutex, so other requests are answered meanwhile; it ends early on
      // stop() or release_stalls().
      released_.wait_for(guard, scripted->delay_before_headers, [&] { return stopping_ || stalls_released_; });
    }
    res.status = scripted->status;
    for (const auto& [name, value] : scripted->headers) res.set_header(name, value);
    if (!scripted->stall_in_body) {
      if (!scripted->body.empty() || !scripted->content_type.empty())
        res.set_content(scripted->body, scripted->content_type);
      return;
    }
    const std::string body = scripted->body.empty() ? std::string(R"({"padding":"........"})") : scripted->body;
    res.set_content_provider(body.size(), scripted->content_type,
                             [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                               // The announced length is that of the whole body. The first call
                               // sends half, say 50 of 100 bytes; the next, with offset 50, waits
                               // and then returns false, which breaks the answer off.
                               if (offset == 0) {
                                 sink.write(body.data(), body.size() / 2);
                                 return true;
                               }
                               std::unique_lock guard(mutex_);
                               released_.wait(guard, [&] { return stopping_ || stalls_released_; });
                               return false;  // never send the rest
                             });
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
}

// Goes from token to user name to user and takes no lock, because answer() holds it. A token whose
// user has been removed finds nobody.
std::optional<StandinUser> IdentityStandin::user_of(const RecordedRequest& request) const {
  const std::string authorization = request.header("authorization");
  if (!authorization.starts_with("Bearer ")) return std::nullopt;
  auto token = tokens_.find(authorization.substr(7));
  if (token == tokens_.end()) return std::nullopt;
  for (const auto& user : users_)
    if (user.username == token->second) return user;
  return std::nullopt;
}

// Holds the mutex for the whole answer, so each request sees and changes the state in one piece;
// what it calls must not lock it again.
IdentityStandin::Reply IdentityStandin::answer(const RecordedRequest& request) {
  std::lock_guard guard(mutex_);
  const json unauthorized = {{"code", "unauthorized"}};
  // With exceptions off, text that is no JSON gives a discarded value, which the is_object() tests
  // turn into a 400.
  auto body_json = [&]() { return json::parse(request.body, nullptr, false); };

  if (request.method == "POST" && request.path == "/iam/sign-in-pin") {
    json body = body_json();
    if (!body.is_object() || !body.contains("username") || !body.contains("pin"))
      return {400, json{{"message", "username and pin expected"}}.dump()};
    for (const auto& user : users_) {
      // The values are compared as JSON, so a PIN sent as the number 1234 does not match the text
      // "1234". The ban is looked at after the match: a wrong PIN on a banned account gets 401,
      // not 403.
      if (user.username == body["username"] && user.pin == body["pin"]) {
        if (user.banned) return {403, json{{"code", "banned"}, {"message", "this account is banned"}}.dump()};
        std::string token = "standin-token-" + std::to_string(next_token_++);
        tokens_[token] = user.username;
        return {200, json{{"token", token}, {"user", user_json(user)}}.dump()};
      }
    }
    return {401, json{{"message", "invalid username or PIN"}}.dump()};
  }
  if (request.method == "POST" && request.path == "/iam/my-access") {
    auto user = user_of(request);
    if (!user) return {401, unauthorized.dump()};
    json access = user_json(*user);
    // Read afresh at each call, so a changed set shows without a new sign-in.
    access["permissions"] = user->permissions;
    return {200, access.dump()};
  }
  if (request.method == "GET" && request.path == "/iam/needs-setup") {
    return {200, json{{"needed", needs_setup_}}.dump()};
  }
  if (request.method == "POST" && request.path == "/iam/setup-super-admin") {
    if (!needs_setup_) return {409, json{{"message", "the first administrator is already set up"}}.dump()};
    json body = body_json();
    if (!body.is_object()) return {400, json{{"message", "a JSON object expected"}}.dump()};
    StandinUser admin;
    admin.username = body.value("username", "");
    admin.pin = body.value("pin", "");
    admin.name = body.value("name", "");
    // Numbered by the accounts present: with two already there, the new one is admin-3.
    admin.userId = "admin-" + std::to_string(users_.size() + 1);
    admin.email = local_email(admin.username, admin.userId);
    admin.role = "superAdmin";
    admin.permissions = admin_permissions_;
    users_.push_back(admin);
    needs_setup_ = false;
    if (setup_listener_) setup_listener_(admin);
    return {204, ""};
  }
  if (request.method == "POST" && request.path == "/sign-out") {
    const std::string authorization = request.header("authorization");
    if (authorization.starts_with("Bearer ")) tokens_.erase(authorization.substr(7));
    return {200, "{}"};
  }
  if (request.method == "GET" && request.path == "/iam/my-tenants") {
    if (!user_of(request)) return {401, unauthorized.dump()};
    json out = json::object();
    if (active_tenant_) out["activeTenantId"] = *active_tenant_;
    out["tenants"] = tenants_;
    // With polls at 2, two answers take the counter from 2 to 0 and name the old tenant; the third
    // finds 0 and names the new one.
    if (next_active_ && polls_before_switch_-- <= 0) {
      active_tenant_ = std::move(next_active_);
      // An optional that was moved from still holds a value, so without this the switch would run
      // again at the next poll.
      next_active_.reset();
      if (active_tenant_) out["activeTenantId"] = *active_tenant_;
    }
    return {200, out.dump()};
  }
  return {404, json{{"message", "no such endpoint"}}.dump()};
}

}  // namespace brovask::testing
