/*
 * Wraps the NATS C client in one object that owns the options, connection, JetStream context and
 * subscriptions, and turns client status codes into Result errors. After connect, ensure_stream
 * and publish write to the bus, while reading goes two ways. follow registers a durable consumer
 * in followed_ and next fetches from each of those in turn; read_stream and read_subject fetch
 * history without touching them. Deliveries from next own a client message that the caller must
 * hand to ack or release; those from the two history reads carry none.
 */
#include "bus_link.h"

#include <nats/nats.h>

#include <algorithm>
#include <cstdlib>

namespace brovask::standin {
namespace {

// The client keeps its last error per thread, so call this right after the failing call, before
// another client call can replace that text.
std::string status_text(natsStatus status, jsErrCode code = static_cast<jsErrCode>(0)) {
  std::string text = natsStatus_GetText(status);
  if (const char* last = nats_GetLastError(nullptr); last && *last) text += std::string(": ") + last;
  if (code != 0) text += " (JetStream error " + std::to_string(static_cast<int>(code)) + ")";
  return text;
}

// Copies subject and payload, so both outlive the client message, but passes the message pointer
// on as it is: next lets the delivery keep it, read_subject clears it.
Delivery delivery_of(const std::string& stream, natsMsg* message) {
  Delivery d;
  d.stream = stream;
  d.subject = natsMsg_GetSubject(message);
  d.payload.assign(natsMsg_GetData(message), static_cast<std::size_t>(natsMsg_GetDataLength(message)));
  jsMsgMetaData* meta = nullptr;
  // Without JetStream metadata the sequence stays 0, which no stored message has, as stream
  // sequences start at 1.
  if (natsMsg_GetMetaData(&meta, message) == NATS_OK) {
    d.sequence = meta->Sequence.Stream;
    jsMsgMetaData_Destroy(meta);
  }
  d.message = message;
  return d;
}

}  // namespace

Result<BusSettings> BusSettings::from_environment() {
  BusSettings settings;
  const std::pair<const char*, std::string*> vars[] = {{"NATS_URL", &settings.url},
                                                        {"NATS_USER", &settings.user},
                                                        {"NATS_PASSWORD", &settings.password},
                                                        {"NATS_CA_FILE", &settings.ca_file}};
  for (const auto& [name, target] : vars) {
    const char* value = std::getenv(name);
    // An empty variable counts as missing: with NATS_URL set and NATS_USER empty, this fails on
    // NATS_USER and does not look at the last two.
    if (!value || !*value) return fail(std::string("missing env var ") + name);
    *target = value;
  }
  return settings;
}

// The link exists before the first client call, so an early return destroys it and frees the
// handles made so far. Each option step runs only if those before it succeeded, which keeps the
// first failure in s for the message.
Result<std::unique_ptr<BusLink>> BusLink::connect(const BusSettings& settings, const std::string& name) {
  std::unique_ptr<BusLink> link(new BusLink());
  natsStatus s = natsOptions_Create(&link->options_);
  if (s == NATS_OK) s = natsOptions_SetURL(link->options_, settings.url.c_str());
  if (s == NATS_OK) s = natsOptions_SetName(link->options_, name.c_str());
  if (s == NATS_OK) s = natsOptions_SetUserInfo(link->options_, settings.user.c_str(), settings.password.c_str());
  if (s == NATS_OK) s = natsOptions_SetSecure(link->options_, true);
  if (s == NATS_OK) s = natsOptions_LoadCATrustedCertificates(link->options_, settings.ca_file.c_str());
  // -1 sets no limit on reconnect attempts, so an established link keeps trying through an outage,
  // with a wait of 250 ms.
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(link->options_, -1);
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(link->options_, 250);
  // The first connection is not retried: an unreachable server makes connect fail instead of
  // yielding a link that is not connected yet.
  if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(link->options_, false, nullptr, nullptr);
  if (s != NATS_OK) return fail("cannot prepare the bus connection: " + status_text(s));
  s = natsConnection_Connect(&link->connection_, link->options_);
  if (s != NATS_OK) return fail("cannot reach the bus at " + settings.url + ": " + status_text(s));
  s = natsConnection_JetStream(&link->js_, link->connection_, nullptr);
  if (s != NATS_OK) return fail("no JetStream on the bus: " + status_text(s));
  return link;
}

// Frees in reverse order of creation, since subscriptions and the JetStream context rest on the
// connection. After a failed connect some handles are still null, which the destroy functions
// accept. Messages held by deliveries are not freed here.
BusLink::~BusLink() {
  for (Followed& f : followed_) natsSubscription_Destroy(f.subscription);
  jsCtx_Destroy(js_);
  natsConnection_Destroy(connection_);
  natsOptions_Destroy(options_);
}

Result<void> BusLink::ensure_stream(const std::string& name, const std::vector<std::string>& subjects) {
  // Borrows the caller's strings, so `subjects` must stay unchanged until the last server call
  // below.
  std::vector<const char*> list;
  for (const auto& s : subjects) list.push_back(s.c_str());
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = name.c_str();
  config.Subjects = list.data();
  config.SubjectsLen = static_cast<int>(list.size());
  config.Storage = js_FileStorage;
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_AddStream(&info, js_, &config, nullptr, &code);
  // Adding a stream again with an identical configuration succeeds, so this error means the name
  // exists with a different one, which the update replaces.
  if (s != NATS_OK && code == JSStreamNameExistErr) s = js_UpdateStream(&info, js_, &config, nullptr, &code);
  if (info) jsStreamInfo_Destroy(info);
  if (s != NATS_OK) return fail("cannot create the stream " + name + ": " + status_text(s, code));
  return {};
}

Result<std::vector<std::string>> BusLink::stream_names(const std::string& prefix) {
  jsStreamNamesList* list = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_StreamNames(&list, js_, nullptr, &code);
  // The client reports a server without streams as not found; here that is an empty answer, not a
  // failure.
  if (s == NATS_NOT_FOUND) return std::vector<std::string>{};
  if (s != NATS_OK) return fail("cannot list the streams: " + status_text(s, code));
  std::vector<std::string> names;
  for (int i = 0; i < list->Count; ++i)
    if (std::string_view(list->List[i]).starts_with(prefix)) names.emplace_back(list->List[i]);
  jsStreamNamesList_Destroy(list);
  return names;
}

Result<std::optional<std::int64_t>> BusLink::stream_created(const std::string& name) {
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_GetStreamInfo(&info, js_, name.c_str(), nullptr, &code);
  if (s == NATS_NOT_FOUND || code == JSStreamNotFoundErr) return std::optional<std::int64_t>{};
  if (s != NATS_OK) return fail("cannot read the stream " + name + ": " + status_text(s, code));
  const std::int64_t created = info->Created;
  jsStreamInfo_Destroy(info);
  return std::optional<std::int64_t>(created);
}

Result<Published> BusLink::publish(const std::string& subject, const EventEnvelope& envelope,
                                       const std::string& message_id) {
  std::string payload;
  if (auto written = envelope_to_json(envelope, payload); !written) return std::unexpected(written.error());
  natsMsg* message = nullptr;
  natsStatus s = natsMsg_Create(&message, subject.c_str(), nullptr, payload.data(), static_cast<int>(payload.size()));
  // Once a step has failed, the remaining headers are skipped and s keeps that failure.
  for (const auto& [key, value] : envelope_headers(envelope))
    if (s == NATS_OK) s = natsMsgHeader_Set(message, key.c_str(), value.c_str());
  if (s == NATS_OK) s = natsMsgHeader_Set(message, std::string(kHeaderMsgId).c_str(), message_id.c_str());
  jsPubAck* ack = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  if (s == NATS_OK) s = js_PublishMsg(&ack, js_, message, nullptr, &code);
  // Publishing does not take the message over, so it is freed here on success and failure alike,
  // before the status is checked.
  natsMsg_Destroy(message);
  if (s != NATS_OK) return fail("cannot publish to " + subject + ": " + status_text(s, code));
  const Published published{ack->Sequence, ack->Duplicate};
  jsPubAck_Destroy(ack);
  return published;
}

Result<std::uint64_t> BusLink::follow(const std::string& stream, const std::string& durable,
                                      const std::string& filter) {
  if (follows(stream)) return fail("the stream " + stream + " is followed already");
  jsErrCode code = static_cast<jsErrCode>(0);
  std::uint64_t floor = 0;
  jsConsumerInfo* info = nullptr;
  natsStatus s = js_GetConsumerInfo(&info, js_, stream.c_str(), durable.c_str(), nullptr, &code);
  if (s == NATS_OK) {
    // With an acknowledged floor of 42, the caller can replay 1 to 42 through read_stream while
    // next delivers what is still unacknowledged. A new consumer leaves the floor at 0.
    floor = info->AckFloor.Stream;
    jsConsumerInfo_Destroy(info);
  } else {
    // Any failed lookup leads here, and if creation fails too, that second error is the one
    // reported. The filter takes effect only at creation; an existing consumer keeps its own.
    jsConsumerConfig config;
    jsConsumerConfig_Init(&config);
    config.Durable = durable.c_str();
    config.AckPolicy = js_AckExplicit;
    config.DeliverPolicy = js_DeliverAll;
    // Nanoseconds: 30 seconds is 30,000,000,000, beyond 32 bits, so the product must start from a
    // 64-bit factor.
    config.AckWait = 30LL * 1000 * 1000 * 1000;
    if (!filter.empty()) config.FilterSubject = filter.c_str();
    code = static_cast<jsErrCode>(0);
    s = js_AddConsumer(&info, js_, stream.c_str(), &config, nullptr, &code);
    if (s != NATS_OK) return fail("cannot make the consumer " + durable + " on " + stream + ": " + status_text(s, code));
    jsConsumerInfo_Destroy(info);
  }
  jsSubOptions options;
  jsSubOptions_Init(&options);
  // Naming both stream and consumer binds the subscription to the consumer found or made above, so
  // no subject is passed.
  options.Stream = stream.c_str();
  options.Consumer = durable.c_str();
  natsSubscription* subscription = nullptr;
  code = static_cast<jsErrCode>(0);
  s = js_PullSubscribe(&subscription, js_, nullptr, durable.c_str(), nullptr, &options, &code);
  if (s != NATS_OK) return fail("cannot follow " + stream + ": " + status_text(s, code));
  followed_.push_back({stream, subscription});
  return floor;
}

bool BusLink::follows(const std::string& stream) const {
  for (const Followed& f : followed_)
    if (f.stream == stream) return true;
  return false;
}

Result<std::vector<Delivery>> BusLink::read_stream(const std::string& stream, std::uint64_t up_to) {
  std::vector<Delivery> out;
  for (std::uint64_t seq = 1; seq <= up_to; ++seq) {
    natsMsg* message = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus s = js_GetMsg(&message, js_, stream.c_str(), seq, nullptr, &code);
    // Deleted or expired messages leave gaps: with up_to 3 and message 2 gone, the result holds 1
    // and 3.
    if (s == NATS_NOT_FOUND || code == JSNoMessageFoundErr) continue;
    if (s != NATS_OK) return fail("cannot read " + stream + " at " + std::to_string(seq) + ": " + status_text(s, code));
    Delivery d;
    d.stream = stream;
    d.subject = natsMsg_GetSubject(message);
    d.payload.assign(natsMsg_GetData(message), static_cast<std::size_t>(natsMsg_GetDataLength(message)));
    d.sequence = seq;
    natsMsg_Destroy(message);
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<Delivery>> BusLink::read_subject(const std::string& stream, const std::string& subject) {
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = stream.c_str();
  // Nothing read here is acknowledged, so this temporary consumer must not expect it.
  options.Config.AckPolicy = js_AckNone;
  options.Config.DeliverPolicy = js_DeliverAll;
  natsSubscription* subscription = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_PullSubscribe(&subscription, js_, subject.c_str(), nullptr, nullptr, &options, &code);
  if (s != NATS_OK) return fail("cannot read " + subject + " of " + stream + ": " + status_text(s, code));
  // What the consumer had waiting when it was made is what there was.
  jsConsumerInfo* info = nullptr;
  s = natsSubscription_GetConsumerInfo(&info, subscription, nullptr, &code);
  std::uint64_t pending = 0;
  if (s == NATS_OK) {
    pending = info->NumPending;
    jsConsumerInfo_Destroy(info);
  }
  std::vector<Delivery> out;
  // The count taken above bounds the loop: 600 waiting messages come as 256, 256 and 88 when
  // batches are full, and a short batch leaves more for the next round.
  while (s == NATS_OK && out.size() < pending) {
    natsMsgList list{};
    const int batch = static_cast<int>(std::min<std::uint64_t>(pending - out.size(), 256));
    s = natsSubscription_Fetch(&list, subscription, batch, 5000, nullptr);
    for (int i = 0; s == NATS_OK && i < list.Count; ++i) {
      Delivery d = delivery_of(stream, list.Msgs[i]);
      d.message = nullptr;  // freed with the list
      out.push_back(std::move(d));
    }
    natsMsgList_Destroy(&list);
  }
  // The clean-up leaves s alone, so a failed fetch is still reported below and the messages read
  // so far are dropped.
  natsSubscription_Unsubscribe(subscription);
  natsSubscription_Destroy(subscription);
  if (s != NATS_OK) return fail("cannot read " + subject + " of " + stream + ": " + status_text(s, code));
  return out;
}

std::vector<Delivery> BusLink::next(std::chrono::milliseconds wait) {
  std::vector<Delivery> out;
  for (const Followed& f : followed_) {
    natsMsgList list{};
    // Streams are asked one after another, so waits add up: three idle streams with a wait of 200
    // ms take about 600 ms.
    natsStatus s = natsSubscription_Fetch(&list, f.subscription, 64, static_cast<std::int64_t>(wait.count()), nullptr);
    if (s != NATS_OK) continue;  // nothing there (a time-out) or the bus is away for now
    for (int i = 0; i < list.Count; ++i) {
      out.push_back(delivery_of(f.stream, list.Msgs[i]));
      // The delivery owns the message now; clearing the slot keeps the list's destroy call from
      // freeing it.
      list.Msgs[i] = nullptr;
    }
    natsMsgList_Destroy(&list);
  }
  return out;
}

void BusLink::ack(Delivery& delivery) {
  // Makes a second ack, or one on a delivery from the history reads, do nothing.
  if (!delivery.message) return;
  natsMsg_Ack(delivery.message, nullptr);
  natsMsg_Destroy(delivery.message);
  delivery.message = nullptr;
}

// As no acknowledgement is sent, the server offers the message again once the consumer's 30-second
// wait is over.
void BusLink::release(Delivery& delivery) {
  natsMsg_Destroy(delivery.message);
  delivery.message = nullptr;
}

}  // namespace brovask::standin
