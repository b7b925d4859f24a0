#pragma once
// Readers of the record arguments whose types their subsystems declare
// without a reader of their own; the shared record rules of args.h.
#include <type_traits>

#include <nlohmann/json.hpp>

#include "auth/account_commands.h"
#include "auth/tenant_commands.h"
#include "base/error.h"

namespace brovask {

Result<CreateTenantInput> read_record(const nlohmann::json& value, std::type_identity<CreateTenantInput>);
Result<CreateAccountInput> read_record(const nlohmann::json& value, std::type_identity<CreateAccountInput>);

}  // namespace brovask
