// Creates (or brings up to date) the JetStream streams of a topology file and
// any further streams named on the command line, on a local bus.
//
//   NATS_URL=tls://127.0.0.1:4222 NATS_USER=desk NATS_PASSWORD=... NATS_CA_FILE=ca.pem \
//     bus-streams config/events.json [NAME SUBJECT]...
#include <iostream>
#include <string>
#include <vector>

#include "config/topology.h"
#include "bus_link.h"

int main(int argc, char** argv) {
  using namespace brovask;
  if (argc < 2 || argc % 2 != 0) {
    std::cerr << "usage: bus-streams <topology.json> [NAME SUBJECT]...\n";
    return 2;
  }
  auto topology = load_topology(argv[1]);
  if (!topology) {
    std::cerr << "bus-streams: " << topology.error().text() << "\n";
    return 2;
  }
  std::vector<StreamDecl> streams = topology->streams;
  for (int i = 2; i + 1 < argc; i += 2) streams.push_back({argv[i], {argv[i + 1]}});

  auto settings = standin::BusSettings::from_environment();
  if (!settings) {
    std::cerr << "bus-streams: " << settings.error().message << "\n";
    return 2;
  }
  auto link = standin::BusLink::connect(*settings, "bus-streams");
  if (!link) {
    std::cerr << "bus-streams: " << link.error().message << "\n";
    return 1;
  }
  bool ok = true;
  for (const StreamDecl& stream : streams) {
    if (auto made = (*link)->ensure_stream(stream.name, stream.subjects); !made) {
      std::cerr << "bus-streams: " << made.error().message << "\n";
      ok = false;
    } else {
      std::cout << "stream " << stream.name << " ready\n";
    }
  }
  return ok ? 0 : 1;
}
