#pragma once
// The identity stand-in's side of the bus: it follows the iam command
// subjects of the core stream with a durable consumer of its own and
// answers each command from the stand-in's state with its facts (a new
// tenant, assignments, account changes), so that what the HTTP side answers
// (my-tenants, sign-in) and the facts agree. Before a new tenant's first
// fact it creates the tenant's stream BROVASK_T_<ID> over
// "brovask.t.<id>.events.>".
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
  IdentityBus(IdentityStandin& standin) : standin_(standin) {}
  void run();
  Result<void> handle(const standin::Delivery& delivery);
  Result<void> publish(Topic topic, nlohmann::json data, const EventEnvelope& command);

  IdentityStandin& standin_;
  BusTopology topology_;
  std::unique_ptr<standin::BusLink> link_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  int next_user_ = 1;
};

}  // namespace brovask::testing
