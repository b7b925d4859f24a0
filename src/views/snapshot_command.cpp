#include "views/snapshot_command.h"

#include <algorithm>

#include "base/sqlite.h"
#include "outbox/outbox_store.h"
#include "outbox/publish.h"
#include "state/app_state.h"
#include "views/feed_json.h"
#include "views/snapshot_emit.h"
#include "views/view_json.h"
#include "views/view_lists.h"

namespace brovask {

ProjectionViews projection_views_of(const ProjectionStore& s) {
  ProjectionViews v;
  v.revisions = s.revisions;
  v.orders = list_orders_sorted(s);
  v.users = list_users_sorted(s);
  v.tenants = list_tenants_sorted(s);
  v.products = list_products_sorted(s);
  v.fabrics = list_fabrics_sorted(s);
  v.fabric_variants = list_fabric_variants_sorted(s);
  v.models = list_models_sorted(s);
  v.model_fabrics = list_model_fabrics_sorted(s);
  v.compositions = list_compositions_sorted(s);
  v.firm_profiles = list_firm_profiles_sorted(s);
  v.producer_fabric_prices = list_producer_fabric_prices_sorted(s);
  v.price_config = s.price_config;
  v.firms = list_firms_sorted(s);
  v.company_catalogs = list_company_catalogs_sorted(s);
  v.fabric_group_imports = list_fabric_group_imports_sorted(s);
  v.categories = list_categories_sorted(s);
  v.price_imports = list_price_imports(s);
  v.transfers = list_transfers_sorted(s);
  v.report_sales = list_report_sales_sorted(s);
  v.deals = list_deals_sorted(s);
  v.documents = list_documents_sorted(s);
  v.report_stock = list_report_stock(s);
  v.movements = list_movements_sorted(s);
  v.discount_codes = list_discount_codes_sorted(s);
  v.highest_seq = std::max(s.core_seq, s.tenant_seq);
  v.applied_events = s.applied_events;
  return v;
}

ProjectionViews projection_views(AppState& state) {
  auto projection = state.projection.lock();
  if (!*projection) return projection_views_of(ProjectionStore{});
  return projection_views_of(**projection);
}

void snapshot_projection_json(JsonWriter& w, const ProjectionViews& v) {
  w.key("projection");
  w.begin_object();
  revisions_json(w, v.revisions);
  orders_field_json(w, v.orders);
  users_field_json(w, v.users);
  tenants_field_json(w, v.tenants);
  products_field_json(w, v.products);
  fabrics_field_json(w, v.fabrics);
  fabric_variants_field_json(w, v.fabric_variants);
  models_field_json(w, v.models);
  model_fabrics_field_json(w, v.model_fabrics);
  compositions_field_json(w, v.compositions);
  firm_profiles_field_json(w, v.firm_profiles);
  producer_fabric_prices_field_json(w, v.producer_fabric_prices);
  w.key("priceConfig");
  if (v.price_config) w.value(*v.price_config);
  else w.null();
  firms_field_json(w, v.firms);
  company_catalogs_field_json(w, v.company_catalogs);
  fabric_group_imports_field_json(w, v.fabric_group_imports);
  categories_field_json(w, v.categories);
  price_imports_field_json(w, v.price_imports);
  transfers_field_json(w, v.transfers);
  report_sales_field_json(w, v.report_sales);
  deals_field_json(w, v.deals);
  documents_field_json(w, v.documents);
  report_stock_field_json(w, v.report_stock);
  // The page seeds its stock movements and discount codes from here too, so
  // that a reload after a gap in the emitIds does not leave them empty.
  movements_field_json(w, v.movements);
  discount_codes_field_json(w, v.discount_codes);
  w.key("highestSeq");
  w.unsigned_integer(v.highest_seq);
  w.key("appliedEvents");
  w.unsigned_integer(v.applied_events);
  w.end_object();
}

std::string snapshot_answer_text(AppState& state) {
  const std::uint64_t emit_id = state.emit_counter.load();
  const BusStatus connection = bus_status_get(state);
  const bool hydrated = state.hydrated_flag.load();
  const ProjectionViews views = projection_views(state);
  std::vector<FeedItem> recent;
  {
    auto ring = state.recent_events.lock();
    recent.reserve(ring->size());
    for (const FeedItem& item : *ring) recent.push_back(feed_item_clone(item));
  }
  std::uint64_t queued = 0;
  {
    auto db = state.shared_db.lock();
    if (*db) {
      if (auto count = outbox_pending_count(**db)) queued = *count;
    }
  }

  JsonWriter w;
  w.begin_object();
  w.key("connection");
  bus_status_to_json(w, connection);
  w.key("hydrated");
  w.boolean(hydrated);
  snapshot_projection_json(w, views);
  w.key("recent");
  w.begin_array();
  for (const FeedItem& item : recent) feed_item_to_json(w, item);
  w.end_array();
  w.key("queued");
  w.unsigned_integer(queued);
  w.key("emitId");
  w.unsigned_integer(emit_id);
  w.end_object();
  return w.take();
}

Result<nlohmann::json> snapshot_command(AppState& state) {
  auto answer = nlohmann::json::parse(snapshot_answer_text(state), nullptr, false);
  if (answer.is_discarded()) throw std::logic_error("the snapshot answer is not one JSON text");
  return answer;
}

}  // namespace brovask
