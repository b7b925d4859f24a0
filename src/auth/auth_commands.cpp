/*
 * Carries out set-up, sign-in and sign-out against the identity service and reports who is signed
 * in. The session is a shared pointer to a const object, replaced whole under the exclusive lock,
 * so a reader under the shared lock sees one complete session or none.
 */
#include "auth/auth_commands.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "auth/identity_client.h"
#include "base/unicode.h"
#include "state/auth_session.h"

namespace brovask {
namespace {

// Both bounds are inclusive: 10 and 72 bytes pass, 9 and 73 fail.
constexpr std::size_t kPasswordMinBytes = 10;
constexpr std::size_t kPasswordMaxBytes = 72;

}  // namespace

// Does not trim, so callers do that first.
bool is_four_digit_pin(std::string_view pin) {
  if (pin.size() != 4) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<nlohmann::json> auth_needs_setup(AppState& state) {
  auto needed = iam_needs_setup(state.config.auth_base_url);
  if (!needed) return std::unexpected(needed.error());
  return nlohmann::json(*needed);
}

Result<nlohmann::json> auth_setup(AppState& state, std::string username, std::string name, std::string password,
                                  std::string pin) {
  // These views point into the by-value parameters and so stay valid through the request. The
  // password is not trimmed: blanks in it count.
  const std::string_view user = trim_white_space(username);
  const std::string_view display = trim_white_space(name);
  const std::string_view digits = trim_white_space(pin);
  if (user.empty() || password.empty()) return fail("username and password are required");
  // The length counts bytes of the UTF-8 form, not characters.
  if (password.size() < kPasswordMinBytes || password.size() > kPasswordMaxBytes)
    return fail("password must be 10 to 72 characters");
  if (!is_four_digit_pin(digits)) return fail("PIN must be exactly 4 digits");
  auto done = iam_setup_super_admin(state.config.auth_base_url, user, display, password, digits);
  if (!done) return std::unexpected(done.error());
  return nlohmann::json(nullptr);
}

Result<JsonText> auth_sign_in(AppState& state, std::string username, std::string pin) {
  const std::string_view user = trim_white_space(username);
  const std::string_view code = trim_white_space(pin);
  if (user.empty() || code.empty()) return fail("username and PIN are required");
  auto session = iam_sign_in(state.config.auth_base_url, user, code);
  if (!session) return std::unexpected(session.error());
  // This function keeps its own reference, so the answer below can be built without the lock, even
  // if another thread has replaced the session by then.
  auto stored = std::make_shared<const AuthSession>(std::move(*session));
  {
    std::unique_lock lock(state.auth_session.mutex);
    state.auth_session.value = stored;
  }
  return auth_state_json(stored.get());
}

Result<nlohmann::json> auth_sign_out(AppState& state) {
  std::shared_ptr<const AuthSession> taken;
  {
    std::unique_lock lock(state.auth_session.mutex);
    // Taking the pointer out under the lock means that of two sign-outs at once only one finds a
    // session and tells the service.
    taken = std::move(state.auth_session.value);
    state.auth_session.value.reset();
  }
  if (taken) iam_sign_out(state.config.auth_base_url, *taken);
  return nlohmann::json(nullptr);
}

Result<JsonText> auth_state(AppState& state) {
  // Held until the text is built, because the raw pointer is good only while no writer can replace
  // the session.
  std::shared_lock lock(state.auth_session.mutex);
  return auth_state_json(state.auth_session.value.get());
}

}  // namespace brovask
