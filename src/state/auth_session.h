#pragma once
// The signed-in operator's session: what sign-in builds, what the session
// lock in AppState::auth_session holds, and what permission checks read.
// It lives in memory only; every start of the program begins signed out.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace brovask {

class HttpClient;

// Resource name -> allowed action names, each list in the service's order.
// Names compare exactly (byte for byte, case-sensitive).
using PermissionSet = std::unordered_map<std::string, std::vector<std::string>>;

struct SessionUser {
  std::string userId;
  std::string email;
  std::string username;
  std::string name;
  std::string role;
};

struct AuthSession {
  std::string token;  // the bearer token as the service gave it; never logged or shown
  SessionUser user;
  PermissionSet permissions;
  // The client of the sign-in; every later request made for this operator
  // (tenant list, sign-out) goes through it. Safe to share between threads.
  std::shared_ptr<HttpClient> client;

  // True when `permissions` lists `action` under `resource`.
  bool allows(std::string_view resource, std::string_view action) const;
};

// The AuthState answer of `auth_state` and `auth_sign_in`:
// {"signedIn":false} when `session` is null, otherwise signedIn, userId,
// email, username, name, role, permissions in that order. Neither the token
// nor the client ever appear in it.
JsonText auth_state_json(const AuthSession* session);

}  // namespace brovask
