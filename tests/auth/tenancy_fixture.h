#pragma once
// An application state for the tenancy and administration commands: real
// shared and tenant cache files in a temporary folder, the program's own bus
// topology, a headless host, the bus offline (commands wait in the outbox)
// and the identity stand-in as the identity service.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/headless_host.h"
#include "state/app_state.h"
#include "state/auth_session.h"
#include "support/identity_standin.h"

namespace brovask::test {

struct OutboxRow {
  std::string subject;
  std::string topic;
  std::string state;
  nlohmann::json envelope;  // null when the row keeps no payload
};

class TenancyFixture {
 public:
  TenancyFixture();
  ~TenancyFixture();

  AppState& state() { return *state_; }
  testing::IdentityStandin& standin() { return standin_; }
  HeadlessHost& host() { return *host_; }

  // Signs in through the stand-in as a user with these permissions.
  void sign_in(nlohmann::json permissions, std::string user_id = "u-ana");
  // Puts a session straight into the state (for user ids the service would not issue).
  void put_session(SessionUser user, PermissionSet permissions);
  std::vector<OutboxRow> outbox();
  std::string active_tenant();

 private:
  std::filesystem::path dir_;
  testing::IdentityStandin standin_;
  std::shared_ptr<HeadlessHost> host_;
  AppStateHandle state_;
  int users_ = 0;
};

}  // namespace brovask::test
