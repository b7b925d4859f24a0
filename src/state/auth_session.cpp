/*
 * Answers permission checks from the session's own lists and writes the session as JSON. Both
 * functions only read it.
 */
#include "state/auth_session.h"

#include <algorithm>

namespace brovask {

bool AuthSession::allows(std::string_view resource, std::string_view action) const {
  auto it = permissions.find(std::string(resource));
  // An unlisted resource denies everything; with "orders" listing only "read", asking for "write"
  // on it gives false too.
  if (it == permissions.end()) return false;
  return std::ranges::find(it->second, action) != it->second.end();
}

JsonText auth_state_json(const AuthSession* session) {
  JsonWriter w;
  w.begin_object();
  w.key("signedIn");
  w.boolean(session != nullptr);
  if (session != nullptr) {
    const SessionUser& user = session->user;
    // The pairs refer to the user's fields without copying them, and their order here is the key
    // order in the output.
    for (const auto& [name, value] : {std::pair<std::string_view, const std::string&>{"userId", user.userId},
                                      {"email", user.email},
                                      {"username", user.username},
                                      {"name", user.name},
                                      {"role", user.role}}) {
      w.key(name);
      w.string(value);
    }
    w.key("permissions");
    w.begin_object();
    // The map is unordered, so resources may come in any order; the actions keep their list order.
    for (const auto& [resource, actions] : session->permissions) {
      w.key(resource);
      w.begin_array();
      for (const std::string& action : actions) w.string(action);
      w.end_array();
    }
    w.end_object();
  }
  w.end_object();
  return JsonText{w.take()};
}

}  // namespace brovask
