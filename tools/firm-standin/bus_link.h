#pragma once
// The stand-ins' side of the bus: one TLS connection with user and password
// (the console's four environment variables), JetStream streams, durable
// pull consumers of their own, and publishing an envelope with its headers.
// Used by one thread at a time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "envelope/envelope.h"

typedef struct __natsConnection natsConnection;
typedef struct __natsOptions natsOptions;
typedef struct __jsCtx jsCtx;
typedef struct __natsSubscription natsSubscription;
typedef struct __natsMsg natsMsg;

namespace brovask::standin {

struct BusSettings {
  std::string url;
  std::string user;
  std::string password;
  std::string ca_file;

  // NATS_URL, NATS_USER, NATS_PASSWORD, NATS_CA_FILE; the first one missing
  // fails with "missing env var <name>".
  static Result<BusSettings> from_environment();
};

// One message of a followed stream, acknowledged by BusLink::ack.
struct Delivery {
  std::string stream;
  std::string subject;
  std::uint64_t sequence = 0;
  std::string payload;
  natsMsg* message = nullptr;  // owned by the delivery until acknowledged
};

struct Published {
  std::uint64_t sequence = 0;
  bool duplicate = false;  // the stream had this message id already
};

class BusLink {
 public:
  // Connects (TLS with the CA file as the only trust); `name` is the
  // connection's name on the server.
  static Result<std::unique_ptr<BusLink>> connect(const BusSettings& settings, const std::string& name);
  ~BusLink();
  BusLink(const BusLink&) = delete;
  BusLink& operator=(const BusLink&) = delete;

  // Creates the stream (file storage) or brings its subjects up to date.
  Result<void> ensure_stream(const std::string& name, const std::vector<std::string>& subjects);
  // The names of the streams that start with `prefix`.
  Result<std::vector<std::string>> stream_names(const std::string& prefix);
  // When the stream was created (nanoseconds since the epoch); none when it
  // does not exist.
  Result<std::optional<std::int64_t>> stream_created(const std::string& name);

  // Publishes the envelope's JSON with its headers and the message id, and
  // waits for the acknowledgement.
  Result<Published> publish(const std::string& subject, const EventEnvelope& envelope,
                                const std::string& message_id);

  // Follows the stream (only `filter` of it, when given) with the durable
  // consumer `durable` (made on the first call, kept by the server, so a
  // restart resumes after the last acknowledged message). Answers the
  // stream sequence up to which every message was acknowledged before.
  Result<std::uint64_t> follow(const std::string& stream, const std::string& durable,
                               const std::string& filter = {});
  bool follows(const std::string& stream) const;
  // The messages at sequences 1..up_to of the stream, in order (missing ones
  // left out), without any consumer.
  Result<std::vector<Delivery>> read_stream(const std::string& stream, std::uint64_t up_to);
  // The messages of the stream on `subject` (wildcards allowed) at the time
  // of the call, in order, without a consumer that outlives the call.
  Result<std::vector<Delivery>> read_subject(const std::string& stream, const std::string& subject);

  // The next messages of the followed streams, waiting up to `wait` for each
  // stream that has none.
  std::vector<Delivery> next(std::chrono::milliseconds wait);
  // Acknowledges and frees the message.
  void ack(Delivery& delivery);
  // Frees a message that is not acknowledged (it comes again later).
  static void release(Delivery& delivery);

 private:
  BusLink() = default;
  struct Followed {
    std::string stream;
    natsSubscription* subscription = nullptr;
  };
  natsOptions* options_ = nullptr;
  natsConnection* connection_ = nullptr;
  jsCtx* js_ = nullptr;
  std::vector<Followed> followed_;
};

}  // namespace brovask::standin
