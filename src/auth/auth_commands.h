#pragma once
// The auth commands of the web interface: first set-up, sign-in, sign-out and
// who is signed in. The session lives in AppState::auth_session; a writer
// never holds the lock across a request to the identity service.
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_writer.h"
#include "state/app_state.h"

namespace brovask {

// Bare true or false: must the first administrator still be set up?
Result<nlohmann::json> auth_needs_setup(AppState& state);

// Sets up the first administrator; null on success. The session is untouched.
Result<nlohmann::json> auth_setup(AppState& state, std::string username, std::string name, std::string password,
                                  std::string pin);

// Signs in and stores the session once both requests succeeded; answers its
// AuthState. A failed sign-in leaves the present session in place.
Result<JsonText> auth_sign_in(AppState& state, std::string username, std::string pin);

// Signs out (signed out at once, before the service is told); always null.
Result<nlohmann::json> auth_sign_out(AppState& state);

// The AuthState of the present session.
Result<JsonText> auth_state(AppState& state);

// "PIN must be exactly 4 digits" unless `pin` is four ASCII digits.
bool is_four_digit_pin(std::string_view pin);

}  // namespace brovask
