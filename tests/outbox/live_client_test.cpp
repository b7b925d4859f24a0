/*
 * Runs LiveClient against a real nats-server, so acknowledgements, sequence numbers and size
 * limits are the server's own answers. Each test has its own server, a BusClient over the stream
 * CMDS and a LiveClient on that same connection, built in this order because each needs the one
 * before. publish gives either an acknowledgement or an error whose refused flag tells a message
 * that cannot be accepted as it stands from one that merely went unacknowledged. Several tests
 * then call read_stream to check what was really stored.
 */
#include "outbox/live_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_fixture.h"
#include "support/nats_server.h"

namespace brovask {
namespace {

using test::BusClient;
using test::NatsServer;
using test::NatsServerOptions;

TEST(LiveClient, AcknowledgedPublishCarriesHeadersAndMessageId) {
  NatsServer server;
  BusClient bus(server, "CMDS", {"cmd.>"});
  LiveClient client(bus.connection());

  // A stored Nats-Msg-Id pair never wins over the message id.
  const std::vector<HeaderPair> headers = {
      {"X-Event-Type", "warehouse.price.set"}, {"X-Event-Tags", "desktop,tenant:t-1"}, {"Nats-Msg-Id", "stale"}};
  auto ack = client.publish("cmd.price", "{\"a\":1}", headers, "m-1");
  ASSERT_TRUE(ack) << ack.error().text;
  EXPECT_EQ(ack->stream, "CMDS");
  EXPECT_EQ(ack->sequence, 1u);
  EXPECT_FALSE(ack->duplicate);

  auto stored = bus.read_stream();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].subject, "cmd.price");
  EXPECT_EQ(stored[0].data, "{\"a\":1}");
  // The header list also held the value "stale" under this name; at() here shows that the argument
  // "m-1" is what reached the stream.
  EXPECT_EQ(stored[0].headers.at("Nats-Msg-Id"), "m-1");
  EXPECT_EQ(stored[0].headers.at("X-Event-Type"), "warehouse.price.set");
  EXPECT_EQ(stored[0].headers.at("X-Event-Tags"), "desktop,tenant:t-1");
}

TEST(LiveClient, RepeatedMessageIdIsAcknowledgedAsDuplicate) {
  NatsServer server;
  BusClient bus(server, "CMDS", {"cmd.>"});
  LiveClient client(bus.connection());
  ASSERT_TRUE(client.publish("cmd.a", "one", {}, "m-1"));
  auto again = client.publish("cmd.a", "one", {}, "m-1");
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_TRUE(again->duplicate);
  // The duplicate is answered with the sequence of the copy already stored, so the number stays 1
  // and the stream still holds one message.
  EXPECT_EQ(again->sequence, 1u);
  EXPECT_EQ(bus.read_stream().size(), 1u);
}

// A client of a server at its own default maximum payload (1 MiB), with a
// stream over "cmd.>".
struct DefaultPayloadBus {
  static NatsServerOptions options() {
    NatsServerOptions o;
    o.max_payload = NatsServerOptions::kServerDefaultPayload;
    return o;
  }
  // Members are built in declaration order and destroyed in reverse: the server must be up before
  // bus connects, and client borrows the connection that bus holds. The tests also unpack the
  // struct by position, so a reordering would change what their names mean.
  NatsServer server{options()};
  BusClient bus{server, "CMDS", {"cmd.>"}};
  LiveClient client{bus.connection()};
};

