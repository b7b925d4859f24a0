#pragma once
// A connected client of the test's nats-server with one stream, and ways to
// read back what reached it.
#include <nats/nats.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/nats_server.h"

namespace brovask::test {

struct StoredMessage {
  std::string subject;
  std::string data;
  std::map<std::string, std::string> headers;
  std::uint64_t sequence = 0;
};

class BusClient {
 public:
  // Connects to server (reconnecting forever while it is away) and makes
  // the stream `stream` over `subjects` unless it exists.
  BusClient(const NatsServer& server, const std::string& stream, const std::vector<std::string>& subjects);
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  natsConnection* connection() const { return nc_; }
  // Blocks until the client is connected again (after a server restart).
  void wait_connected() const;
  // Every message of the stream, in stream order, read with a consumer.
  std::vector<StoredMessage> read_stream() const;

 private:
  std::string stream_;
  natsConnection* nc_ = nullptr;
  jsCtx* js_ = nullptr;
};

}  // namespace brovask::test
