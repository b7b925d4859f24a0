/*
 * Answers permission checks from the session's map of resources to actions, and renders a session
 * as JSON without its token or client.
 */
#include "auth/session.h"

#include <algorithm>

namespace brovask {

bool AuthSession::allows(std::string_view resource, std::string_view action) const {
  auto it = permissions.find(std::string(resource));
  if (it == permissions.end()) return false;
  return std::ranges::find(it->second, action) != it->second.end();
}

nlohmann::json auth_state_json(const AuthSession* session) {
  nlohmann::json out = nlohmann::json::object();
  out["signedIn"] = session != nullptr;
  // Signed out, the object is just {"signedIn": false}; readers must check that key before
  // expecting a user or permissions.
  if (session == nullptr) return out;
  out["userId"] = session->user.userId;
  out["email"] = session->user.email;
  out["username"] = session->user.username;
  out["name"] = session->user.name;
  out["role"] = session->user.role;
  nlohmann::json permissions = nlohmann::json::object();
  for (const auto& [resource, actions] : session->permissions) permissions[resource] = actions;
  out["permissions"] = std::move(permissions);
  return out;
}

}  // namespace brovask
