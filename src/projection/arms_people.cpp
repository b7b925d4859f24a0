// Users and tenants. These arms raise the count only once the fact's change
// set was written; they store new rows only then and edit known rows in place
// (a failed write has the model reloaded from the cache).
#include <algorithm>
#include <array>
#include <string>

#include "projection/arms.h"
#include "projection/json_fields.h"

namespace brovask {

namespace {

// The id under `key` when it is a string of at least one byte.
std::optional<std::string_view> row_id(const nlohmann::json& data, std::string_view key) {
  auto id = json_string_view(data, key);
  if (!id || id->empty()) return std::nullopt;
  return id;
}

void remove_member(std::vector<TenantMemberView>& members, std::string_view user_id) {
  std::erase_if(members, [&](const TenantMemberView& m) { return m.user_id == user_id; });
}

}  // namespace

Result<ProjectionOutcome> project_user_fact(FactContext& fact) {
  const auto id = row_id(fact.data, "userId");
  if (!id) return fact.skip_with_count();
  ProjectionStore& store = fact.store;
  const std::uint64_t count = store.applied_events + 1;

  const bool deleted = fact.topic == Topic::IamUserDeleted;
  ProjectionChange change;
  change.users_deleted = deleted;
  auto it = store.users.find(*id);
  UserView fresh;
  if (it != store.users.end()) {
    // A known user keeps its names; only the role and the ban change, in
    // place (a failed write has the model reloaded from the cache).
    UserView& row = it->second;
    if (fact.topic == Topic::IamUserRoleChanged) json_text_into(row.role, fact.data, "role");
    if (fact.topic == Topic::IamUserBanned) row.banned = true;
    if (fact.topic == Topic::IamUserUnbanned) row.banned = false;
    change.users = &row;
  } else {
    static constexpr std::array<std::string_view, 4> kKeys = {"email", "name", "role", "username"};
    static_assert(json_member_keys_in_order(kKeys));
    const auto [email, name, role, username] = json_members(fact.data, kKeys);
    fresh.user_id = std::string(*id);
    fresh.email = json_text_of(email);
    fresh.username = json_text_of(username);
    fresh.name = json_text_of(name);
    fresh.role = json_text_of(role);
    fresh.banned = fact.topic == Topic::IamUserBanned;
    change.users = &fresh;
  }
  if (auto written = fact.record(change, count); !written) return std::unexpected(std::move(written.error()));

  store.applied_events = count;
  if (deleted) {
    if (it != store.users.end()) store.users.erase(it);
  } else if (it == store.users.end()) {
    store.users.emplace(std::string(*id), std::move(fresh));
  }
  return ProjectionOutcome::Applied;
}

Result<ProjectionOutcome> project_tenant_fact(FactContext& fact) {
  const auto id = row_id(fact.data, "tenantId");
  if (!id) return fact.skip_with_count();
  ProjectionStore& store = fact.store;
  const std::uint64_t count = store.applied_events + 1;
  auto fail_with = [](Result<void>& written) -> Result<ProjectionOutcome> {
    return std::unexpected(std::move(written.error()));
  };

  if (fact.topic == Topic::IamTenantDeleted) {
    // A removal needs only the id; whether the tenant is known does not matter.
    TenantView row;
    row.tenant_id = std::string(*id);
    ProjectionChange change;
    change.tenants = &row;
    change.tenants_deleted = true;
    if (auto written = fact.record(change, count); !written) return fail_with(written);
    store.applied_events = count;
    if (auto it = store.tenants.find(*id); it != store.tenants.end()) store.tenants.erase(it);
    return ProjectionOutcome::Applied;
  }

  auto it = store.tenants.find(*id);
  if (it != store.tenants.end()) {
    // A known tenant is edited in place, then written as it now stands.
    TenantView& stored = it->second;
    switch (fact.topic) {
      case Topic::IamTenantAssigned: {
        TenantMemberView member{json_text_or_empty(fact.data, "userId"), json_text_or_empty(fact.data, "email"),
                                json_text_or_empty(fact.data, "role")};
        remove_member(stored.members, member.user_id);
        stored.members.push_back(std::move(member));
        break;
      }
      case Topic::IamTenantUnassigned:
        remove_member(stored.members, json_text_or_empty(fact.data, "userId"));
        break;
      case Topic::IamTenantProvisioned:
        stored.status = "provisioned";
        break;
      default:  // created again: no edit
        break;
    }
    ProjectionChange change;
    change.tenants = &stored;
    if (auto written = fact.record(change, count); !written) return fail_with(written);
    store.applied_events = count;
    return ProjectionOutcome::Applied;
  }

  if (fact.topic != Topic::IamTenantCreated) {
    // Assigned, unassigned or provisioned for a tenant never created here.
    if (auto written = fact.record(ProjectionChange{}, count); !written) return fail_with(written);
    store.applied_events = count;
    return ProjectionOutcome::Skipped;
  }

  TenantView row;
  row.tenant_id = std::string(*id);
  row.name = json_text_or_empty(fact.data, "name");
  row.tenant_type = json_text_or_empty(fact.data, "type");
  row.status = "creating";
  ProjectionChange change;
  change.tenants = &row;
  if (auto written = fact.record(change, count); !written) return fail_with(written);
  store.applied_events = count;
  store.tenants.insert_or_assign(std::string(*id), std::move(row));
  return ProjectionOutcome::Applied;
}

}  // namespace brovask
