/*
 * Connects a test client to the nats-server, makes its file-backed stream and reads the stored
 * messages back in order. Failed library calls become exceptions through check, so a test stops at
 * the call that went wrong. The connection and the JetStream context live as long as the object,
 * while each read makes and destroys its own subscription.
 */
#include "bus_fixture.h"

#include <stdexcept>
#include <thread>

namespace brovask::test {
namespace {

void check(natsStatus s, const char* what) {
  if (s != NATS_OK) throw std::runtime_error(std::string(what) + ": " + natsStatus_GetText(s));
}

}  // namespace

BusClient::BusClient(const NatsServer& server, const std::string& stream, const std::vector<std::string>& subjects)
    : stream_(stream) {
  natsOptions* opts = server.client_options();
  // -1 means no limit on attempts, so the client outlasts a server restart of any length and tries
  // again every 50 ms.
  natsOptions_SetMaxReconnect(opts, -1);
  natsOptions_SetReconnectWait(opts, 50);
  natsStatus s = natsConnection_Connect(&nc_, opts);
  natsOptions_Destroy(opts);
  check(s, "connect");
  check(natsConnection_JetStream(&js_, nc_, nullptr), "jetstream");
  std::vector<const char*> subs;
  for (const auto& sub : subjects) subs.push_back(sub.c_str());
  jsStreamConfig cfg;
  jsStreamConfig_Init(&cfg);
  cfg.Name = stream_.c_str();
  cfg.Subjects = subs.data();
  cfg.SubjectsLen = static_cast<int>(subs.size());
  cfg.Storage = js_FileStorage;
  jsErrCode code = static_cast<jsErrCode>(0);
  s = js_AddStream(nullptr, js_, &cfg, nullptr, &code);
  // A stream that already exists is accepted as it is, so several clients can share one name.
  // Other errors throw.
  if (s != NATS_OK && code != JSStreamNameExistErr) check(s, "add stream");
}

BusClient::~BusClient() {
  // The context was made from the connection, so it goes first.
  jsCtx_Destroy(js_);
  natsConnection_Destroy(nc_);
}

void BusClient::wait_connected() const {
  while (natsConnection_Status(nc_) != NATS_CONN_STATUS_CONNECTED) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<StoredMessage> BusClient::read_stream() const {
  std::vector<StoredMessage> out;
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  check(js_GetStreamInfo(&info, js_, stream_.c_str(), nullptr, &code), "stream info");
  // The count is fixed before reading starts; messages stored later are not waited for. An empty
  // stream returns at once, without a subscription.
  const std::uint64_t count = info->State.Msgs;
  jsStreamInfo_Destroy(info);
  if (count == 0) return out;

  jsSubOptions so;
  jsSubOptions_Init(&so);
  so.Stream = stream_.c_str();
  so.Ordered = true;
  natsSubscription* sub = nullptr;
  check(js_SubscribeSync(&sub, js_, ">", nullptr, &so, &code), "subscribe");
  while (out.size() < count) {
    natsMsg* msg = nullptr;
    natsStatus s = natsSubscription_NextMsg(&msg, sub, 10000);
    if (s != NATS_OK) {
      // Released here because check throws and the line after the loop would not be reached.
      natsSubscription_Destroy(sub);
      check(s, "next message");
    }
    StoredMessage m;
    m.subject = natsMsg_GetSubject(msg);
    m.data.assign(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    const char** keys = nullptr;
    int n = 0;
    if (natsMsgHeader_Keys(msg, &keys, &n) == NATS_OK) {
      for (int i = 0; i < n; ++i) {
        const char* value = nullptr;
        if (natsMsgHeader_Get(msg, keys[i], &value) == NATS_OK) m.headers[keys[i]] = value;
      }
      // The caller owns only the array; the key strings belong to the message, so they are copied
      // before it is destroyed.
      free(keys);
    }
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
      m.sequence = meta->Sequence.Stream;
      jsMsgMetaData_Destroy(meta);
    }
    natsMsg_Destroy(msg);
    out.push_back(std::move(m));
  }
  natsSubscription_Destroy(sub);
  return out;
}

}  // namespace brovask::test
