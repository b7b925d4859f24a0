// firm-standin: a local stand-in for the firm's services, for development
// and tests. It answers the console's commands on a local bus with the
// facts the firm's services would publish.
//
//   NATS_URL=tls://127.0.0.1:4222 NATS_USER=desk NATS_PASSWORD=... NATS_CA_FILE=ca.pem \
//     firm-standin [--topology FILE] [--store FILE] [--seed [--seed-file FILE]]
//
// --topology: the bus topology (default: BUS_CONFIG, else config/events.json).
// --store: the SQLite file of answered commands (default: firm-standin.sqlite).
// --seed: first publish the sample data, when this bus has not had it yet.
// Runs until interrupted.
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/log.h"
#include "standin.h"

namespace {

std::atomic<bool> stop_requested{false};

void on_signal(int) { stop_requested.store(true); }

int usage() {
  std::cerr << "usage: firm-standin [--topology FILE] [--store FILE] [--seed [--seed-file FILE]]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brovask;
  standin::StandinOptions options;
  const char* bus_config = std::getenv("BUS_CONFIG");
  options.topology = bus_config && *bus_config ? bus_config : "config/events.json";
  options.store = "firm-standin.sqlite";
  bool seed = false;
  std::string seed_file = BROVASK_SEED_FILE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--topology" && i + 1 < argc) options.topology = argv[++i];
    else if (arg == "--store" && i + 1 < argc) options.store = argv[++i];
    else if (arg == "--seed-file" && i + 1 < argc) seed_file = argv[++i];
    else if (arg == "--seed") seed = true;
    else return usage();
  }
  if (auto logging = log::log_init(); !logging) std::cerr << "firm-standin: " << logging.error().message << "\n";
  auto bus = standin::BusSettings::from_environment();
  if (!bus) {
    std::cerr << "firm-standin: " << bus.error().message << "\n";
    return 2;
  }
  options.bus = std::move(*bus);

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  auto firm = standin::FirmStandin::start(options);
  if (!firm) {
    std::cerr << "firm-standin: " << firm.error().message << "\n";
    return 1;
  }
  if (seed) {
    auto facts = standin::read_fact_file(seed_file);
    auto published = facts ? (*firm)->seed(*facts) : std::unexpected(facts.error());
    if (!published) {
      std::cerr << "firm-standin: the sample data: " << published.error().message << "\n";
      return 1;
    }
    std::cout << (*published ? "sample data published: " + std::to_string(*published) + " facts"
                             : std::string("sample data: on this bus already"))
              << std::endl;
  }
  std::cout << "firm stand-in answering on " << options.bus.url << std::endl;
  (*firm)->run(stop_requested);
  return 0;
}
