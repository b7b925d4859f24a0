/*
 * Sends a message to JetStream, waits for its acknowledgement and sorts failures by whether
 * sending again could help. publish() checks the subject and measures the message before anything
 * reaches the client library, then builds a client message, hands it over and reads the
 * acknowledgement. The status tables below turn the client's statuses into the refused flag and
 * the failure text. The connection is borrowed and the JetStream context owned; publish() changes
 * neither member.
 */
#include "outbox/live_client.h"

#include <climits>
#include <stdexcept>

#include "outbox/payload_limit.h"

namespace brovask {
namespace {

// The client's last error text without its "(file.c:123): " origin, when it
// belongs to the status just returned.
std::string client_error_text(natsStatus status) {
  std::string text = natsStatus_GetText(status);
  natsStatus last = NATS_OK;
  const char* detail = nats_GetLastError(&last);
  if (last != status || detail == nullptr) return text;
  std::string_view d = detail;
  if (d.starts_with('(')) {
    if (auto end = d.find("): "); end != std::string_view::npos) d.remove_prefix(end + 3);
  }
  // A detail of "(x.c:12): no route" adds ": no route" to the status text; one that merely repeats
  // the status text adds nothing.
  if (!d.empty() && d != text) {
    text += ": ";
    text += d;
  }
  return text;
}

// Statuses with which the client refuses a message that it will never take.
bool never_succeeds(natsStatus status) {
  return status == NATS_MAX_PAYLOAD || status == NATS_INVALID_SUBJECT || status == NATS_INVALID_ARG;
}

// Statuses of a failed hand-over: the message never left this process.
bool handover_failed(natsStatus status) {
  switch (status) {
    case NATS_CONNECTION_CLOSED:
    case NATS_CONNECTION_DISCONNECTED:
    case NATS_INSUFFICIENT_BUFFER:
    case NATS_DRAINING:
    case NATS_STALE_CONNECTION:
    case NATS_NO_MEMORY:
    case NATS_NO_SERVER_SUPPORT:
      return true;
    default:
      return false;
  }
}

struct MsgHandle {
  natsMsg* msg = nullptr;
  ~MsgHandle() { natsMsg_Destroy(msg); }
};

struct AckHandle {
  jsPubAck* ack = nullptr;
  ~AckHandle() { jsPubAck_Destroy(ack); }
};

}  // namespace

bool is_publish_subject(std::string_view subject) {
  if (subject.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // "a..b" yields an empty second token; in "a." the search restarts at the very end and yields
    // an empty last one, so both are refused. "a*" passes, as a wildcard counts only as a whole
    // token.
    std::size_t dot = subject.find('.', start);
    std::string_view token = subject.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (token.empty() || token == "*" || token == ">") return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control
    // character test.
    for (unsigned char c : token) {
      if (c <= 0x20 || c == 0x7f) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

LiveClient::LiveClient(natsConnection* connection, std::chrono::milliseconds ack_wait)
    : connection_(connection) {
  if (connection == nullptr) throw std::runtime_error("live client needs a connection");
  jsOptions options;
  jsOptions_Init(&options);
  options.Wait = ack_wait.count();
  natsStatus s = natsConnection_JetStream(&js_, connection, &options);
  if (s != NATS_OK) throw std::runtime_error("cannot make JetStream context: " + client_error_text(s));
}

// Only the context is destroyed here; the connection stays with the caller.
LiveClient::~LiveClient() { jsCtx_Destroy(js_); }

PublishOutcome LiveClient::publish(std::string_view subject, std::string_view payload,
                                   std::span<const HeaderPair> headers, std::string_view msg_id) const {
  if (!is_publish_subject(subject)) {
    return std::unexpected(PublishFailure{true, "Invalid Subject: not a valid publish subject"});
  }
  // The server closes a connection that sends more than its maximum payload,
  // counting headers too, so the message is measured before it is handed over.
  const std::uint64_t size = message_size(payload, headers, msg_id);
  if (auto fits = check_message_size(size, natsConnection_GetMaxPayload(connection_)); !fits) {
    return std::unexpected(PublishFailure{true, fits.error().message});
  }
  // natsMsg_Create takes the length as an int, so a larger size must not reach the cast below.
  if (payload.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(PublishFailure{true, "Maximum Payload Exceeded"});
  }
  const std::string subj(subject);
  MsgHandle m;
  natsStatus s = natsMsg_Create(&m.msg, subj.c_str(), nullptr, payload.data(),
                                static_cast<int>(payload.size()));
  for (const auto& [name, value] : headers) {
    // After a failed create there is no message to set headers on; the first failing status is the
    // one reported.
    if (s != NATS_OK) break;
    s = natsMsgHeader_Set(m.msg, name.c_str(), value.c_str());
  }
  if (s == NATS_OK) s = natsMsgHeader_Set(m.msg, "Nats-Msg-Id", std::string(msg_id).c_str());
  if (s != NATS_OK) return std::unexpected(PublishFailure{never_succeeds(s), client_error_text(s)});

  AckHandle ack;
  jsErrCode code = static_cast<jsErrCode>(0);
  // Without options of its own the call waits as long as the context's Wait. The message stays
  // ours, and MsgHandle frees it on every return.
  s = js_PublishMsg(&ack.ack, js_, m.msg, nullptr, &code);
  if (s == NATS_OK && ack.ack != nullptr) {
    return PublishAck{ack.ack->Stream ? ack.ack->Stream : "", ack.ack->Sequence, ack.ack->Duplicate};
  }
  if (s == NATS_OK) s = NATS_ERR;
  // The server's limit is read again for the text, since a reconnect may have changed it after the
  // check above.
  if (s == NATS_MAX_PAYLOAD) {
    return std::unexpected(PublishFailure{true, oversize_text(size, natsConnection_GetMaxPayload(connection_))});
  }
  // Tested before the general status, which does not tell that the stream's own size limit was the
  // cause.
  if (code == JSStreamMessageExceedsMaximumErr) {
    return std::unexpected(PublishFailure{true, stream_oversize_text(size)});
  }
  if (never_succeeds(s)) return std::unexpected(PublishFailure{true, client_error_text(s)});
  if (handover_failed(s)) return std::unexpected(PublishFailure{false, client_error_text(s)});
  // The stream may have stored the message although no acknowledgement came; a resend under the
  // same msg_id lets JetStream recognise the duplicate.
  return std::unexpected(PublishFailure{false, "publish not acknowledged: " + client_error_text(s)});
}

}  // namespace brovask
