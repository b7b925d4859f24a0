#pragma once
// The outbox drain: sends the "queued" rows to JetStream, oldest first, one
// at a time, each with its stored subject, payload and headers and with
// Nats-Msg-Id set to its message id (so every attempt of a row de-duplicates
// on the bus). A row keeps failing: after its tenth failure in one bus
// session it is parked as "failed" and the drain goes on with the next.
//
// The retry task drains every 10 s, or at once when AppState::outbox_wake is
// signalled, while a bus client exists and the bus is Connected; it ends at
// the first cycle without a client, or when its session stops it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/error.h"
#include "outbox/live_client.h"
#include "state/app_state.h"

namespace brovask {

// Failed attempts after which a queued row is parked.
inline constexpr std::int64_t kOutboxParkAfter = 10;
// The retry task's period.
inline constexpr std::chrono::seconds kOutboxRetryPeriod{10};

// One drain run: the number of rows acknowledged, or the text of the failure
// that ended it (a read of the outbox, a send below the parking threshold, a
// failed write after an acknowledgement). A stop request ends it after the
// row in flight, with what was sent so far.
Result<std::uint64_t> flush_outbox(AppState& state, const LiveClient& client, std::stop_token stop = {});

// The retry task's body; returns when no bus client exists at a wake-up or
// when stop is requested.
void outbox_retry_loop(std::stop_token stop, AppStateHandle state);

// The retry task of one bus session, on a thread of its own. Destroying it
// (or stop()) asks the loop to end and waits for it; a send in flight is
// finished first.
class OutboxRetryTask {
 public:
  explicit OutboxRetryTask(AppStateHandle state);
  ~OutboxRetryTask();
  OutboxRetryTask(const OutboxRetryTask&) = delete;
  OutboxRetryTask& operator=(const OutboxRetryTask&) = delete;

  void stop();

 private:
  std::jthread thread_;
};

}  // namespace brovask
