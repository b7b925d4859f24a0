#pragma once
// The bus supervisor and the bus session.
//
// The supervisor is one dedicated thread for the life of the process: it
// connects (connect_bus), runs one session on the connection, and when the
// session ends with its text connects again: at once after a tenant switch
// or a regained connection, after 2 s otherwise; a failed connect is tried
// again after 2, 4, 8, 16, 30, 30, ... s.
//
// A session tidies the outbox, reloads the model when it disagrees with the
// cache, checks the core stream, attaches the active tenant's stream,
// replays what the cache has not seen (tenant stream first), declares the
// model hydrated, drains the outbox and starts its retry task, then follows
// both streams live: every message goes through ingest_message; every
// 300 ms the pending feed goes out as bus://feed and, once the consumers
// have caught up (or 5 s after the last one), a snapshot delta; every 10 s
// the stream heads are checked against the cache. A session always ends
// with a text, never with success.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "bus/connection.h"
#include "bus/event_queue.h"
#include "bus/ingest.h"
#include "state/app_state.h"

namespace brovask {

inline constexpr std::string_view kCoreStreamName = "BROVASK_EVENTS";
inline constexpr std::string_view kTenantContextChanged = "tenant context changed — restarting session";
inline constexpr std::string_view kSupervisorStopped = "bus supervisor stopped";
inline constexpr std::chrono::milliseconds kTickPeriod{300};
inline constexpr std::chrono::seconds kCheckPeriod{10};
inline constexpr std::chrono::seconds kReplayIdleWindow{30};
inline constexpr std::uint64_t kReplayBatch = 500;

// What the parts of one session share.
struct SessionLink {
  AppStateHandle state;
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;
  std::uint64_t generation = 0;
  std::shared_ptr<EventQueue> queue;
};

// Replays one stream from its stored watermark until its consumer has
// nothing pending, in cache transactions of 500 messages. Returns the
// number of messages that changed the model.
Result<std::uint64_t> replay_stream(const SessionLink& link, const std::string& stream,
                                    const std::vector<std::string>& filters, StreamKind kind);

// Hands one consumed message to the ingest; a message outside the filter
// subjects only moves its stream's watermark. `checked`: the message's
// checks when its consumer made them on delivery; `writes`: where a
// replay's cache writes and feed items go (else to the cache and the shared
// feeds at once).
Result<IngestOutcome> ingest_delivered(const SessionLink& link, const BusMessage& message, StreamKind kind,
                                       bool replay, std::optional<CheckedFact> checked = std::nullopt,
                                       ReplayWrites* writes = nullptr);

// Runs one session on the connection until it ends; returns its text.
// A stop request ends it with kSupervisorStopped.
std::string run_bus_session(const AppStateHandle& state, const BusConnection& connection, std::stop_token stop = {});

// The pause after a failed connect that followed the pause `current`.
std::chrono::seconds next_connect_backoff(std::chrono::seconds current);

// True for the two session texts after which the supervisor connects again at once.
bool session_superseded(std::string_view text);

// The supervisor's loop; returns only when stop is requested (or a guard it
// needs is broken, which ends it for good).
void run_bus_supervisor(AppStateHandle state, std::stop_token stop = {});

// Starts the supervisor on a detached thread of its own, for the life of
// the process.
void spawn_bus_supervisor(AppStateHandle state);

// The supervisor on a thread that can be stopped: the destructor (or stop())
// ends the running session and waits for the thread.
class BusSupervisor {
 public:
  explicit BusSupervisor(AppStateHandle state);
  ~BusSupervisor();
  BusSupervisor(const BusSupervisor&) = delete;
  BusSupervisor& operator=(const BusSupervisor&) = delete;
  void stop();

 private:
  std::jthread thread_;
};

}  // namespace brovask
