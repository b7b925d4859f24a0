/*
 * Brings one bus message into the tenant's model and cache, the command ledger and the feed. An
 * invalid message is skipped with its position recorded, a reseed marker empties the catalogue,
 * and other messages are projected under the projection lock. Live ingest then settles the command
 * the message answers and pushes its feed item, while a replay hands both to ReplayWrites. The
 * caller's generation is compared with the state's under the projection lock, so a superseded
 * session stops before it changes the model. Where both are needed, the projection lock is taken
 * before the tenant database lock.
 */
#include "bus/ingest.h"

#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "base/time_text.h"
#include "bus/tenant_attach.h"
#include "caches/cache_meta.h"
#include "envelope/topic.h"
#include "model/projection_store.h"
#include "outbox/command_ledger.h"
#include "outbox/live_client.h"
#include "projection/cache_write.h"
#include "views/snapshot_emit.h"

namespace brovask {
namespace {

std::uint8_t stream_index(StreamKind kind) { return static_cast<std::uint8_t>(kind); }

// The tables a catalogue reseed empties; users, tenants and meta stay.
constexpr std::string_view kReseedClear =
    "DELETE FROM orders; DELETE FROM products; DELETE FROM fabrics; DELETE FROM fabric_variants; "
    "DELETE FROM models; DELETE FROM transfers; DELETE FROM report_sales; DELETE FROM report_stock; "
    "DELETE FROM firms; DELETE FROM categories; DELETE FROM price_imports; DELETE FROM fabric_group_imports; "
    "DELETE FROM producer_fabric_prices; DELETE FROM price_row_prices; DELETE FROM company_catalogs; "
    "DELETE FROM model_fabrics; DELETE FROM movements; DELETE FROM discount_codes; DELETE FROM compositions; "
    "DELETE FROM firm_profiles; DELETE FROM deals; DELETE FROM documents;";

// The in-memory half of a reseed. The caller holds the projection lock and has already emptied the
// cache tables, so model and cache start again from the same empty state.
void clear_tenant_collections(ProjectionStore& store) {
  store.orders.clear();
  store.products.clear();
  store.fabrics.clear();
  store.fabric_variants.clear();
  store.models.clear();
  store.firms.clear();
  store.categories.clear();
  store.price_imports.clear();
  store.price_row_index = PriceRowIndex{};
  store.transfers.clear();
  store.report_sales.clear();
  store.report_stock.clear();
  store.movements.clear();
  store.discount_codes.clear();
  store.deals.clear();
  store.documents.clear();
  store.compositions.clear();
  store.firm_profiles.clear();
  store.price_config.reset();
  store.revisions.fill(1);
  for (auto& keys : store.pending) keys.clear();
  // Matches the '0' that the reseed writes to tenant_highest_seq in the cache.
  store.tenant_seq = 0;
}

// The reseed marker: empties the tenant's catalogue once per run id.
Result<IngestOutcome> handle_reseed_marker(AppState& state, const EventEnvelope& env, const BusMessage& msg,
                                           StreamKind stream, std::uint64_t generation) {
  // Stays null when runId is missing, not a string or empty. Without an id a repeat could not be
  // recognised, so such a marker clears nothing and only has its position recorded.
  const nlohmann::json* run = nullptr;
  if (env.data.is_object()) {
    auto it = env.data.find("runId");
    if (it != env.data.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) run = &*it;
  }
  auto write_mark = [&]() -> Result<IngestOutcome> {
    if (auto r = write_cache(state, stream_index(stream), msg.stream_seq, generation); !r)
      return std::unexpected(r.error());
    return IngestOutcome::Unchanged;
  };
  if (run == nullptr) {
    log::warn(log::kBus, "catalog.wiped without runId — ignored", {{"subject", msg.subject}, {"seq", msg.stream_seq}});
    return write_mark();
  }
  const std::string& run_id = run->get_ref<const std::string&>();
  {
    auto proj = state.projection.lock();
    if (state.tenant_generation.load() != generation) return fail(std::string(kSessionSuperseded));
    auto db = state.tenant_db.lock();
    Database& conn = **db;
    // This run has been cleared before, and clearing again would throw away what was rebuilt
    // since. Both guards are let go first, because write_mark reaches the cache through `state`
    // and not through them.
    if (cache_meta_get(conn, meta_key::kLastReseedRun) == run_id) {
      db.release();
      proj.release();
      return write_mark();
    }
    auto cleared = conn.exec(kReseedClear);
    if (cleared) cleared = conn.exec("UPDATE meta SET value = '0' WHERE key = 'tenant_highest_seq'");
    if (!cleared) return fail("catalog-wiped clear failed: cache error: " + cleared.error().message);
    // Stored after the deletes: if one of them fails, the id stays unset and the same marker
    // clears again when it is next handled.
    if (auto r = cache_meta_set(conn, meta_key::kLastReseedRun, run_id); !r)
      return fail("catalog-wiped runId persist failed: " + r.error().text());
    // The model is emptied only once every cache step has succeeded, so an error above leaves it
    // as it was.
    clear_tenant_collections(**proj);
  }
  emit_full_snapshot(state);
  log::info(log::kBus, "catalog reseed marker — tenant projection cleared, rebuilding from the reseeded log",
            {{"run_id", run_id}, {"seq", msg.stream_seq}});
  return write_mark();
}

// A provisioned fact for the active tenant whose stream is not attached yet:
// attach it now and have the session start again with it.
Result<void> attach_provisioned_tenant(AppState& state, const EventEnvelope& env, std::uint64_t generation) {
  std::string tenant;
  if (env.data.is_object()) {
    auto it = env.data.find("tenantId");
    if (it != env.data.end() && it->is_string()) tenant = it->get<std::string>();
  }
  // A fact about another tenant, or about one already attached, succeeds without doing anything.
  if (tenant != *state.active_tenant_id.lock()) return {};
  if (state.attached_tenants.lock()->contains(tenant)) return {};
  std::shared_ptr<LiveClient> client;
  {
    // The client is copied under its mutex and used after it is released; the shared pointer keeps
    // it alive during the attach.
    std::lock_guard g(state.live_client.mutex);
    client = state.live_client.value;
  }
  if (!client) return {};
  auto attached = attach_tenant_stream(client->jetstream(), state, tenant, generation);
  if (!attached) {
    log::error(log::kBus, "provisioned-fact attach failed: " + attached.error().text, {{"tenant", tenant}});
    // After a reset the model is empty while this session still reads the
    // old positions: nothing more may be ingested into it.
    if (attached.error().reset) return fail(attached.error().text);
    // Nothing was reset, so the failure is not passed on: the message is still ingested, and the
    // resync starts the session afresh.
    state.resync_notify.notify();
    return {};
  }
  if (attached->has_value()) state.resync_notify.notify();
  return {};
}

// The sales facts that this program publishes as its own commands: no
// service answers them, so the command is done once its own message is back
// from the stream.
bool is_own_sales_fact(const EventEnvelope& env) {
  constexpr Topic kOwnFacts[] = {Topic::OrdersOrderCreated, Topic::OrdersDealCreated, Topic::OrdersOrderCancelled};
  return std::ranges::any_of(kOwnFacts, [&](Topic t) { return env.type == topic_name(t); });
}

}  // namespace

// Needs no database, so it can rule out most messages before a ledger lookup. A fact from another
// source qualifies by carrying a correlation or causation id, one of our own only by its type.
bool settles_command(const EventEnvelope& env) {
  if (env.source == kEnvelopeSource) return is_own_sales_fact(env);
  return env.correlation_id || env.causation_id;
}

void settle_command_outcome(AppState& state, const EventEnvelope& env) {
  if (!settles_command(env)) return;
  const bool own = env.source == kEnvelopeSource;
  // An own fact settles only the row whose message it is; another source's
  // fact settles the command it answers, never one of its own id.
  auto found = own ? command_ledger_lookup(state, env.id, std::nullopt)
                   : command_ledger_lookup(state, env.correlation_id, env.causation_id);
  // An own fact needs found == env.id, a foreign one needs them to differ. For a foreign fact that
  // resolves to its own id, true != false holds and it is ignored.
  if (!found || (*found == env.id) != own) return;
  bool rejected = !own && env.type.ends_with(".rejected");
  std::optional<std::string> reason;
  if (rejected) {
    reason = "rejected";
    if (env.data.is_object()) {
      auto it = env.data.find("reason");
      if (it != env.data.end() && it->is_string()) reason = it->get<std::string>();
    }
  }
  std::string next = rejected ? "rejected" : "applied";
  bool changed = false;
  std::optional<std::string> failure;
  {
    auto db = state.shared_db.lock();
    // "applied" replaces only queued or sent, while "rejected" also replaces applied; rejected and
    // failed rows no longer change. A fact delivered twice therefore matches no row the second
    // time, and no event is sent for it. The stored payload is emptied with the outcome.
    auto st = (*db)->prepare_cached(
        "UPDATE outbox SET state = ?2, reason = ?3, payload = x'', updated_at = ?4 "
        "WHERE msg_id = ?1 AND state != ?2 AND state NOT IN ('rejected', 'failed') "
        "AND (?2 = 'rejected' OR state IN ('queued', 'sent'))");
    Result<void> r = st ? st->bind_all(*found, next, reason, utc_now_text()) : std::unexpected(st.error());
    if (r) r = st->run();
    if (!r) failure = r.error().message;
    else changed = (*db)->changes() > 0;
  }
  // A ledger failure is only logged: the message itself is already projected and its ingest goes
  // on.
  if (failure) {
    log::warn(log::kBus, "command ledger update failed for " + *found + ": cache error: " + *failure);
    return;
  }
  if (changed) emit_command_event(state, *found);
}

Result<IngestOutcome> ingest_message(AppState& state, const BusMessage& msg, StreamKind stream, bool replay,
                                     std::uint64_t generation) {
  return ingest_message(state, msg, check_fact(msg.payload), stream, replay, generation);
}

namespace {

// The ingest of a checked message; a replay's writes and feed items go to
// `writes`.
Result<IngestOutcome> ingest_checked(AppState& state, const BusMessage& msg, CheckedFact checked, StreamKind stream,
                                     bool replay, std::uint64_t generation, ReplayWrites* writes) {
  CapturedWrites* captured = writes ? &writes->captured() : nullptr;
  // Ends an unusable message: it is logged, as an error when live and as a warning in a replay,
  // and its position is recorded. The result is Invalid and not a failure, unless recording the
  // position fails.
  auto skip = [&](const IngestError& e, bool decoding) -> Result<IngestOutcome> {
    std::string text = e.text();
    if (!replay)
      log::error(log::kBus, "poison message terminated: " + text, {{"subject", msg.subject}, {"seq", msg.stream_seq}});
    else if (decoding)
      log::warn(log::kBus, "invalid event skipped during replay: " + text,
                {{"subject", msg.subject}, {"seq", msg.stream_seq}});
    else
      log::warn(log::kBus, "unprojectable historical event skipped: " + text,
                {{"subject", msg.subject}, {"seq", msg.stream_seq}});
    if (auto r = write_cache(state, stream_index(stream), msg.stream_seq, generation, captured); !r)
      return std::unexpected(r.error());
    return IngestOutcome::Invalid;
  };

  if (!checked.envelope) return skip(checked.envelope.error(), checked.envelope_failed);
  EventEnvelope env = std::move(*checked.envelope);
  const bool credentials = checked.credentials;
  // Both use the cache themselves: whatever a replay has taken down goes first.
  const bool provisioned = env.type == kTenantProvisionedTopic, reseed = env.type == kReseedMarkerTopic;
  if (writes && (provisioned || reseed)) {
    if (auto drained = writes->drain(); !drained) return std::unexpected(drained.error());
  }
  if (provisioned) {
    if (auto r = attach_provisioned_tenant(state, env, generation); !r) return std::unexpected(r.error());
  }
  // A reseed marker ends here without a feed item, while a provisioned fact goes on to be
  // projected like the others.
  if (reseed) return handle_reseed_marker(state, env, msg, stream, generation);

  // Starts as a failure only so that it can be declared outside the locked block; both branches
  // assign it before the block ends.
  Result<ProjectionOutcome> projected = fail("");
  {
    auto proj = state.projection.lock();
    // Checked under the projection lock that is held through the projection, so an event read for
    // an earlier generation is not projected into the current model.
    if (state.tenant_generation.load() != generation) return fail(std::string(kSessionSuperseded));
    constexpr std::string_view kNoCache = "cache write failed, redelivering after reconnect: no tenant cache is open";
    if (!*proj) return fail(std::string(kNoCache));
    auto project_into = [&](CacheSink& sink) {
      return project_event(**proj, env, stream_index(stream), msg.stream_seq, sink);
    };
    if (captured) {
      // Writes taken down need no connection here (their writer finds out
      // whether a tenant cache is open).
      CacheSink sink(*captured);
      projected = project_into(sink);
    } else {
      auto db = state.tenant_db.lock();
      if (!*db) return fail(std::string(kNoCache));
      CacheSink sink(**db);
      projected = project_into(sink);
    }
  }
  // Returning before the ledger and the feed are touched means a message that comes again after a
  // failure is not shown twice.
  if (!projected) return fail("cache write failed, redelivering after reconnect: " + projected.error().message);

  bool applied = *projected == ProjectionOutcome::Applied;
  if (writes) {
    // Worked out first, because the next line moves env into the feed item. The command is not
    // settled here: the flag goes along with the item to `writes`.
    const bool settles = settles_command(env);
    writes->after_writes(feed_item_of(std::move(env), msg, applied, credentials), settles);
    return applied ? IngestOutcome::Changed : IngestOutcome::Unchanged;
  }
  // Also has to come before env is moved, as it reads the ids, type and data.
  settle_command_outcome(state, env);
  FeedItem item = feed_item_of(std::move(env), msg, applied, credentials);
  push_feed(state, std::move(item), replay);
  return applied ? IngestOutcome::Changed : IngestOutcome::Unchanged;
}

}  // namespace

Result<IngestOutcome> ingest_message(AppState& state, const BusMessage& msg, CheckedFact checked, StreamKind stream,
                                     bool replay, std::uint64_t generation) {
  // Without ReplayWrites the cache is written directly, even when `replay` is true; the flag then
  // affects only the log level and the trimming of the pending feed.
  return ingest_checked(state, msg, std::move(checked), stream, replay, generation, nullptr);
}

Result<IngestOutcome> ingest_replayed(AppState& state, const BusMessage& msg, CheckedFact checked, StreamKind stream,
                                      std::uint64_t generation, ReplayWrites& writes) {
  return ingest_checked(state, msg, std::move(checked), stream, true, generation, &writes);
}

}  // namespace brovask
