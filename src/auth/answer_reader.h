#pragma once
// Strict decoding of the identity service's answers with the shared JSON
// reader: white space around the value is allowed, nothing after it; a
// listed member given twice, of another type (null is a type of its own,
// accepted only where a member admits it) or missing when required makes the
// answer unusable. Members that are not listed are ignored. Errors carry the
// reader's message.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/identity_client.h"
#include "base/error.h"
#include "state/auth_session.h"

namespace brovask {

struct SignInAnswer {
  std::optional<std::string> token;  // absent or null: none
  nlohmann::json user;               // any value; null when absent
};

struct MyAccessAnswer {
  std::string userId;
  std::string email;
  std::string username;  // empty when absent
  std::string name;
  std::string role;
  PermissionSet permissions;
};

Result<SignInAnswer> decode_sign_in(std::string_view body);
Result<MyAccessAnswer> decode_my_access(std::string_view body);
Result<bool> decode_needs_setup(std::string_view body);
Result<MyTenants> decode_my_tenants(std::string_view body);

}  // namespace brovask
