/*
 * Gathers the page's whole picture into one JSON text, which snapshot_command parses back into a
 * value. Counters and status are read first, the model is written under its lock, and recent items
 * and the outbox count are copied out under their own locks so that their text is written with no
 * lock held.
 */
#include "views/snapshot_command.h"

#include <algorithm>

#include "base/sqlite.h"
#include "outbox/outbox_store.h"
#include "outbox/publish.h"
#include "state/app_state.h"
#include "views/collection_text.h"
#include "views/feed_json.h"
#include "views/snapshot_emit.h"
#include "views/text_room.h"

namespace brovask {

namespace {

// The lists of the answer's `projection`, in its member order.
constexpr ViewCollection kAnswerLists[] = {
    ViewCollection::Orders,       ViewCollection::Users,
    ViewCollection::Tenants,      ViewCollection::Products,
    ViewCollection::Fabrics,      ViewCollection::FabricVariants,
    ViewCollection::Models,       ViewCollection::ModelFabrics,
    ViewCollection::Compositions, ViewCollection::FirmProfiles,
    ViewCollection::ProducerFabricPrices, ViewCollection::PriceConfig,
    ViewCollection::Firms,        ViewCollection::CompanyCatalogs,
    ViewCollection::FabricGroupImports, ViewCollection::Categories,
    ViewCollection::PriceImports, ViewCollection::Transfers,
    ViewCollection::ReportSales,  ViewCollection::Deals,
    ViewCollection::Documents,    ViewCollection::ReportStock,
    // The page seeds its stock movements and discount codes from here too,
    // so that a reload after a gap in the emitIds does not leave them empty.
    ViewCollection::Movements,    ViewCollection::DiscountCodes,
};

TextRoom answer_room;

}  // namespace

void snapshot_projection_json(JsonWriter& w, const ProjectionStore& s) {
  w.key("projection");
  w.begin_object();
  revisions_json(w, s.revisions);
  for (ViewCollection c : kAnswerLists) {
    w.key(collection_name(c));
    write_collection(w, s, collection_index(c), RowForm::Writer);
  }
  w.key("highestSeq");
  w.unsigned_integer(std::max(s.core_seq, s.tenant_seq));
  w.key("appliedEvents");
  w.unsigned_integer(s.applied_events);
  w.end_object();
}

std::string snapshot_answer_text(AppState& state) {
  // Must be read before the model. Events are numbered under the projection lock, so the model
  // written below is at least as new as this id. Read afterwards, the id could belong to an event
  // whose changes the answer lacks, and the page would see no gap.
  const std::uint64_t emit_id = state.emit_counter.load();
  const BusStatus connection = bus_status_get(state);
  const bool hydrated = state.hydrated_flag.load();

  JsonWriter w(answer_room.room());
  w.begin_object();
  w.key("connection");
  bus_status_to_json(w, connection);
  w.key("hydrated");
  w.boolean(hydrated);
  {
    auto projection = state.projection.lock();
    // Without a model an empty store is written, so the page finds the same members in either
    // case.
    if (*projection) snapshot_projection_json(w, **projection);
    else snapshot_projection_json(w, ProjectionStore{});
  }

  std::vector<FeedItem> recent;
  {
    auto ring = state.recent_events.lock();
    recent.reserve(ring->size());
    for (const FeedItem& item : *ring) recent.push_back(feed_item_clone(item));
  }
  // Stays 0 when there is no database or the count fails, so 0 does not prove an empty outbox.
  std::uint64_t queued = 0;
  {
    auto db = state.shared_db.lock();
    if (*db) {
      if (auto count = outbox_pending_count(**db)) queued = *count;
    }
  }

  w.key("recent");
  w.begin_array();
  for (const FeedItem& item : recent) feed_item_to_json(w, item);
  w.end_array();
  w.key("queued");
  w.unsigned_integer(queued);
  w.key("emitId");
  w.unsigned_integer(emit_id);
  w.end_object();
  std::string text = w.take();
  answer_room.remember(text);
  return text;
}

Result<nlohmann::json> snapshot_command(AppState& state) {
  // The false turns off exceptions: bad text gives a discarded value instead. The parsed value
  // sorts its keys, so the declared order survives only in the text.
  auto answer = nlohmann::json::parse(snapshot_answer_text(state), nullptr, false);
  if (answer.is_discarded()) throw std::logic_error("the snapshot answer is not one JSON text");
  return answer;
}

}  // namespace brovask
