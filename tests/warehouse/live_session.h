#pragma once
// Pieces of the warehouse tests against a real bus: a signed-in warehouse
// manager, a page call that must answer, a console in a live session, the
// outbox's command states and the commands' messages as the stream holds
// them.
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "bus/bus_fixture.h"
#include "bus/session.h"
#include "outbox/bus_fixture.h"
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

// Each command of the outbox by id: its state and its reason ("" for none).
inline std::map<std::string, std::pair<std::string, std::string>> outbox_states(const AppStateHandle& state) {
  std::map<std::string, std::pair<std::string, std::string>> states;
  for (const auto& row : must_call(state, "commands_list", "{}"))
    states[row["id"]] = {row["state"], row["reason"].is_string() ? row["reason"].get<std::string>() : ""};
  return states;
}

// The core stream's messages as they stand when it is made, by Nats-Msg-Id.
class StreamMessages {
 public:
  explicit StreamMessages(const NatsServer& server) {
    BusClient reader(server, "BROVASK_EVENTS", {"brovask.events.>"});
    for (auto& message : reader.read_stream()) by_id_[message.headers["Nats-Msg-Id"]] = message;
  }

  // The message of the command that `receipt` answered, checked against the
  // receipt (subject, sequence, correlation id) and the topic and version
  // it was published at. Null, after a failure, when it is not there.
  const StoredMessage* published(const nlohmann::json& receipt, const std::string& topic, std::uint32_t version) {
    auto it = by_id_.find(receipt["id"].get<std::string>());
    if (it == by_id_.end()) {
      ADD_FAILURE() << "no message " << receipt["id"] << " on the stream";
      return nullptr;
    }
    const StoredMessage& message = it->second;
    EXPECT_EQ(message.subject, "brovask.events." + topic);
    EXPECT_EQ(message.subject, receipt["subject"]);
    EXPECT_EQ(message.sequence, receipt["streamSequence"]);
    auto header = [&](const std::string& name) {
      auto h = message.headers.find(name);
      return h == message.headers.end() ? std::string("<none>") : h->second;
    };
    EXPECT_EQ(header("X-Event-Type"), topic);
    EXPECT_EQ(header("X-Event-Version"), std::to_string(version));
    EXPECT_EQ(header("X-Correlation-Id"), receipt["correlationId"]);
    return &message;
  }

 private:
  std::map<std::string, StoredMessage> by_id_;
};

}  // namespace brovask::test
