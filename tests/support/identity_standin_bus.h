#pragma once
// The identity stand-in's side of the bus: it follows the iam command
// subjects of the core stream with a durable consumer of its own and
// answers each command from the stand-in's state with its facts (a new
// tenant, assignments, account changes), so that what the HTTP side answers
// (my-tenants, sign-in) and the facts agree. Before a new tenant's first
// fact it creates the tenant's stream BROVASK_T_<ID> over
// "brovask.t.<id>.events.>".
//
// What the service would have said before the console came: each tenant of
// the stand-in's list that the core stream has no iam.tenant.created for is
// published at start (its stream made, created, provisioned). The first
// administrator's set-up over HTTP is published too: iam.user.created (with
// the active tenant) and an iam.tenant.assigned to each listed tenant.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "bus_link.h"
#include "config/topology.h"
#include "support/identity_standin.h"

namespace brovask::testing {

class IdentityBus {
 public:
  // Connects and follows; answers on a thread of its own until destroyed.
  static Result<std::unique_ptr<IdentityBus>> start(IdentityStandin& standin, const standin::BusSettings& bus,
                                                    const std::filesystem::path& topology,
                                                    const std::string& durable = "identity-standin");
  ~IdentityBus();
  IdentityBus(const IdentityBus&) = delete;
  IdentityBus& operator=(const IdentityBus&) = delete;

 private:
  // One administrator made by set-up, with the correlation id that their
  // facts share (and that makes the facts' message ids).
  struct SetUp {
    StandinUser admin;
    std::string correlation;
  };

  IdentityBus(IdentityStandin& standin) : standin_(standin) {}
  void run();
  Result<void> handle(const standin::Delivery& delivery);
  Result<void> publish(Topic topic, nlohmann::json data, const EventEnvelope& command);
  // A fact that answers no command, with this correlation id.
  Result<void> publish(Topic topic, nlohmann::json data, const std::string& correlation);
  // `key`: the command's id, else the correlation id; it makes the message id.
  Result<void> publish_envelope(Topic topic, nlohmann::json data, const EventEnvelope* command, const std::string& key);
  Result<void> announce_tenants();
  // The set-ups not yet published; one that fails stays for the next round.
  void publish_set_ups();
  Result<void> publish_set_up(const SetUp& set_up);

  IdentityStandin& standin_;
  BusTopology topology_;
  std::unique_ptr<standin::BusLink> link_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  int next_user_ = 1;
  std::mutex set_ups_mutex_;
  std::vector<SetUp> set_ups_;
};

}  // namespace brovask::testing
