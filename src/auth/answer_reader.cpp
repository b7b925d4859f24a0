/*
 * Decodes the identity service's JSON answers. Each JsonRecord specialisation ties member names to
 * struct fields, and the decode functions at the end hand the body to read_json, which works from
 * those tables. The specialisations have to stand before the functions that use them.
 */
#include "auth/answer_reader.h"

#include "base/json_read.h"

namespace brovask {
namespace {

// Exists only so that read_json has a record to fill; decode_needs_setup unwraps the flag again.
struct NeedsSetup {
  bool needed = false;
};

}  // namespace

template <>
struct JsonRecord<SignInAnswer> {
  static constexpr std::string_view name = "SignInResponse";
  // The token needs no or_default, since its optional type already stands for an absent or null
  // member.
  static constexpr auto fields = std::tuple{
      json_field("token", &SignInAnswer::token),
      json_field("user", &SignInAnswer::user).or_default(),
  };
};

template <>
struct JsonRecord<MyAccessAnswer> {
  static constexpr std::string_view name = "MyAccessResponse";
  static constexpr auto fields = std::tuple{
      json_field("userId", &MyAccessAnswer::userId),
      json_field("email", &MyAccessAnswer::email),
      json_field("username", &MyAccessAnswer::username).or_default(),
      json_field("name", &MyAccessAnswer::name),
      json_field("role", &MyAccessAnswer::role),
      json_field("permissions", &MyAccessAnswer::permissions),
  };
};

template <>
struct JsonRecord<NeedsSetup> {
  static constexpr std::string_view name = "NeedsSetup";
  static constexpr auto fields = std::tuple{json_field("needed", &NeedsSetup::needed)};
};

template <>
struct JsonRecord<TenantListItem> {
  static constexpr std::string_view name = "TenantListItem";
  static constexpr auto fields = std::tuple{
      json_field("id", &TenantListItem::id),         json_field("name", &TenantListItem::name),
      json_field("type", &TenantListItem::type),     json_field("status", &TenantListItem::status),
      json_field("role", &TenantListItem::role),     json_field("switchable", &TenantListItem::switchable),
  };
};

// Both members have defaults, so an answer of {} is accepted and leaves them at their default
// values.
template <>
struct JsonRecord<MyTenants> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{
      json_field("activeTenantId", &MyTenants::activeTenantId).or_default(),
      json_field("tenants", &MyTenants::tenants).or_default(),
  };
};

Result<SignInAnswer> decode_sign_in(std::string_view body) { return read_json<SignInAnswer>(body); }
Result<MyAccessAnswer> decode_my_access(std::string_view body) { return read_json<MyAccessAnswer>(body); }
Result<MyTenants> decode_my_tenants(std::string_view body) { return read_json<MyTenants>(body); }

// An unreadable answer comes back as an error and not as false, so the caller can tell "no set-up
// needed" from "not known".
Result<bool> decode_needs_setup(std::string_view body) {
  auto answer = read_json<NeedsSetup>(body);
  if (!answer) return std::unexpected(answer.error());
  return answer->needed;
}

}  // namespace brovask
