#pragma once
// The command road against a real nats-server: an OutboxFixture whose bus
// client is connected to the test's server, with the stream BROVASK_EVENTS
// over "cmd.>".
#include <chrono>
#include <memory>

#include "bus_fixture.h"
#include "outbox/live_client.h"
#include "outbox_fixture.h"
#include "support/nats_server.h"

namespace brovask::test {

class LiveBus {
 public:
  explicit LiveBus(NatsServerOptions options = {},
                   std::chrono::milliseconds ack_wait = LiveClient::kAckWait)
      : server(options), bus(server, "BROVASK_EVENTS", {"cmd.>"}),
        client(std::make_shared<LiveClient>(bus.connection(), ack_wait)) {
    install();
  }
  ~LiveBus() { remove(); }

  // Puts the client into the state's slot and marks the bus Connected.
  void install() {
    {
      std::lock_guard guard(f.state().live_client.mutex);
      f.state().live_client.value = client;
    }
    f.set_bus(BusState::Connected);
  }
  void remove() {
    std::lock_guard guard(f.state().live_client.mutex);
    f.state().live_client.value.reset();
  }

  OutboxFixture f;
  NatsServer server;
  BusClient bus;
  std::shared_ptr<LiveClient> client;
};

}  // namespace brovask::test
