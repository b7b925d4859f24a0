/*
 * Turns account administration requests into bus messages. Each command cleans and checks its own
 * arguments and builds a JSON object, which passes through publish to
 * require_permission_accounts_manage, where the session is looked up, the actor stamped in and
 * bus_publish called. A bad argument is therefore reported before the permission is looked at.
 * Nothing is kept here between calls.
 */
#include "auth/account_commands.h"

#include "auth/auth_commands.h"
#include "base/record_read.h"
#include "base/unicode.h"
#include "outbox/publish.h"

namespace brovask {
namespace {

// Compared with scalar_count, not with the byte size, so it is a different measure from the byte
// limits that auth_setup applies.
constexpr std::size_t kPasswordMinChars = 10;

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// The ranges are compared directly, so the locale has no say and a byte of non-ASCII text is
// refused whether char is signed or not.
bool is_local_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '_' ||
         c == '-' || c == '.';
}

Result<CommandReceipt> publish(AppState& state, Topic topic, nlohmann::json data) {
  return require_permission_accounts_manage(state, topic, std::move(data));
}

Result<CommandReceipt> publish_for_user(AppState& state, Topic topic, const std::string& userId) {
  const std::string user = trimmed(userId);
  if (user.empty()) return fail("userId is required");
  return publish(state, topic, {{"userId", user}});
}

}  // namespace

bool validate_email(std::string_view email) {
  const std::size_t at = email.find('@');
  if (at == email.npos || email.find('@', at + 1) != email.npos) return false;
  const std::string_view local = email.substr(0, at);
  const std::string_view domain = email.substr(at + 1);
  // The empty test must come first, because front() and back() need at least one character.
  if (local.empty() || local.front() == '.' || local.back() == '.' || local.find("..") != local.npos) return false;
  for (char c : local)
    if (!is_local_char(c)) return false;
  std::size_t labels = 0;
  // In "x.co." the last dot leaves start equal to the domain's size; substr allows that position
  // and gives an empty label, which is refused.
  for (std::size_t start = 0;;) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == domain.npos ? domain.npos : dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    ++labels;
    if (dot == domain.npos) break;
    start = dot + 1;
  }
  return labels >= 2;
}

Result<CommandReceipt> require_permission_accounts_manage(AppState& state, Topic topic, nlohmann::json data) {
  auto session = require_permission(state, "accounts", "manage");
  if (!session) return std::unexpected(session.error());
  // Only an object can take the actor: on an array or a string, operator[] with a key would throw.
  // Other data is published unstamped. In an object, an actorUserId already set by the caller is
  // overwritten.
  if (data.is_object()) {
    data["actorUserId"] = session->user.userId;
    if (topic == Topic::IamAccountCreate) data["actorEmail"] = session->user.email;
  }
  return bus_publish(state, topic, data);
}

Result<CommandReceipt> account_create(AppState& state, CreateAccountInput input) {
  const std::string email = trimmed(input.email);
  if (!validate_email(email)) return fail("email is not a valid email");
  if (scalar_count(input.password) < kPasswordMinChars) return fail("password must be at least 10 characters");
  nlohmann::json data = {
      {"email", email}, {"password", input.password}, {"name", trimmed(input.name)}, {"role", input.role}};
  // A PIN of blanks alone counts as none and is left out of the data, while " 1234 " is sent as
  // "1234".
  if (input.pin) {
    const std::string pin = trimmed(*input.pin);
    if (!pin.empty()) {
      if (!is_four_digit_pin(pin)) return fail("PIN must be exactly 4 digits");
      data["pin"] = pin;
    }
  }
  if (input.username) {
    const std::string username = trimmed(*input.username);
    if (!username.empty()) data["username"] = username;
  }
  return publish(state, Topic::IamAccountCreate, std::move(data));
}

Result<CommandReceipt> account_set_role(AppState& state, std::string userId, std::string role) {
  const std::string user = trimmed(userId);
  const std::string new_role = trimmed(role);
  if (user.empty() || new_role.empty()) return fail("userId and role are required");
  return publish(state, Topic::IamAccountRole, {{"userId", user}, {"role", new_role}});
}

// Only the user is required; an empty reason is still sent, as an empty string.
Result<CommandReceipt> account_ban(AppState& state, std::string userId, std::string reason) {
  const std::string user = trimmed(userId);
  if (user.empty()) return fail("userId is required");
  return publish(state, Topic::IamAccountBan, {{"userId", user}, {"reason", trimmed(reason)}});
}

Result<CommandReceipt> account_unban(AppState& state, std::string userId) {
  return publish_for_user(state, Topic::IamAccountUnban, userId);
}

Result<CommandReceipt> account_revoke_sessions(AppState& state, std::string userId) {
  return publish_for_user(state, Topic::IamAccountRevoke, userId);
}

Result<CommandReceipt> account_remove(AppState& state, std::string userId) {
  return publish_for_user(state, Topic::IamAccountRemove, userId);
}

}  // namespace brovask

namespace brovask {

Result<CreateAccountInput> read_record(const nlohmann::json& value, std::type_identity<CreateAccountInput>) {
  CreateAccountInput out;
  FieldReader r(value, "CreateAccountInput");
  r.required("email", out.email)
      .required("password", out.password)
      .required("name", out.name)
      .required("role", out.role)
      .optional("pin", out.pin)
      .optional("username", out.username);
  // The chain's own result is not looked at, so finish must come last: it alone tells whether the
  // reading succeeded.
  return r.finish(std::move(out));
}

}  // namespace brovask
