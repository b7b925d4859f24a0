// The collections that hydration fills table by table after the core load.
#include <array>

#include "caches/cache_loaders.h"
#include "caches/cache_meta.h"
#include "caches/cache_json.h"

namespace brovask {

namespace {

// For this and the selects below, the reader functions take columns by index, so the order in the
// text must match the numbers in the matching reader.
constexpr std::string_view kSelectCompanyCatalogs =
    "SELECT firm_id, company, nodes, display, template_version, seq, published_at FROM company_catalogs";
constexpr std::string_view kSelectModelFabrics = "SELECT model_id, rows FROM model_fabrics";
constexpr std::string_view kSelectCompositions = "SELECT product_id, modules FROM compositions";
constexpr std::string_view kSelectFirmProfiles = "SELECT firm_id, profile FROM firm_profiles";
constexpr std::string_view kSelectMovements =
    "SELECT movement_id, at, product_id, qty, kind, source, destination FROM movements";
constexpr std::string_view kSelectProducerFabricPrices =
    "SELECT firm_id, fabric_id, group_name, price_eur FROM producer_fabric_prices";
constexpr std::string_view kSelectDiscountCodes =
    "SELECT code_id, code, kind, value, valid_to, created_by, revoked_at, revoked_reason FROM discount_codes";

// These two empty types carry the JSON field lists for the cached form, so that no JsonRecord has
// to be declared on the view types themselves. Adding a member here would lose it when the record
// is turned back into its base.
struct CachedModelFabricRow : ModelFabricRow {};
struct CachedProfile : FirmPriceProfile {};

}  // namespace

template <>
struct JsonRecord<CachedModelFabricRow> {
  using R = ModelFabricRow;
  static constexpr std::string_view name = "ModelFabricRow";
  static constexpr auto fields = std::tuple{
      json_field("fabricId", &R::fabric_id),
      json_field("group", &R::group),
      json_field("price", &R::price),
      json_field("promoPrice", &R::promo_price),
      json_field("surchargePct", &R::surcharge_pct),
  };
};

template <>
struct JsonRecord<CachedProfile> {
  using R = FirmPriceProfile;
  static constexpr std::string_view name = "FirmPriceProfile";
  static constexpr auto fields = std::tuple{
      json_field("firmId", &R::firm_id),
      json_field("transportSource", &R::transport_source),
      json_field("transportValue", &R::transport_value),
      json_field("markupPct", &R::markup_pct),
      json_field("vatPct", &R::vat_pct),
      json_field("promoPct", &R::promo_pct),
      json_field("doublingCount", &R::doubling_count),
      json_field("transportDoubling", &R::transport_doubling),
      json_field("bgnPeg", &R::bgn_peg),
  };
};

namespace {

// Any JSON value; text that is not one gives JSON null.
nlohmann::json json_or_null(std::string_view text) {
  auto v = json_value_or_absent(text);
  return v ? std::move(*v) : nlohmann::json(nullptr);
}

// Broken JSON in company, nodes or display does not fail the row: the first two become JSON null
// and display stays unset.
CompanyCatalogView read_company_catalog(RowReader& r) {
  CompanyCatalogView c;
  c.firm_id = r.text(0);
  c.company = json_or_null(r.text(1));
  c.nodes = json_or_null(r.text(2));
  if (auto text = r.optional_text(3)) {
    auto v = json_value_or_absent(*text);
    // Display stays unset in three cases: SQL NULL, text that is not JSON, and the JSON literal
    // null. Any other value is kept, so a cell holding {} sets display while one holding null does
    // not.
    if (v && !v->is_null()) c.display = std::move(*v);
  }
  c.template_version = r.integer(4);
  c.seq = r.integer(5);
  c.published_at = r.text(6);
  return c;
}

ModelFabricsView read_model_fabrics(RowReader& r) {
  ModelFabricsView m;
  m.model_id = r.text(0);
  m.rows = json_list_or_empty<ModelFabricRow, CachedModelFabricRow>(r.text_view(1));
  return m;
}

// Modules that do not parse become JSON null, so the product still gets its entry in the
// collection.
CompositionView read_composition(RowReader& r) {
  CompositionView c;
  c.product_id = r.text(0);
  c.modules = json_or_null(r.text(1));
  return c;
}

// A profile that does not decode stands as an empty profile of the row's firm.
FirmPriceProfile read_firm_profile(RowReader& r) {
  // The column is read ahead of the decoding because only the fallback needs it: a profile that
  // decodes keeps the firm id from its own JSON. Whichever id is returned becomes the key in
  // cache_load_firm_profiles.
  std::string firm_id = r.text(0);
  std::string text = r.text(1);
  if (auto p = read_json<CachedProfile>(text)) return std::move(*p);
  FirmPriceProfile fallback;
  fallback.firm_id = std::move(firm_id);
  return fallback;
}

StockMovementView read_movement(RowReader& r) {
  StockMovementView m;
  m.movement_id = r.text(0);
  m.at = r.text(1);
  m.product_id = r.text(2);
  m.qty = r.integer(3);
  m.kind = r.text(4);
  // Both ends of a movement are optional, so a NULL source or destination stays distinct from an
  // empty text.
  m.source = r.optional_text(5);
  m.destination = r.optional_text(6);
  return m;
}

ProducerFabricPriceView read_producer_fabric_price(RowReader& r) {
  ProducerFabricPriceView p;
  p.firm_id = r.text(0);
  p.fabric_id = r.text(1);
  p.group = r.text(2);
  // A row without a price is still loaded; the missing price stays distinct from a price of 0.
  p.price_eur = r.optional_real(3);
  return p;
}

DiscountCodeView read_discount_code(RowReader& r) {
  DiscountCodeView d;
  d.code_id = r.text(0);
  d.code = r.text(1);
  // The column is called kind, but the field it fills is type.
  d.type = r.text(2);
  d.value = r.real(3);
  d.valid_to = r.optional_text(4);
  d.created_by = r.optional_text(5);
  d.revoked_at = r.optional_text(6);
  d.revoked_reason = r.optional_text(7);
  return d;
}

// Reads the whole table first, then fills the collection, so that a failed
// table leaves nothing behind. A later row replaces an earlier equal key.
template <class Row, class Read, class Key>
LoadResult<void> load_into(Database& db, std::string_view sql, Read read, KeyedMap<Row>& collection, Key key) {
  auto rows = load_table<Row>(db, sql, read);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // The collection may already hold entries, and these stay unless a new row has their key. With
  // 10 held and 5 distinct new rows, room is made for 15; if 2 of the new keys are already
  // present, 13 entries result.
  collection.reserve(collection.size() + rows->size());
  for (auto& row : *rows) {
    // The key must be a string of its own, since the row it is taken from is moved into the
    // collection next.
    std::string k = key(row);
    collection.insert_or_assign(std::move(k), std::move(row));
  }
  return {};
}

}  // namespace

// Like the loaders below, this one only pairs a select with its reader, its target collection and
// its key. On an error the collection is as it was before the call.
LoadResult<void> cache_load_company_catalogs(Database& db, ProjectionStore& model) {
  return load_into<CompanyCatalogView>(db, kSelectCompanyCatalogs, read_company_catalog, model.company_catalogs,
                                       [](const CompanyCatalogView& c) { return c.firm_id; });
}

LoadResult<void> cache_load_model_fabrics(Database& db, ProjectionStore& model) {
  return load_into<ModelFabricsView>(db, kSelectModelFabrics, read_model_fabrics, model.model_fabrics,
                                     [](const ModelFabricsView& m) { return m.model_id; });
}

LoadResult<void> cache_load_compositions(Database& db, ProjectionStore& model) {
  return load_into<CompositionView>(db, kSelectCompositions, read_composition, model.compositions,
                                    [](const CompositionView& c) { return c.product_id; });
}

LoadResult<void> cache_load_firm_profiles(Database& db, ProjectionStore& model) {
  return load_into<FirmPriceProfile>(db, kSelectFirmProfiles, read_firm_profile, model.firm_profiles,
                                     [](const FirmPriceProfile& p) { return p.firm_id; });
}

LoadResult<void> cache_load_movements(Database& db, ProjectionStore& model) {
  return load_into<StockMovementView>(db, kSelectMovements, read_movement, model.movements,
                                      [](const StockMovementView& m) { return m.movement_id; });
}

// The key is built from both the firm and the fabric, because the table holds a price for a pair:
// the firm id alone would let one fabric's price replace another's.
LoadResult<void> cache_load_producer_fabric_prices(Database& db, ProjectionStore& model) {
  return load_into<ProducerFabricPriceView>(
      db, kSelectProducerFabricPrices, read_producer_fabric_price, model.producer_fabric_prices,
      [](const ProducerFabricPriceView& p) { return producer_fabric_price_key(p.firm_id, p.fabric_id); });
}

// Keyed by code_id and not by the code text, so two rows that share a code are both kept.
LoadResult<void> cache_load_discount_codes(Database& db, ProjectionStore& model) {
  return load_into<DiscountCodeView>(db, kSelectDiscountCodes, read_discount_code, model.discount_codes,
                                     [](const DiscountCodeView& d) { return d.code_id; });
}

// Nothing is reported to the caller. When the lookup gives no text, or the text is not JSON or is
// JSON null, the configuration already in the model stays; any other value replaces it whole,
// without merging.
void cache_load_price_config(Database& db, ProjectionStore& model) {
  auto text = cache_meta_get(db, meta_key::kPriceConfig);
  if (!text) return;
  auto value = json_value_or_absent(*text);
  if (value && !value->is_null()) model.price_config = std::move(*value);
}

}  // namespace brovask
