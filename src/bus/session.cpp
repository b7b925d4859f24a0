/*
 * Keeps the application connected to the bus and runs one session after another on the
 * supervisor's thread. A session first brings model and cache into step, then replays the tenant
 * and core streams, and only then follows them live from the stored watermarks. Deliveries, resync
 * wakes and stop requests all arrive through the session's one EventQueue, so live_loop handles
 * them one at a time between its timed work. A session ends by returning a text, and the
 * supervisor decides from that text whether to pause before it connects again.
 */
#include "bus/session.h"

#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "bus/bus_status.h"
#include "bus/ordered_consumer.h"
#include "bus/tenant_attach.h"
#include "caches/cache_meta.h"
#include "caches/hydration.h"
#include "config/topology.h"
#include "model/projection_store.h"
#include "outbox/command_ledger.h"
#include "outbox/drain.h"
#include "state/host.h"
#include "views/feed_json.h"
#include "views/snapshot_emit.h"

namespace brovask {
namespace {

using Clock = std::chrono::steady_clock;

std::string decimal(std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room; it writes no
  // terminator, hence the end pointer.
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Turns a wake of AppState::resync_notify into a Resync event of the
// session's queue. Ending it takes the wake it gives itself; a wake that
// came meanwhile is one the next session would discard anyway.
class ResyncBridge {
 public:
  // The thread serves a single wake and ends, which is enough because one Resync event ends the
  // session. stopping_ is declared before thread_, so it is set up before the thread can read it.
  ResyncBridge(AppState& state, std::shared_ptr<EventQueue> queue)
      : state_(state), thread_([this, queue = std::move(queue)] {
          state_.resync_notify.wait();
          if (!stopping_) queue->push(BusEvent{BusEvent::Kind::Resync, 0, nullptr});
        }) {}
  ~ResyncBridge() {
    // Must come before the notify: the thread then sees that the wake is the destructor's own and
    // pushes no Resync.
    stopping_ = true;
    state_.resync_notify.notify();
    thread_.join();
    // The permit given just now is left when the thread had already gone.
    state_.resync_notify.try_take();
  }

 private:
  AppState& state_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Outbox rows start the session with a fresh failure count; settled rows
// older than a day go.
void prepare_outbox(AppState& state) {
  auto db = state.shared_db.lock();
  if (!*db) return;
  (void)(*db)->exec("UPDATE outbox SET attempts = 0 WHERE state = 'queued'");
  // Queued rows are never touched here, whatever their age. A row that was never updated is aged
  // by its creation time.
  auto st = (*db)->prepare(
      "DELETE FROM outbox WHERE state IN ('applied', 'rejected', 'sent')\n"
      "AND datetime(COALESCE(updated_at, created_at)) < datetime('now', ?1)");
  if (st && st->bind_all(std::string("-86400 seconds"))) (void)st->run();
}

// Compares the model's two positions with the watermarks stored in the cache and rebuilds the
// model when either differs. A model at (1200, 80) against a cache at (1200, 75) is reloaded,
// although the core side agrees. A missing projection counts as (0, 0), so it passes when the
// cache is empty too.
void reload_model_if_out_of_step(AppState& state) {
  std::uint64_t core = 0, tenant = 0;
  {
    auto proj = state.projection.lock();
    if (*proj) {
      core = (*proj)->core_seq;
      tenant = (*proj)->tenant_seq;
    }
  }
  if (core == read_core_watermark(state) && tenant == read_tenant_watermark(state)) return;
  log::warn(log::kState, "in-memory projection (" + decimal(core) + ", " + decimal(tenant) +
                             ") disagrees with the cache — reloading it from the cache");
  *state.projection.lock() = std::make_shared<ProjectionStore>(projection_new());
  state.last_emitted.lock()->fill(0);
  // The reloaded model has not caught up with the streams yet; session_body sets the flag again
  // once both replays are through.
  state.hydrated_flag = false;
  HydrationReport report = hydrate_from_cache(state);
  settle_failed_hydration(state, report);
  emit_full_snapshot(state);
}

void emit_hydrated(AppState& state) {
  // Without a window the send counts as failed and is only logged; the session goes on.
  Result<void> sent = state.app_handle ? state.app_handle->emit("bus://hydrated", true) : fail("no window to emit to");
  if (!sent) log::error(log::kState, "cannot emit hydrated: " + sent.error().message);
}

void emit_feed(AppState& state) {
  PendingFeed items;
  {
    auto pending = state.pending_feed.lock();
    // Swapping empties the shared list in one step, so the lock is not held while the items are
    // turned into text and sent.
    items.swap(*pending);
  }
  if (items.empty()) return;
  Result<void> sent = state.app_handle ? state.app_handle->emit_text("bus://feed", feed_items_text(items))
                                       : fail("no window to emit to");
  if (!sent) log::error(log::kBus, "cannot emit feed: " + sent.error().message);
}

// The 10 s check of the stream heads. True when it reset the projection:
// the consumers then read positions the model no longer has.
bool check_stream_heads(const SessionLink& link, const std::optional<TenantStream>& tenant) {
  AppState& state = *link.state;
  std::shared_ptr<LiveClient> client;
  {
    std::lock_guard g(state.live_client.mutex);
    // The copied pointer keeps the client alive during the requests below, even if the supervisor
    // clears the shared one meanwhile.
    client = state.live_client.value;
  }
  if (!client) return false;
  // After a tenant switch the watermarks may belong to another tenant than this session's stream,
  // so nothing is compared.
  if (state.tenant_generation.load() != link.generation) return false;
  jsCtx* js = client->jetstream();
  const std::string core_name(kCoreStreamName);
  std::uint64_t w = read_core_watermark(state);
  // A watermark of 0 means there is no stored position to hold against the log.
  if (w != 0) {
    // A head that cannot be fetched proves nothing about the log, so it leads to no reset and the
    // tenant check still follows.
    if (auto head = fetch_stream_head(js, core_name)) {
      auto [first, last] = *head;
      // With a watermark of 5000 and a last sequence of 4200, the cache holds facts the log no
      // longer has.
      if (last < w) {
        log::warn(log::kBus, "stream " + core_name + " head (" + decimal(last) + ") is behind the local cache (" +
                                 decimal(w) +
                                 ") — the log was purged/rewound mid-session; rebuilding the projection from the new log");
        return projection_reset(state, link.generation);
      }
      if (purged_past(first, w)) {
        log::warn(log::kBus, "stream " + core_name + " first_seq (" + decimal(first) + ") is past the local cache (" +
                                 decimal(w) + ") — out-of-band purge; rebuilding the projection from the remaining log");
        return projection_reset(state, link.generation);
      }
    }
  }
  if (!tenant) return false;
  std::uint64_t wt = read_tenant_watermark(state);
  if (wt == 0) return false;
  auto head = fetch_stream_head(js, tenant->name);
  if (!head) return false;
  auto [first, last] = *head;
  if (last < wt || purged_past(first, wt)) {
    log::warn(log::kBus, "tenant stream " + tenant->name + " (first " + decimal(first) + ", head " + decimal(last) +
                             ") is inconsistent with the local cache (" + decimal(wt) +
                             ") — the tenant log was purged/rewound mid-session; rebuilding the projection from the new log");
    return projection_reset(state, link.generation);
  }
  return false;
}

std::string live_loop(const SessionLink& link, const StreamDecl& core_decl, const std::optional<TenantStream>& tenant) {
  AppState& state = *link.state;
  const std::string core_name(kCoreStreamName);
  // The consumer starts from the watermark the replay left in the cache, so live delivery carries
  // on where the replay ended.
  auto core = OrderedConsumer::open(link.nc, link.js, core_name, core_decl.subjects, read_core_watermark(state),
                                    link.queue, check_fact);
  if (!core) return core.error().message;
  log::info(log::kBus, "live: core delivery established");
  std::unique_ptr<OrderedConsumer> tenant_consumer;
  if (tenant) {
    auto opened = OrderedConsumer::open(link.nc, link.js, tenant->name, tenant->filters,
                                        read_tenant_watermark(state), link.queue, check_fact);
    if (!opened) return opened.error().message;
    tenant_consumer = std::move(*opened);
  }
  log::info(log::kBus, "live: tenant delivery established", {{"tenant", tenant.has_value()}});

  // Its destructor joins the thread on every return from here on, so no Resync is pushed to this
  // queue after the loop has ended.
  ResyncBridge bridge(state, link.queue);
  std::uint64_t core_pending = 0, tenant_pending = 0;
  bool model_changed = false;
  std::optional<Clock::time_point> last_tick_delta;
  // Both timers are due at once, so the first passes send what the replay left in the feed and
  // check the stream heads before waiting for messages.
  auto next_tick = Clock::now();
  auto next_check = Clock::now();

  auto consumers_ahead_of_model = [&] {
    auto proj = state.projection.lock();
    if (!*proj) return false;
    if ((*proj)->core_seq < (*core)->last_stream_seq()) return true;
    return tenant_consumer && (*proj)->tenant_seq < tenant_consumer->last_stream_seq();
  };

  // Returns nothing to let the loop go on, or the text that ends the session. The event first
  // passes through its consumer, and only what that hands back is ingested.
  auto on_message = [&](OrderedConsumer& consumer, BusEvent& event, StreamKind kind,
                        std::uint64_t& pending) -> std::optional<std::string> {
    auto taken = consumer.take(event);
    if (!taken)
      return (kind == StreamKind::Tenant ? "tenant live delivery error: " : "live delivery error: ") +
             taken.error().message;
    if (!*taken) return std::nullopt;
    // What is still waiting on the server for this consumer; the tick uses it to tell whether the
    // session has caught up.
    pending = (*taken)->pending;
    auto outcome = ingest_delivered(link, **taken, kind, false, std::move(event.checked));
    if (!outcome) return outcome.error().message;
    if (*outcome == IngestOutcome::Changed) model_changed = true;
    // A fact that moved a watermark back below what its consumer has read
    // (the reseed marker sets the tenant's to 0 so that the tenant log is
    // read again) leaves that consumer at positions the model no longer
    // has; one more message from it would become the watermark and the
    // rebuild would never happen. Start again from the stored watermarks.
    if (consumers_ahead_of_model()) return std::string(kTenantContextChanged);
    return std::nullopt;
  };

  while (true) {
    auto now = Clock::now();
    if (now >= next_tick) {
      emit_feed(state);
      // A changed model is sent once both streams are caught up, or at the latest about 5 seconds
      // after the previous delta. With 300 messages pending and a delta sent 2 seconds ago it
      // waits. Until the first delta has gone out, only being caught up counts.
      if (model_changed &&
          ((last_tick_delta && now - *last_tick_delta >= std::chrono::seconds(5)) ||
           (core_pending == 0 && tenant_pending == 0))) {
        emit_snapshot_delta(state);
        last_tick_delta = Clock::now();
        model_changed = false;
      }
      // Counted from the end of the work, so a slow emit delays later ticks instead of making them
      // pile up.
      next_tick = Clock::now() + kTickPeriod;
      continue;
    }
    if (now >= next_check) {
      bool reset = check_stream_heads(link, tenant);
      next_check = Clock::now() + kCheckPeriod;
      // The open consumers stand at positions from before the reset, so the session has to end and
      // open new ones.
      if (reset) return std::string(kTenantContextChanged);
      continue;
    }
    for (OrderedConsumer* c : {core->get(), tenant_consumer.get()}) {
      // The heartbeat is looked at only when its deadline has passed; without a tenant stream the
      // second pointer is null.
      if (c == nullptr || now < c->heartbeat_deadline()) continue;
      if (auto r = c->check_heartbeat(); !r)
        return (c == tenant_consumer.get() ? "tenant live delivery error: " : "live delivery error: ") +
               r.error().message;
    }
    // Sleeps until the earliest of the tick, the head check and the heartbeat deadlines, so none
    // of them waits for a message to arrive.
    auto deadline = std::min(next_tick, next_check);
    deadline = std::min(deadline, (*core)->heartbeat_deadline());
    if (tenant_consumer) deadline = std::min(deadline, tenant_consumer->heartbeat_deadline());
    auto event = link.queue->wait_until(deadline);
    // No event means the deadline came first; the next pass does whatever is due.
    if (!event) continue;
    if (event->kind == BusEvent::Kind::Stop) return std::string(kSupervisorStopped);
    if (event->kind == BusEvent::Kind::Resync) return std::string(kTenantContextChanged);
    std::optional<std::string> ended;
    // An event that neither consumer owns is passed over and changes nothing.
    if ((*core)->owns(*event)) ended = on_message(**core, *event, StreamKind::Core, core_pending);
    else if (tenant_consumer && tenant_consumer->owns(*event))
      ended = on_message(*tenant_consumer, *event, StreamKind::Tenant, tenant_pending);
    if (ended) return *ended;
  }
}

std::string session_body(const SessionLink& link) {
  AppState& state = *link.state;
  prepare_outbox(state);
  // Comes before the stream checks and replays, which rely on the stored watermarks describing the
  // model.
  reload_model_if_out_of_step(state);

  auto decl = find_stream(state.topology, kCoreStreamName);
  if (!decl) return decl.error().text();
  const StreamDecl& core_decl = **decl;
  const std::string core_name(kCoreStreamName);

  jsStreamInfo* si = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  if (natsStatus s = js_GetStreamInfo(&si, link.js, core_name.c_str(), nullptr, &jerr); s != NATS_OK)
    return "stream " + core_name + " unavailable (run the provisioner): " + nats_error_text(s);
  // Copied out first, because the info block is freed on the next line.
  std::uint64_t first = si->State.FirstSeq, last = si->State.LastSeq;
  jsStreamInfo_Destroy(si);
  std::uint64_t w = read_core_watermark(state);
  // A log that ends at 320 under a watermark of 500 was rewound. No live consumer is open yet, so
  // the session can reset and go on instead of ending as the live check does.
  if (last < w) {
    log::warn(log::kBus, "stream head (" + decimal(last) + ") is behind the local cache (" + decimal(w) +
                             ") — the log was rewound (snapshot restore?); rebuilding the projection from the new log");
    projection_reset(state, link.generation);
  } else if (purged_past(first, w)) {
    log::warn(log::kBus, "stream " + core_name + " first_seq (" + decimal(first) + ") is past the local cache (" +
                             decimal(w) + ") — out-of-band purge; rebuilding the projection from the remaining log");
    projection_reset(state, link.generation);
  }

  std::string tenant_id = *state.active_tenant_id.lock();
  auto attached = attach_tenant_stream(link.js, state, tenant_id, link.generation);
  if (!attached) return attached.error().text;
  std::optional<TenantStream> tenant = std::move(*attached);

  if (tenant) {
    if (auto r = replay_stream(link, tenant->name, tenant->filters, StreamKind::Tenant); !r) return r.error().message;
  }
  if (auto r = replay_stream(link, core_name, core_decl.subjects, StreamKind::Core); !r) return r.error().message;

  // Reached only when each replay succeeded; an earlier return leaves the flag as it was.
  state.hydrated_flag = true;
  emit_hydrated(state);
  emit_snapshot_delta(state);
  {
    std::uint64_t applied = 0, seq = 0;
    {
      auto proj = state.projection.lock();
      if (*proj) {
        applied = (*proj)->applied_events;
        seq = std::max((*proj)->core_seq, (*proj)->tenant_seq);
      }
    }
    log::info(log::kBus, "projection hydrated: " + decimal(applied) + " applied events, seq " + decimal(seq));
  }

  std::shared_ptr<LiveClient> client;
  {
    std::lock_guard g(state.live_client.mutex);
    client = state.live_client.value;
  }
  if (client) {
    // A failed flush does not end the session: the retry task below takes over the queued rows.
    auto flushed = flush_outbox(state, *client);
    if (!flushed) log::warn(log::kBus, "outbox flush deferred to the connected retry loop: " + flushed.error().message);
    else if (*flushed != 0) emit_queue_count(state);
  }
  // Lives as long as live_loop runs and is destroyed when the session returns.
  OutboxRetryTask retry(link.state);
  return live_loop(link, core_decl, tenant);
}

void pause_for(std::chrono::seconds d, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock g(m);
  // The predicate is never true and nobody notifies, so only the elapsed time or a stop request
  // ends the wait.
  cv.wait_for(g, stop, d, [] { return false; });
}

}  // namespace

std::string run_bus_session(const AppStateHandle& state, const BusConnection& connection, std::stop_token stop) {
  // Drops a wake left from before this session, which would otherwise end it as soon as the bridge
  // starts.
  state->resync_notify.try_take();
  SessionLink link{state, connection.connection(), connection.client()->jetstream(), state->tenant_generation.load(),
                   std::make_shared<EventQueue>()};
  // If the stop was requested already, the callback runs right here, so the Stop event is queued
  // either way. Its own pointer to the queue keeps that valid.
  std::stop_callback on_stop(stop, [queue = link.queue] { queue->push(BusEvent{BusEvent::Kind::Stop, 0, nullptr}); });
  return session_body(link);
}

std::chrono::seconds next_connect_backoff(std::chrono::seconds current) {
  // Starting from 2 seconds the waits are 2, 4, 8, 16, 30 and then 30 again.
  return std::min(current * 2, std::chrono::seconds(30));
}

// These two texts mean the session gave way to a changed context rather than broke, so the
// supervisor reconnects without a pause.
bool session_superseded(std::string_view text) {
  return text == kSessionSuperseded || text == kTenantContextChanged;
}

void run_bus_supervisor(AppStateHandle state, std::stop_token stop) {
  try {
    auto backoff = std::chrono::seconds(2);
    while (!stop.stop_requested()) {
      set_bus_status(*state, BusState::Connecting, std::nullopt);
      auto connection = connect_bus(state);
      if (!connection) {
        set_bus_status(*state, BusState::Reconnecting, "connect failed: " + connection.error().message);
        pause_for(backoff, stop);
        backoff = next_connect_backoff(backoff);
        continue;
      }
      // A connection that succeeded starts the next series of failures at the short wait again.
      backoff = std::chrono::seconds(2);
      {
        std::lock_guard g(state->live_client.mutex);
        state->live_client.value = (*connection)->client();
      }
      set_bus_status(*state, BusState::Connected, std::nullopt);
      std::string text = run_bus_session(state, **connection, stop);
      // Read once, so that the status report and the pause below act on the same answer even if a
      // stop comes in between.
      bool stopping = stop.stop_requested();
      if (!stopping) {
        log::error(log::kBus, "bus session ended: " + text);
        set_bus_status(*state, BusState::Reconnecting, "session ended: " + text);
      }
      {
        std::lock_guard g(state->live_client.mutex);
        // The shared client is withdrawn before the connection is dropped, so others stop finding
        // it first.
        state->live_client.value.reset();
      }
      connection->reset();
      if (!stopping && !session_superseded(text)) pause_for(std::chrono::seconds(2), stop);
    }
  } catch (const std::exception& e) {
    // A broken guard: nothing this task does can be trusted any more.
    log::error(log::kBus, std::string("bus supervisor stopped: ") + e.what());
  }
}

void spawn_bus_supervisor(AppStateHandle state) {
  // The detached thread carries its own handle to the state, and nothing here waits for it to end.
  std::thread([state = std::move(state)] { run_bus_supervisor(state); }).detach();
}

// std::jthread passes its own stop token to the function, and stop() signals through that token.
BusSupervisor::BusSupervisor(AppStateHandle state)
    : thread_([state = std::move(state)](std::stop_token stop) { run_bus_supervisor(state, stop); }) {}

BusSupervisor::~BusSupervisor() { stop(); }

void BusSupervisor::stop() {
  // A second call finds nothing to join, so the destructor may follow an explicit stop(). It
  // blocks until the supervisor has returned, so it must not be called from that thread.
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace brovask
