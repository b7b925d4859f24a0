#pragma once
// The firm stand-in: follows the core stream and every tenant stream with
// durable consumers of its own, learns the firm's state from the facts, and
// answers each command once with the facts a real service would publish.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answered_store.h"
#include "answers.h"
#include "bus_link.h"
#include "config/topology.h"
#include "envelope/envelope.h"
#include "fact_file.h"
#include "firm_state.h"

namespace brovask::standin {

// The source of every fact the stand-in publishes.
inline constexpr std::string_view kStandinSource = "firm-standin";

struct StandinOptions {
  BusSettings bus;
  std::filesystem::path topology;  // the bus topology file
  std::filesystem::path store;     // the SQLite file of answered commands
  std::string durable = "firm-standin";
};

class FirmStandin {
 public:
  // Connects, reads the topology, opens the store, follows the streams and
  // learns what the facts before each consumer's position say.
  static Result<std::unique_ptr<FirmStandin>> start(const StandinOptions& options);

  // Publishes the facts of a fact file unless this core stream has had them
  // already (a seeding cut short goes on from the first fact it did not
  // publish); answers how many were published now.
  Result<std::size_t> seed(const std::vector<FactLine>& facts);

  // Handles what arrives within about `wait`, and follows new tenant streams.
  Result<void> step(std::chrono::milliseconds wait);
  // Steps until `stop` is set.
  void run(const std::atomic<bool>& stop);

  const FirmState& state() const { return state_; }

 private:
  FirmStandin() = default;
  Result<void> follow(const std::string& stream);
  Result<void> follow_tenant_streams();
  Result<void> handle(const Delivery& delivery);
  Result<void> answer(const EventEnvelope& command, const std::optional<std::string>& tenant);
  // The subject of a fact: the tenant subject of a tenant-scoped topic when
  // the tenant is known, else the topic's subject.
  Result<std::string> subject_for(Topic topic, const std::optional<std::string>& tenant) const;

  StandinOptions options_;
  BusTopology topology_;
  std::unique_ptr<BusLink> link_;
  std::optional<AnsweredStore> store_;
  FirmState state_;
  std::chrono::steady_clock::time_point next_stream_check_{};
};

}  // namespace brovask::standin
