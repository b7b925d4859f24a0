#pragma once
// The arms of project_event and decode_event_payload.
//
// Every arm takes the fact's context (project_event.h) and returns its
// outcome (Applied or Skipped) or the cache sink's error text unchanged. An
// arm hands at least one change set to fact.record(...); all change sets of
// one fact are written in one savepoint. An arm of decode_event_payload finds
// the count already raised for its fact.
//
// People and sales arms: arms_people.cpp, arms_sales.cpp. The warehouse arm
// groups (one per DecodeGroup) live in their own arms_*.cpp files.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/view_rows.h"
#include "projection/project_event.h"

namespace brovask {

// ---- routes of project_event ----------------------------------------------------
Result<ProjectionOutcome> project_user_fact(FactContext& fact);
Result<ProjectionOutcome> project_tenant_fact(FactContext& fact);
Result<ProjectionOutcome> project_order_touch(FactContext& fact);
Result<ProjectionOutcome> project_deal_fact(FactContext& fact);
Result<ProjectionOutcome> project_document_fact(FactContext& fact);

// The order as the order-touch path leaves it: built from the stored row
// (when there is one) and the fact.
OrderView order_from_event(const OrderView* stored, Topic topic, const nlohmann::json& data,
                           std::string_view occurred_at, std::string_view order_id);

// The lines of a deal fact from the elements of its `lines` array.
std::vector<DealLineView> deal_lines_from_json(const nlohmann::json& lines);

// ---- arm groups of decode_event_payload, one per DecodeGroup --------------------
Result<ProjectionOutcome> decode_catalogue_fact(FactContext& fact);
Result<ProjectionOutcome> decode_models_firms_fact(FactContext& fact);
Result<ProjectionOutcome> decode_price_list_fact(FactContext& fact);
Result<ProjectionOutcome> decode_stock_fact(FactContext& fact);
Result<ProjectionOutcome> decode_import_fact(FactContext& fact);

}  // namespace brovask
