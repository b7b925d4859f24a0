#pragma once
// One client connection to the bus and its JetStream context.
//
// The connection is made over TLS only: the CA file of the configuration is
// required, and each server's certificate must chain to it and name the
// host under which that server was dialled. The first connection is made
// in the background (the client keeps trying by itself), so connect_bus
// fails only for options or addresses the client refuses. Losing and
// regaining the connection is reported through the connection events: the
// status goes Reconnecting "connection lost — retrying", then Connected, and
// a regained connection wakes AppState::resync_notify so that the running
// session starts afresh. Each connection made keeps the server's maximum
// payload (remember_max_payload).
#include <nats/nats.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "outbox/live_client.h"
#include "state/app_state.h"

namespace brovask {

inline constexpr std::string_view kBusClientName = "desktop-app";

struct ConnectionEvents;
class BusConnection;

// Builds the options from state.config and connects; the client's error
// text on failure.
Result<std::unique_ptr<BusConnection>> connect_bus(const AppStateHandle& state);

class BusConnection {
 public:
  BusConnection(natsConnection* nc, std::shared_ptr<ConnectionEvents> events);
  // Closes the connection; clones of the client still held fail from then on.
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  natsConnection* connection() const { return nc_; }
  const std::shared_ptr<LiveClient>& client() const { return client_; }

 private:
  friend Result<std::unique_ptr<BusConnection>> connect_bus(const AppStateHandle& state);
  natsConnection* nc_;
  std::shared_ptr<ConnectionEvents> events_;
  std::shared_ptr<LiveClient> client_;
};

// The server addresses of a NATS_URL value: its comma-separated entries,
// blanks around them dropped, empty ones skipped.
std::vector<std::string> bus_server_urls(std::string_view urls);

// The host that the server's certificate must name: the host part of the
// first address of a NATS_URL value ("tls://user@host:4222, ..." gives
// "host"; "[::1]:4222" gives "::1"). Empty when there is none.
std::string expected_tls_host(std::string_view urls);


}  // namespace brovask
