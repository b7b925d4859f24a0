#pragma once
// The identity service's client: sign-in with the permission set, the
// first-administrator set-up, sign-out and the tenant list. It keeps no
// state; every call answers its result or one error text, which commands
// pass on unchanged. Calls block the calling task for at most the client's
// time limit per request and write no log events.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/http_client.h"
#include "base/error.h"
#include "state/auth_session.h"

namespace brovask {

// The origin sent with every request.
inline constexpr std::string_view kIdentityOrigin = "http://localhost:3000";

// For a base URL that reaches the identity service over plain HTTP on
// another machine (its host not 127.0.0.0/8, "localhost" or [::1]): the URL
// without any user-info part, to be named in a warning. None otherwise.
std::optional<std::string> identity_address_in_clear(std::string_view base);

// The base URL with every trailing "/" removed, followed by `path`.
std::string identity_url(std::string_view base, std::string_view path);

// The error text of a refused answer: the body's string "message", else its
// string "code", else its first 200 characters; "authentication failed
// (<status> <reason>)" when that is empty.
std::string iam_error_body(long status, std::string_view body);

// "404 Not Found"; a code without a standard phrase gives "<unknown status code>".
std::string http_status_text(long status);

// Signs in with `username` and `pin` (already trimmed) and loads the
// permission set on the same new client, which the session keeps.
Result<AuthSession> iam_sign_in(std::string_view base, std::string_view username, std::string_view pin,
                                std::chrono::milliseconds time_limit = kRequestTimeLimit);

// Whether the first administrator must still be set up.
Result<bool> iam_needs_setup(std::string_view base, std::chrono::milliseconds time_limit = kRequestTimeLimit);

Result<void> iam_setup_super_admin(std::string_view base, std::string_view username, std::string_view name,
                                   std::string_view password, std::string_view pin,
                                   std::chrono::milliseconds time_limit = kRequestTimeLimit);

// Tells the service the session ends; every failure is dropped.
void iam_sign_out(std::string_view base, const AuthSession& session);

struct TenantListItem {
  std::string id;
  std::string name;
  std::string type;
  std::string status;
  std::string role;
  bool switchable = false;
};

// The answer of the tenant list.
struct MyTenants {
  std::string activeTenantId;
  std::vector<TenantListItem> tenants;
};

// The operator's tenants and active tenant, on the session's client.
Result<MyTenants> iam_fetch_my_tenants(std::string_view base, const AuthSession& session);

}  // namespace brovask
