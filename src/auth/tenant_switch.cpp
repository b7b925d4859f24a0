/*
 * Lists the operator's tenants and switches the active one. A switch is a published command whose
 * effect shows up later, so switch_tenant polls the identity service until it reports the
 * requested tenant, and only then activates the tenant cache. Time comes from a SwitchClock, so
 * the wait can run without real pauses.
 */
#include "auth/tenant_switch.h"

#include <charconv>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "auth/identity_client.h"
#include "base/unicode.h"
#include "caches/tenant_activation.h"
#include "outbox/publish.h"
#include "state/auth_session.h"

namespace brovask {

namespace {

void write_tenant(JsonWriter& w, const TenantListItem& item) {
  w.begin_object();
  for (const auto& [name, value] : {std::pair<std::string_view, const std::string&>{"id", item.id},
                                    {"name", item.name},
                                    {"type", item.type},
                                    {"status", item.status},
                                    {"role", item.role}}) {
    w.key(name);
    w.string(value);
  }
  w.key("switchable");
  w.boolean(item.switchable);
  w.end_object();
}

// Decodes one scalar value of valid UTF-8 at `i`, advancing it.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte gives the number of continuation bytes, and each adds six bits: for C2 A0, one
  // byte follows, and 0x02 shifted by 6 plus 0x20 gives U+00A0. There is no bounds check, so the
  // text must already be known to be valid UTF-8.
  int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++i;
  for (; extra > 0; --extra, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

std::string whole_seconds(std::chrono::seconds span) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, span.count());
  return std::string(digits, end);
}

}  // namespace

SwitchClock SwitchClock::system() {
  // The steady clock does not jump when the system time is changed, so the deadline measures real
  // elapsed time.
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

bool is_subject_token(std::string_view text) {
  // Validity must be tested before the loop, because next_scalar relies on it to stay inside the
  // text.
  if (text.empty() || !is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    if (c == '*' || c == '>' || c < 0x20 || (c >= 0x7F && c < 0xA0) || is_white_space(c)) return false;
  }
  return true;
}

Result<JsonText> my_tenants(AppState& state) {
  auto session = require_permission(state, "console", "view");
  if (!session) return std::unexpected(session.error());
  auto answer = iam_fetch_my_tenants(state.config.auth_base_url, *session);
  if (!answer) return std::unexpected(answer.error());
  JsonWriter w;
  w.begin_object();
  w.key("activeTenantId");
  w.string(answer->activeTenantId);
  w.key("tenants");
  w.begin_array();
  for (const TenantListItem& item : answer->tenants) write_tenant(w, item);
  w.end_array();
  w.end_object();
  return JsonText{w.take()};
}

Result<nlohmann::json> switch_tenant(AppState& state, std::string tenantId) {
  return switch_tenant(state, std::move(tenantId), SwitchClock::system());
}

Result<nlohmann::json> switch_tenant(AppState& state, std::string tenantId, const SwitchClock& clock) {
  const std::string requested(trim_white_space(tenantId));
  if (requested.empty()) return fail("tenantId is required");

  std::shared_lock session_lock(state.auth_session.mutex);
  // This copy of the pointer keeps the session object alive for the whole wait.
  const std::shared_ptr<const AuthSession> session = state.auth_session.value;
  if (!session) return fail("not signed in");
  const SessionUser& user = session->user;
  // The user id ends the subject; one that would widen or break it is refused.
  if (!is_subject_token(user.userId))
    return fail("cannot switch tenants: the signed-in user id cannot end a subject");

  const nlohmann::json data = {{"actorEmail", user.email}, {"actorUserId", user.userId}, {"tenantId", requested}};
  auto published = publish_command(state, Topic::IamTenantSwitch, data, user.userId);
  if (!published) return std::unexpected(published.error());
  // Counted from after the publish, so time spent publishing does not shorten the wait.
  const auto deadline = clock.now() + kSwitchDeadline;

  for (;;) {
    auto answer = iam_fetch_my_tenants(state.config.auth_base_url, *session);
    // A failed query ends the switch at once without a retry, although the command is already
    // published and may still take effect.
    if (!answer) return std::unexpected(answer.error());
    if (answer->activeTenantId == requested) break;
    // The deadline is tested after the comparison, so a matching answer counts even when it
    // arrives late. If answers took no time, the queries would run at 0, 0.5 and so on up to 15 s,
    // 31 in all.
    if (clock.now() >= deadline)
      return fail("tenant switch to \"" + requested + "\" did not converge in " +
                  whole_seconds(kSwitchDeadline) + "s");
    clock.sleep(kSwitchPollInterval);
  }
  // From here a waiting sign-in or sign-out can proceed, possibly before the activation has
  // finished.
  session_lock.unlock();
  auto activated = activate_tenant_cache(state, requested);
  if (!activated) return std::unexpected(activated.error());
  return nlohmann::json(nullptr);
}

}  // namespace brovask
