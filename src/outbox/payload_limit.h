#pragma once
// The largest message the bus takes. The server announces its maximum
// payload when a client connects; the last one announced is kept in AppState
// and in the shared cache's meta, so that a command too large for the bus is
// refused at once even while the bus is away, and after a restart.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "outbox/live_client.h"
#include "state/app_state.h"

namespace brovask {

// The bytes of a message as the server counts them against its maximum
// payload: the header block as the client writes it (the headers set in list
// order, a name set again replacing its value, then Nats-Msg-Id = msg_id),
// plus the payload. A value is counted up to its first NUL, as it is sent.
std::uint64_t message_size(std::string_view payload, std::span<const HeaderPair> headers, std::string_view msg_id);

// "message of <size> bytes exceeds the bus's maximum payload of <max_payload> bytes"
std::string oversize_text(std::uint64_t size, std::int64_t max_payload);

// "message of <size> bytes exceeds the stream's maximum message size": the
// stream's own limit (JetStream error 10054), which the server does not announce.
std::string stream_oversize_text(std::uint64_t size);

// The refusal of a message of `size` bytes when it is over a known limit (a
// positive max_payload); success otherwise.
Result<void> check_message_size(std::uint64_t size, std::int64_t max_payload);

// The last limit a server announced; 0 when none was ever known.
std::int64_t known_max_payload(const AppState& state);

// Keeps the limit a server just announced (values below 1 are ignored),
// writing it to the shared cache's meta when it changed. Takes "outbox lock".
void remember_max_payload(AppState& state, std::int64_t max_payload);

// Loads the stored limit at start; a missing or unreadable value leaves none
// known. Takes "outbox lock".
void recall_max_payload(AppState& state);

}  // namespace brovask
