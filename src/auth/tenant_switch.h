#pragma once
// The operator's tenants and the switch of the active tenant.
//
// switch_tenant publishes iam.tenant.switch on "<subject>.<userId>", then asks
// the identity service for the active tenant at once and 500 ms after each
// answer until it names the requested tenant or 15 s have passed since the
// publish; only then is the tenant cache activated. It holds the session
// lock for reading from its session check until just before the activation,
// so a sign-in or sign-out waits for it.
#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_writer.h"
#include "state/app_state.h"

namespace brovask {

inline constexpr std::chrono::milliseconds kSwitchPollInterval{500};
inline constexpr std::chrono::seconds kSwitchDeadline{15};

// The clock of the switch's wait; tests put in one of their own.
struct SwitchClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  static SwitchClock system();
};

// {"activeTenantId": ..., "tenants": [{"id","name","type","status","role","switchable"}...]}
// for an operator with (console, view).
Result<JsonText> my_tenants(AppState& state);

// Null once the requested tenant is active here.
Result<nlohmann::json> switch_tenant(AppState& state, std::string tenantId);
Result<nlohmann::json> switch_tenant(AppState& state, std::string tenantId, const SwitchClock& clock);

// A user id usable at the end of a subject: not empty, valid UTF-8, and
// without "*", ">", white space or control characters.
bool is_subject_token(std::string_view text);

}  // namespace brovask
