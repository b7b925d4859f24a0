// Creates (or brings up to date) the JetStream streams of a topology file and
// any further streams named on the command line, on a local bus.
//
//   NATS_URL=tls://127.0.0.1:4222 NATS_USER=desk NATS_PASSWORD=... NATS_CA_FILE=ca.pem \
//     bus-streams config/events.json [NAME SUBJECT]...
#include <nats/nats.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Stream {
  std::string name;
  std::vector<std::string> subjects;
};

const char* env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    std::cerr << "bus-streams: " << name << " is not set\n";
    std::exit(2);
  }
  return value;
}

bool ensure(jsCtx* js, const Stream& stream) {
  std::vector<const char*> subjects;
  for (const auto& s : stream.subjects) subjects.push_back(s.c_str());
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = stream.name.c_str();
  config.Subjects = subjects.data();
  config.SubjectsLen = static_cast<int>(subjects.size());
  config.Storage = js_FileStorage;

  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus status = js_AddStream(&info, js, &config, nullptr, &code);
  if (status != NATS_OK && code == JSStreamNameExistErr) status = js_UpdateStream(&info, js, &config, nullptr, &code);
  if (info) jsStreamInfo_Destroy(info);
  if (status != NATS_OK) {
    std::cerr << "bus-streams: " << stream.name << ": " << natsStatus_GetText(status) << " (" << code << ")\n";
    return false;
  }
  std::cout << "stream " << stream.name << " ready\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    std::cerr << "usage: bus-streams <topology.json> [NAME SUBJECT]...\n";
    return 2;
  }
  std::vector<Stream> streams;
  std::ifstream in(argv[1]);
  auto topology = nlohmann::json::parse(in, nullptr, false);
  if (topology.is_discarded() || !topology.contains("streams")) {
    std::cerr << "bus-streams: cannot read the streams of " << argv[1] << "\n";
    return 2;
  }
  for (const auto& s : topology["streams"]) streams.push_back({s.at("name"), s.at("subjects")});
  for (int i = 2; i + 1 < argc; i += 2) streams.push_back({argv[i], {argv[i + 1]}});

  natsOptions* options = nullptr;
  natsConnection* connection = nullptr;
  jsCtx* js = nullptr;
  natsStatus status = natsOptions_Create(&options);
  if (status == NATS_OK) status = natsOptions_SetURL(options, env("NATS_URL"));
  if (status == NATS_OK) status = natsOptions_SetUserInfo(options, env("NATS_USER"), env("NATS_PASSWORD"));
  if (status == NATS_OK) status = natsOptions_SetSecure(options, true);
  if (status == NATS_OK) status = natsOptions_LoadCATrustedCertificates(options, env("NATS_CA_FILE"));
  if (status == NATS_OK) status = natsConnection_Connect(&connection, options);
  if (status == NATS_OK) status = natsConnection_JetStream(&js, connection, nullptr);
  if (status != NATS_OK) {
    std::cerr << "bus-streams: cannot reach the bus: " << natsStatus_GetText(status) << "\n";
    return 1;
  }
  bool ok = true;
  for (const auto& stream : streams) ok = ensure(js, stream) && ok;
  jsCtx_Destroy(js);
  natsConnection_Destroy(connection);
  natsOptions_Destroy(options);
  return ok ? 0 : 1;
}
