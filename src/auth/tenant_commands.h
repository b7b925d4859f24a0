#pragma once
// Tenant administration: create, delete, assign a user, unassign a user.
// Each command checks its arguments first, then the (tenants, manage)
// permission, stamps the acting user into the data and publishes it; the
// answer is the command receipt.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "envelope/topic.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {


// The `input` argument of tenant_create.
struct CreateTenantInput {
  std::string name;
  std::string type;  // "magazine", "warehouse" or "production"
  std::optional<std::uint32_t> qty;  // 1 to 100; absent means one
};
// Reads the `input` record of tenant_create.
Result<CreateTenantInput> read_record(const nlohmann::json& value, std::type_identity<CreateTenantInput>);

Result<CommandReceipt> tenant_create(AppState& state, CreateTenantInput input);
Result<CommandReceipt> tenant_delete(AppState& state, std::string tenantId);
Result<CommandReceipt> tenant_assign(AppState& state, std::string tenantId, std::string userId, std::string role);
Result<CommandReceipt> tenant_unassign(AppState& state, std::string tenantId, std::string userId);

// (tenants, manage), then `actorUserId` and `actorEmail` set in `data`, then
// bus_publish.
Result<CommandReceipt> require_permission_tenants_manage(AppState& state, Topic topic, nlohmann::json data);

}  // namespace brovask
