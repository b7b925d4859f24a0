// Prints the cost of one command on the publish road next to a bare
// JetStream publish of the same bytes, both to one local nats-server, and
// the two durable commits the road keeps (the queued row, then its "sent"
// mark) written alone to the same outbox. The road's events go to a host
// that does with them what the window does on the emitting thread.
// Prints:
//   publish_command_us <mean> us
//   bare_publish_us <mean> us
//   publish_commits_us <mean> us
//   publish_ratio <publish_command time / bare publish time> x
//   publish_floor_ratio <(bare publish + the two commits) / bare publish> x
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bus_fixture.h"
#include "outbox/live_client.h"
#include "outbox/outbox_store.h"
#include "outbox/publish.h"
#include "outbox_fixture.h"
#include "state/host.h"
#include "support/nats_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 2000;
constexpr int kWarmUp = 100;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// What the window does on the emitting thread: the event's text quoted into
// the script that delivers it, handed on (here: dropped). The tests' host
// parses and keeps every event, a cost the console does not have.
class BenchHost final : public brovask::Host {
 public:
  brovask::Result<void> emit_text(std::string_view name, std::string payload) override {
    const auto replace = nlohmann::json::error_handler_t::replace;
    script_ = "window.__BROVASK_BRIDGE__.deliver(" + nlohmann::json(name).dump(-1, ' ', false, replace) + "," +
              nlohmann::json(payload).dump(-1, ' ', false, replace) + ")";
    return {};
  }
  void post_to_main(std::function<void()> task) override { task(); }
  brovask::Result<void> open_asset_folder(const std::filesystem::path&) override { return {}; }
  std::string asset_url(const std::filesystem::path& path) const override { return "asset://localhost" + path.string(); }
  brovask::Result<std::filesystem::path> app_data_dir() const override {
    return brovask::fail("no data folder in the benchmark");
  }
  void focus_main_window() override {}
  brovask::Result<void> notify(std::string_view, std::string_view) override { return {}; }
  brovask::Result<void> open_url(std::string_view) override { return {}; }
  brovask::Result<void> open_path(const std::filesystem::path&) override { return {}; }

 private:
  std::string script_;
};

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
  fixture.state().app_handle = std::make_shared<BenchHost>();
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

  Clock::duration road{}, bare{}, commits{};
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = Clock::now();
    auto r = bus_publish(fixture.state(), Topic::WarehousePriceSet, data);
    const auto t1 = Clock::now();
    auto b = client->publish("cmd.price.set", payload, headers, "bare-" + std::to_string(i));
    const auto t2 = Clock::now();
    const std::string commit_id = "commit-" + std::to_string(i);
    auto inserted = outbox_insert(fixture.db(), commit_id, "cmd.price.set", payload, headers, kOutboxQueued,
                                  "warehouse.price.set", commit_id);
    auto marked = outbox_mark_sent(fixture.db(), commit_id);
    const auto t3 = Clock::now();
    if (!r || r->queued || !b || !inserted || !marked) {
      std::fprintf(stderr, "publish failed in round %d\n", i);
      return 1;
    }
    road += t1 - t0;
    bare += t2 - t1;
    commits += t3 - t2;
  }
  const double road_us = micros(road) / kRounds;
  const double bare_us = micros(bare) / kRounds;
  const double commits_us = micros(commits) / kRounds;
  std::printf("publish_command_us %.1f us\n", road_us);
  std::printf("bare_publish_us %.1f us\n", bare_us);
  std::printf("publish_commits_us %.1f us\n", commits_us);
  std::printf("publish_ratio %.2f x\n", road_us / bare_us);
  std::printf("publish_floor_ratio %.2f x\n", (bare_us + commits_us) / bare_us);
  return 0;
}
