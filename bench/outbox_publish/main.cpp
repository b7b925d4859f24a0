// Prints the cost of one command on the publish road next to a bare
// JetStream publish of the same bytes, both to one local nats-server:
//   publish_command_us <mean> us
//   bare_publish_us <mean> us
//   publish_ratio <publish_command time / bare publish time> x
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "outbox/live_client.h"
#include "outbox/outbox_store.h"
#include "outbox/publish.h"
#include "outbox_fixture.h"
#include "support/nats_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 2000;
constexpr int kWarmUp = 100;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main() {
  using namespace brovask;
  test::NatsServer server;
  test::BusClient bus(server, "BROVASK_EVENTS", {"cmd.>"});
  test::OutboxFixture fixture;
  auto client = std::make_shared<LiveClient>(bus.connection());
  {
    std::lock_guard guard(fixture.state().live_client.mutex);
    fixture.state().live_client.value = client;
  }
  fixture.set_bus(BusState::Connected);
  const nlohmann::json data = test::price_set_data();

  // The bytes and headers of one real command, for the bare publishes.
  auto sample = bus_publish(fixture.state(), Topic::WarehousePriceSet, data);
  if (!sample || sample->queued) {
    std::fprintf(stderr, "publish failed: %s\n", sample ? "queued" : sample.error().message.c_str());
    return 1;
  }
  std::string payload;
  HeaderList headers;
  {
    auto st = fixture.db().prepare("SELECT headers FROM outbox WHERE msg_id = ?1");
    st->bind_all(sample->id);
    (void)st->step();
    headers = *decode_header_list(st->column_text(0));
  }
  for (const auto& m : bus.read_stream()) payload = m.data;

  for (int i = 0; i < kWarmUp; ++i) {
    (void)bus_publish(fixture.state(), Topic::WarehousePriceSet, data);
    (void)client->publish("cmd.price.set", payload, headers, "warm-" + std::to_string(i));
  }

  Clock::duration road{}, bare{};
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = Clock::now();
    auto r = bus_publish(fixture.state(), Topic::WarehousePriceSet, data);
    const auto t1 = Clock::now();
    auto b = client->publish("cmd.price.set", payload, headers, "bare-" + std::to_string(i));
    const auto t2 = Clock::now();
    if (!r || r->queued || !b) {
      std::fprintf(stderr, "publish failed in round %d\n", i);
      return 1;
    }
    road += t1 - t0;
    bare += t2 - t1;
  }
  const double road_us = micros(road) / kRounds;
  const double bare_us = micros(bare) / kRounds;
  std::printf("publish_command_us %.1f us\n", road_us);
  std::printf("bare_publish_us %.1f us\n", bare_us);
  std::printf("publish_ratio %.2f x\n", road_us / bare_us);
  return 0;
}
