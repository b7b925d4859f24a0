/*
 * Turns tenant administration requests into bus messages. Each command trims and checks its
 * arguments, builds a JSON object and hands it to one common path, which checks the permission,
 * adds the acting user and publishes. Arguments are checked first, so a bad one is reported even
 * to an operator who lacks the permission.
 */
#include "auth/tenant_commands.h"

#include <array>
#include <string_view>

#include "base/record_read.h"
#include "base/unicode.h"
#include "outbox/publish.h"

namespace brovask {
namespace {

constexpr std::array<std::string_view, 3> kTenantTypes = {"magazine", "warehouse", "production"};
constexpr std::size_t kTenantNameMinChars = 2;
constexpr std::uint32_t kQtyMax = 100;

std::string trimmed(const std::string& text) { return std::string(trim_white_space(text)); }

Result<CommandReceipt> publish(AppState& state, Topic topic, nlohmann::json data) {
  return require_permission_tenants_manage(state, topic, std::move(data));
}

}  // namespace

Result<CommandReceipt> require_permission_tenants_manage(AppState& state, Topic topic, nlohmann::json data) {
  auto session = require_permission(state, "tenants", "manage");
  if (!session) return std::unexpected(session.error());
  // Only an object can take the actor keys; other data is published without them. Actor values
  // already present are overwritten by those of the session.
  if (data.is_object()) {
    data["actorUserId"] = session->user.userId;
    data["actorEmail"] = session->user.email;
  }
  return bus_publish(state, topic, data);
}

Result<CommandReceipt> tenant_create(AppState& state, CreateTenantInput input) {
  const std::string name = trimmed(input.name);
  // Counted after trimming, so " a " has length 1 and is refused.
  if (scalar_count(name) < kTenantNameMinChars) return fail("tenant name must be at least 2 characters");
  // The type is compared exactly as given, without trimming: "magazine " is refused.
  if (std::ranges::find(kTenantTypes, input.type) == kTenantTypes.end())
    return fail("type must be magazine, warehouse or production");
  if (input.qty && (*input.qty < 1 || *input.qty > kQtyMax)) return fail("qty must be 1-100");
  nlohmann::json data = {{"name", name}, {"type", input.type}};
  // A quantity of 1 is left out, which makes it the same message as no quantity: 1 sends no qty, 2
  // sends qty 2, and 0 or 101 has already failed above.
  if (input.qty && *input.qty >= 2) data["qty"] = *input.qty;
  return publish(state, Topic::IamTenantCreate, std::move(data));
}

Result<CommandReceipt> tenant_delete(AppState& state, std::string tenantId) {
  const std::string tenant = trimmed(tenantId);
  if (tenant.empty()) return fail("tenantId is required");
  return publish(state, Topic::IamTenantDelete, {{"tenantId", tenant}});
}

Result<CommandReceipt> tenant_assign(AppState& state, std::string tenantId, std::string userId, std::string role) {
  const std::string tenant = trimmed(tenantId);
  const std::string user = trimmed(userId);
  const std::string tenant_role = trimmed(role);
  // Arguments of nothing but white space are empty after trimming and count as missing.
  if (tenant.empty() || user.empty() || tenant_role.empty()) return fail("tenantId, userId and role are required");
  return publish(state, Topic::IamTenantAssign, {{"tenantId", tenant}, {"userId", user}, {"role", tenant_role}});
}

Result<CommandReceipt> tenant_unassign(AppState& state, std::string tenantId, std::string userId) {
  const std::string tenant = trimmed(tenantId);
  const std::string user = trimmed(userId);
  if (tenant.empty() || user.empty()) return fail("tenantId and userId are required");
  return publish(state, Topic::IamTenantUnassign, {{"tenantId", tenant}, {"userId", user}});
}

}  // namespace brovask

namespace brovask {

Result<CreateTenantInput> read_record(const nlohmann::json& value, std::type_identity<CreateTenantInput>) {
  CreateTenantInput out;
  FieldReader r(value, "CreateTenantInput");
  // Reads the fields only; the allowed types and the quantity range are checked in tenant_create.
  r.required("type", out.type).required("name", out.name).optional("qty", out.qty);
  return r.finish(std::move(out));
}

}  // namespace brovask
