#pragma once
// A loopback stand-in for the firm's identity service (tests and the local
// stack only). Listens on 127.0.0.1 at a free port under "/api/auth".
//
// Stateful mode: users with PINs (a banned one is refused at sign-in), issued
// tokens, permission sets, tenants, a needs-set-up flag that drops after the
// first set-up and an active tenant that changes after a given number of
// tenant-list polls. Sign-in answers also set a cookie, which a client must
// not send back.
// A program of its own too (identity_standin_main.cpp) for the local stack.
// Scripted mode: a path answered with any status and raw body, after a delay
// before the headers, or with the headers and part of the body followed by a
// stall that lasts until release_stalls() or the stand-in stops.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace brovask::testing {

struct StandinUser {
  std::string username;
  std::string pin;
  std::string userId;
  std::string email;
  std::string name;
  std::string role = "operator";
  nlohmann::json permissions = nlohmann::json::object();  // resource -> [actions]
  // A banned account is refused at sign-in, even with its right PIN.
  bool banned = false;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;  // raw bytes
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
  std::chrono::milliseconds delay_before_headers{0};
  // Send the headers and the first half of the body, then stall.
  bool stall_in_body = false;
};

struct RecordedRequest {
  std::string method;
  std::string path;  // without the "/api/auth" base
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const;
};

class IdentityBus;

class IdentityStandin {
 public:
  // Port 0: a free port chosen by the system.
  explicit IdentityStandin(int port = 0);
  ~IdentityStandin();
  IdentityStandin(const IdentityStandin&) = delete;
  IdentityStandin& operator=(const IdentityStandin&) = delete;

  // "http://127.0.0.1:<port>/api/auth"
  std::string base_url() const;
  int port() const { return port_; }
  // Stops listening; later requests find the port closed.
  void stop();

  void add_user(StandinUser user);
  void set_needs_setup(bool needed);
  bool needs_setup() const;
  // Users made by set-up of the first administrator get these permissions.
  void set_admin_permissions(nlohmann::json permissions);
  // Role name -> permission set. With a table, an account made or given a
  // role on the bus gets that role's set (none for a role it does not name);
  // without one, the administrator's.
  void set_role_permissions(nlohmann::json table);
  // Called with the administrator that set-up made, under the stand-in's
  // lock: it must not call the stand-in back.
  void on_setup(std::function<void(const StandinUser&)> listener);
  // The list that my-tenants answers (an array of objects, sent as given).
  void set_tenants(nlohmann::json tenants);
  // The active tenant that my-tenants names; absent: the key is left out.
  void set_active_tenant(std::optional<std::string> id);
  // After `polls` more tenant-list answers naming the present active tenant,
  // the active tenant becomes `id`.
  void switch_active_tenant_after(std::string id, int polls);

  // Answers every request for `path` (such as "/iam/my-access") as scripted.
  void script(std::string path, ScriptedAnswer answer);
  void clear_script(const std::string& path);
  void release_stalls();

  std::vector<RecordedRequest> requests() const;
  std::size_t count(const std::string& path) const;
  // Tokens issued by sign-in and not yet signed out.
  std::size_t live_tokens() const;

  // A loopback address at which nothing listens.
  static std::string closed_base_url();

 private:
  // The bus side answers the iam commands from this state.
  friend class IdentityBus;
  struct Reply {
    int status;
    std::string body;
  };
  void install_routes();
  Reply answer(const RecordedRequest& request);
  std::optional<StandinUser> user_of(const RecordedRequest& request) const;
  // The permission set of an account of `role` (lock held).
  nlohmann::json permissions_of_role(const std::string& role) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stalls_released_ = false;
  bool stopping_ = false;
  std::vector<StandinUser> users_;
  std::map<std::string, std::string> tokens_;  // token -> username
  std::uint64_t next_token_ = 1;
  bool needs_setup_ = false;
  nlohmann::json admin_permissions_ = nlohmann::json::object();
  std::optional<nlohmann::json> role_permissions_;
  std::function<void(const StandinUser&)> setup_listener_;
  nlohmann::json tenants_ = nlohmann::json::array();
  std::optional<std::string> active_tenant_;
  std::optional<std::string> next_active_;
  int polls_before_switch_ = 0;
  std::map<std::string, ScriptedAnswer> scripts_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace brovask::testing