TEST(LiveClient, RefusesWhatCanNeverBeSent) {
  DefaultPayloadBus one_mib;
  auto& [server, bus, client] = one_mib;

  struct Case {
    std::string subject;
    std::size_t size;
  };
  // One case is too large for the server; the others have subjects that cannot be published to:
  // empty, with an empty token, with a space, line break or control character, or with a wildcard.
  // The line break matters because the NATS protocol is line based, and the text after it would
  // read as a second PUB command.
  const Case cases[] = {
      {"cmd.big", 2 * 1024 * 1024},
      {"", 1},
      {"cmd..a", 1},
      {".cmd", 1},
      {"cmd.", 1},
      {"cmd.a b", 1},
      {"cmd.a\r\nPUB x 1", 1},
      {"cmd.*", 1},
      {"cmd.>", 1},
      {"cmd.\x7f", 1},
  };
  for (const auto& c : cases) {
    const std::string payload(c.size, 'x');
    auto r = client.publish(c.subject, payload, {}, "m-x");
    ASSERT_FALSE(r) << c.subject;
    EXPECT_TRUE(r.error().refused) << c.subject << ": " << r.error().text;
  }
  // Nothing may have been stored by the ten refused publishes, which a refusal reported after
  // sending would not guarantee.
  EXPECT_EQ(bus.read_stream().size(), 0u);
  // 2 MiB of payload and 30 bytes of header block ("NATS/1.0", "Nats-Msg-Id: m-x").
  auto big = client.publish("cmd.big", std::string(2 * 1024 * 1024, 'x'), {}, "m-x");
  // The total is 2097152 + 30 = 2097182. The 30 bytes are 10 for the version line, 18 for the
  // message id line and 2 for the closing blank line, line ends included.
  EXPECT_EQ(big.error().text, "message of 2097182 bytes exceeds the bus's maximum payload of 1048576 bytes");
}

TEST(LiveClient, TheServersLimitCountsHeadersAndPayload) {
  DefaultPayloadBus one_mib;
  auto& [server, bus, client] = one_mib;
  // "X-Event-Type: t\r\n" is 17 bytes; with the frame and the message id, 47.
  const std::vector<HeaderPair> headers = {{"X-Event-Type", "t"}};
  // This leaves 1048529 bytes of payload, so headers and payload together make exactly 1048576.
  // The ids m-1 and m-2 have the same length, which keeps the 47 right for both publishes.
  const std::size_t at_limit = 1048576 - 47;

  auto fits = client.publish("cmd.a", std::string(at_limit, 'x'), headers, "m-1");
  ASSERT_TRUE(fits) << fits.error().text;
  auto over = client.publish("cmd.a", std::string(at_limit + 1, 'x'), headers, "m-2");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().refused);
  EXPECT_EQ(over.error().text, "message of 1048577 bytes exceeds the bus's maximum payload of 1048576 bytes");
  // The connection survives: the server never saw the message.
  auto after = client.publish("cmd.a", "small", headers, "m-3");
  ASSERT_TRUE(after) << after.error().text;
  // The two messages are m-1 and m-3; m-2 was one byte over.
  EXPECT_EQ(bus.read_stream().size(), 2u);
}

TEST(LiveClient, AStreamsOwnSizeLimitIsARefusal) {
  NatsServer server;
  BusClient bus(server, "CMDS", {"cmd.>"});
  LiveClient client(bus.connection());
  test::add_file_stream(client.jetstream(), "SMALL", "small.>", 4096);

  auto over = client.publish("small.a", std::string(4096, 'x'), {}, "m-1");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().refused);
  // The stream's limit counts the header block too: 4096 + 30 = 4126 is over 4096, while the next
  // publish comes to 4030 and fits.
  EXPECT_EQ(over.error().text, "message of 4126 bytes exceeds the stream's maximum message size");
  auto fits = client.publish("small.a", std::string(4000, 'x'), {}, "m-2");
  EXPECT_TRUE(fits) << fits.error().text;
}

TEST(LiveClient, UnreachableOrUnacknowledgedIsNotARefusal) {
  NatsServer server;
  BusClient bus(server, "CMDS", {"cmd.>"});
  LiveClient client(bus.connection());

  // No stream takes the subject: the server answers, but nothing acknowledges.
  auto no_stream = client.publish("other.subject", "x", {}, "m-1");
  ASSERT_FALSE(no_stream);
  // Not refused means that the message itself was not at fault, so a caller must not treat this
  // error like the size and subject errors above.
  EXPECT_FALSE(no_stream.error().refused);
  EXPECT_TRUE(no_stream.error().text.starts_with("publish not acknowledged: ")) << no_stream.error().text;

  // A closed client.
  natsConnection_Close(bus.connection());
  auto closed = client.publish("cmd.a", "x", {}, "m-2");
  ASSERT_FALSE(closed);
  EXPECT_FALSE(closed.error().refused);
  // The wording for a closed connection is left open; the test asks just for some text and for the
  // refused flag to stay off.
  EXPECT_FALSE(closed.error().text.empty());
}

}  // namespace
}  // namespace brovask
