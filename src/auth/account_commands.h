#pragma once
// Account administration: create, set role, ban, unban, revoke sessions,
// remove. Each command checks its arguments first, then the (accounts,
// manage) permission, stamps the acting user into the data and publishes it;
// the answer is the command receipt. Passwords and PINs are never logged.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "envelope/topic.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {


// The `input` argument of account_create.
struct CreateAccountInput {
  std::string email;
  std::string password;
  std::string name;
  std::string role;
  std::optional<std::string> pin;
  std::optional<std::string> username;
};
// Reads the `input` record of account_create.
Result<CreateAccountInput> read_record(const nlohmann::json& value, std::type_identity<CreateAccountInput>);

Result<CommandReceipt> account_create(AppState& state, CreateAccountInput input);
Result<CommandReceipt> account_set_role(AppState& state, std::string userId, std::string role);
Result<CommandReceipt> account_ban(AppState& state, std::string userId, std::string reason);
Result<CommandReceipt> account_unban(AppState& state, std::string userId);
Result<CommandReceipt> account_revoke_sessions(AppState& state, std::string userId);
Result<CommandReceipt> account_remove(AppState& state, std::string userId);

// (accounts, manage), then `actorUserId` set in `data` (and `actorEmail` for
// account creation, the only one of these topics whose schema admits it),
// then bus_publish.
Result<CommandReceipt> require_permission_accounts_manage(AppState& state, Topic topic, nlohmann::json data);

// The console's e-mail syntax check (callers pass trimmed text): one "@"; a
// local part of ASCII letters, digits, "+", "_", "-" and "." that neither
// begins nor ends with "." nor holds ".."; a domain of at least two
// non-empty labels, none beginning or ending with "-".
bool validate_email(std::string_view email);

}  // namespace brovask
