#pragma once
// Pieces of the warehouse tests against a real bus: a signed-in warehouse
// manager and a page call that must answer.
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "state/auth_session.h"
#include "warehouse_test_call.h"

namespace brovask::test {

inline void sign_in_warehouse_manager(AppState& state) {
  auto session = std::make_shared<AuthSession>();
  session->token = "token";
  session->user = SessionUser{"user-1", "op@example.com", "op", "Operator", "admin"};
  session->permissions = {{"warehouse", {"manage"}}};
  std::lock_guard guard(state.auth_session.mutex);
  state.auth_session.value = std::move(session);
}

// The answer of a call that must succeed, parsed.
inline nlohmann::json must_call(const AppStateHandle& state, const std::string& command, const std::string& args) {
  auto answer = page_call(state, command, args);
  if (!answer) throw std::runtime_error(command + ": " + answer.error().message);
  return nlohmann::json::parse(*answer);
}

}  // namespace brovask::test
