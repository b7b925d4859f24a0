#pragma once
// Pieces of the warehouse tests against a real bus: a signed-in warehouse
// manager, a page call that must answer, and a console in a live session.
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "bus/bus_fixture.h"
#include "bus/session.h"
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

// A signed-in warehouse manager's console whose bus session against `server`
// (its streams already made) is live.
struct LiveWarehouse {
  explicit LiveWarehouse(const NatsServer& server) {
    configure_bus(*world.state, server);
    sign_in_warehouse_manager(*world.state);
    supervisor = std::make_unique<BusSupervisor>(world.state);
    wait_live(logs, 1);
  }

  BusWorld world;
  log::Capture logs{"info"};
  std::unique_ptr<BusSupervisor> supervisor;
};

}  // namespace brovask::test
