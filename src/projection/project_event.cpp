#include "projection/project_event.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "projection/arms.h"

namespace brovask {

namespace {

struct Route {
  FactRoute route = FactRoute::OrderTouch;
  DecodeGroup group = DecodeGroup::NoArm;
};

using T = Topic;

// Every topic not named here takes the order-touch path: the five order
// facts with their own changes, every other one only touching updatedAt of
// the order its payload names (if it names one).
constexpr auto kRoutes = [] {
  std::array<Route, kTopicCount> routes;
  routes.fill(Route{FactRoute::OrderTouch, DecodeGroup::NoArm});
  auto set = [&](std::initializer_list<Topic> topics, FactRoute route, DecodeGroup group = DecodeGroup::NoArm) {
    for (Topic t : topics) routes[static_cast<std::size_t>(t)] = Route{route, group};
  };
  set({T::IamUserCreated, T::IamUserRoleChanged, T::IamUserBanned, T::IamUserUnbanned, T::IamUserDeleted},
      FactRoute::Users);
  set({T::IamTenantCreated, T::IamTenantAssigned, T::IamTenantUnassigned, T::IamTenantDeleted,
       T::IamTenantProvisioned},
      FactRoute::Tenants);
  set({T::OrdersDealCreated}, FactRoute::Deal);
  set({T::DocumentsDocumentIssued}, FactRoute::Document);
  set({T::WarehouseCategoryCreated, T::WarehouseCategoryUpdated, T::WarehouseCategoryDeleted,
       T::WarehouseProductCreated, T::WarehouseProductUpdated, T::WarehouseProductCompositionChanged,
       T::WarehouseProductDeleted, T::WarehouseFabricCreated, T::WarehouseFabricUpdated, T::WarehouseFabricDeleted,
       T::WarehouseFabricVariantCreated, T::WarehouseFabricVariantUpdated, T::WarehouseFabricVariantDeleted},
      FactRoute::Decode, DecodeGroup::Catalogue);
  set({T::WarehouseModelCreated, T::WarehouseModelUpdated, T::WarehouseModelVariantsDefined,
       T::WarehouseModelFabricsDefined, T::WarehouseProducerFabricPriceChanged, T::WarehousePriceConfigChanged,
       T::WarehouseFirmPriceProfileChanged, T::WarehouseCompanyCatalogPublished, T::WarehouseCompanyCatalogDeleted,
       T::WarehousePriceChanged, T::WarehouseFirmCreated, T::WarehouseFirmUpdated},
      FactRoute::Decode, DecodeGroup::ModelsFirms);
  set({T::WarehousePriceListStaged, T::WarehousePriceListImported, T::WarehousePriceListVoided,
       T::WarehousePriceListPublished, T::WarehousePriceListRejected, T::WarehousePriceListMappingUpdated,
       T::WarehousePriceRowArchived, T::WarehouseOurPriceChanged},
      FactRoute::Decode, DecodeGroup::PriceLists);
  set({T::WarehouseStockReceived, T::WarehouseStockAdjusted, T::WarehouseStockReturned, T::WarehouseStockDamaged,
       T::WarehouseStockStaleMarked, T::WarehouseStockReoffered, T::WarehouseStockResold,
       T::WarehouseTransferRequest, T::WarehouseStockDispatched, T::WarehouseStockInsufficient,
       T::WarehouseTransferRejected, T::WarehouseAssortmentAssigned, T::WarehouseAssortmentRevoked,
       T::WarehouseDiscountCodeCreated, T::WarehouseDiscountCodeRevoked, T::InventoryStockReceipt,
       T::InventoryStockAdjusted, T::ReportingSalesRecorded, T::ReportingStockRecorded},
      FactRoute::Decode, DecodeGroup::Stock);
  set({T::WarehouseFabricGroupImportStaged, T::WarehouseFabricGroupImportCompleted,
       T::WarehouseFabricGroupImportRejected, T::WarehousePriceListImportTemplateCompleted,
       T::WarehousePriceListImportTemplateRejected},
      FactRoute::Decode, DecodeGroup::Imports);
  // Facts and commands without effect.
  set({T::WarehouseCategoryRejected, T::WarehouseProductCompositionRejected, T::WarehouseFabricRejected,
       T::WarehouseModelFabricsRejected, T::WarehouseProducerFabricPriceRejected, T::WarehouseFirmPriceProfileSet,
       T::WarehouseFirmPriceProfileRejected, T::WarehouseShadeCreated, T::WarehouseShadeUpdated,
       T::InventoryStockReserved, T::InventoryStockInsufficient, T::InventoryStockReleased},
      FactRoute::Decode, DecodeGroup::NoArm);
  return routes;
}();

CacheCounters counters_of(const ProjectionStore& store) {
  return {store.core_seq, store.tenant_seq, store.applied_events};
}

// The route of one fact, with the fact's savepoint open.
Result<ProjectionOutcome> run_route(ProjectionStore& store, const EventEnvelope& envelope, std::uint64_t sequence,
                                    ChangeRecording& recording) {
  const std::optional<Topic> topic = topic_from_name(envelope.type);
  if (!topic || !envelope.data.is_object()) {
    // Unknown types and payloads that are not objects only carry the
    // watermark to the cache; the count does not rise.
    auto written = record_projection_change(recording, ProjectionChange{}, store.core_seq, store.tenant_seq,
                                            store.applied_events);
    if (!written) return std::unexpected(std::move(written.error()));
    return ProjectionOutcome::Skipped;
  }
  FactContext fact{store, *topic, envelope.data, envelope.occurred_at, envelope.id, sequence, recording};
  switch (fact_route(*topic)) {
    case FactRoute::Users: return project_user_fact(fact);
    case FactRoute::Tenants: return project_tenant_fact(fact);
    case FactRoute::Deal: return project_deal_fact(fact);
    case FactRoute::Document: return project_document_fact(fact);
    case FactRoute::OrderTouch: return project_order_touch(fact);
    case FactRoute::Decode: return decode_event_payload(fact);
  }
  throw std::logic_error("project_event: topic without a route");
}

}  // namespace

std::string_view projection_outcome_name(ProjectionOutcome outcome) {
  switch (outcome) {
    case ProjectionOutcome::Applied: return "applied";
    case ProjectionOutcome::Skipped: return "skipped";
    case ProjectionOutcome::Duplicate: return "duplicate";
  }
  return "";
}

FactRoute fact_route(Topic topic) { return kRoutes[static_cast<std::size_t>(topic)].route; }

DecodeGroup decode_group(Topic topic) { return kRoutes[static_cast<std::size_t>(topic)].group; }

Result<void> FactContext::record(const ProjectionChange& change, std::uint64_t applied) {
  return record_projection_change(recording, change, store.core_seq, store.tenant_seq, applied);
}

Result<ProjectionOutcome> FactContext::skip() {
  auto written = record(ProjectionChange{});
  if (!written) return std::unexpected(std::move(written.error()));
  return ProjectionOutcome::Skipped;
}

Result<ProjectionOutcome> FactContext::skip_with_count() {
  ++store.applied_events;
  return skip();
}

Result<ProjectionOutcome> decode_event_payload(FactContext& fact) {
  ++fact.store.applied_events;
  switch (decode_group(fact.topic)) {
    case DecodeGroup::NoArm: return fact.skip();
    case DecodeGroup::Catalogue: return decode_catalogue_fact(fact);
    case DecodeGroup::ModelsFirms: return decode_models_firms_fact(fact);
    case DecodeGroup::PriceLists: return decode_price_list_fact(fact);
    case DecodeGroup::Stock: return decode_stock_fact(fact);
    case DecodeGroup::Imports: return decode_import_fact(fact);
  }
  throw std::logic_error("decode_event_payload: topic without an arm group");
}

Result<ProjectionOutcome> project_event(ProjectionStore& store, const EventEnvelope& envelope,
                                        std::uint8_t stream_index, std::uint64_t sequence, CacheSink& sink) {
  // 1. Duplicate test against the delivering stream's watermark. A sequence
  //    of 0 (not readable from the message) is never a duplicate and never
  //    moves the watermark, which would otherwise fall back to 0 and have the
  //    whole stream replayed on top of the model at the next start.
  std::uint64_t& watermark = stream_index == 0 ? store.core_seq : store.tenant_seq;
  if (sequence != 0 && sequence <= watermark) return ProjectionOutcome::Duplicate;
  if (sequence != 0) watermark = sequence;

  // 2-4. The route, with every change set of the fact in one savepoint and
  //      the counters written once at its end.
  ChangeRecording recording;
  recording.sink = &sink;
  Result<ProjectionOutcome> outcome = [&]() -> Result<ProjectionOutcome> {
    if (auto begun = sink.begin_fact(); !begun) return std::unexpected(std::move(begun.error()));
    auto routed = run_route(store, envelope, sequence, recording);
    if (!routed) {
      sink.abort_fact();
      return routed;
    }
    if (auto ended = sink.end_fact(counters_of(store)); !ended) return std::unexpected(std::move(ended.error()));
    return routed;
  }();

  if (!outcome) {
    // The cache holds what it held before the fact; bring the model back to
    // it, undoing whatever the arm changed before its write failed.
    // (A sink that takes its writes down fails nothing here: its writes fail
    // when they are run, and their runner brings the model back.)
    if (Database* db = sink.database()) bring_model_back_to_cache(*db, store);
    return outcome;
  }
  // 5. Only an applied fact reaches the views.
  if (*outcome == ProjectionOutcome::Applied) commit_change_recording(store, recording);
  return outcome;
}

}  // namespace brovask
