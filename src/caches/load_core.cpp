// The core load: the seven core tables, the catalogue steps and the counters.
#include <array>

#include "caches/cache_loaders.h"
#include "caches/cache_meta.h"
#include "caches/cache_json.h"
#include "caches/json_columns.h"

namespace brovask {

namespace {

// Fills an in-memory copy of the projection from the SQLite cache, either as plain lists or as a
// store keyed by id. One template walks the tables in a fixed order, pairing each SELECT with a
// row reader, and stops at the first failure; the watermarks are read last. The loaders differ
// only in the target they pass in, and overloads of add_row decide whether a row is appended or
// put under its key. Lists loaded first can be turned into a store later, by moving their rows
// over.
constexpr std::string_view kSelectOrders =
    "SELECT order_id, customer_email, amount, currency, status, created_at, updated_at, cancel_reason, "
    "source, discount_code, discount, customer_name, customer_phone, payment_method, paid_amount, paid_at "
    "FROM orders";
constexpr std::string_view kSelectUsers = "SELECT user_id, email, username, name, role, banned FROM users";
constexpr std::string_view kSelectTenants = "SELECT tenant_id, name, type, status, members FROM tenants";
// read_product takes these columns by position, from 0 (product_id) to 39 (category_name). A
// column added in the middle shifts every index after it, so new ones are simplest to add at the
// end.
constexpr std::string_view kSelectProducts =
    "SELECT product_id, code, name, price, currency, deleted, qty, category_id, description, lead_time_days, "
    "model_id, fabric_variant_id, firm_id, magazine_price, price_levels, images, transport_mode, "
    "transport_value, markup_pct, promo_pct, returned_at, returned_by, returned_reason, damaged_at, "
    "damaged_by, damaged_description, staled_at, staled_by, staled_reason, reoffered_at, reoffer_outcome, "
    "reoffer_note, resold_at, resold_buyer, resold_price, model_name, fabric_name, exact_color, color_tag_name, "
    "category_name FROM products";
constexpr std::string_view kSelectTransfers = "SELECT transfer_id, magazine, status, lines FROM transfers";
constexpr std::string_view kSelectReportSales = "SELECT order_id, tenant, amount, currency FROM report_sales";
constexpr std::string_view kSelectReportStock = "SELECT stock_key, qty FROM report_stock";

// The tenant member as the cache stores it.
struct CachedMember : TenantMemberView {};

}  // namespace

// The specialization has to stand in a namespace that encloses the primary template, which is why
// the unnamed namespace is closed before it and opened again after it.
template <>
struct JsonRecord<CachedMember> {
  static constexpr std::string_view name = "TenantMemberView";
  // The pointers name members of the base TenantMemberView, which CachedMember inherits without
  // adding any. No field is marked or_default(), so none asks for an initial value when its key is
  // missing.
  static constexpr auto fields = std::tuple{
      json_field("userId", &TenantMemberView::user_id),
      json_field("email", &TenantMemberView::email),
      json_field("role", &TenantMemberView::role),
  };
};

namespace {

// Transfer lines are stored as pairs [productId, qty].
std::vector<TransferLine> transfer_lines(std::string_view text) {
  // The list decodes whole or not at all: one bad pair gives an empty list, and the transfer is
  // then loaded with no lines. For example, [["p1",2],["p2",5]] gives two lines, while
  // [["p1",2],["p2","x"]] gives none.
  auto pairs = json_list_or_empty<std::pair<std::string, std::int64_t>>(text);
  std::vector<TransferLine> lines;
  lines.reserve(pairs.size());
  for (auto& [product_id, qty] : pairs) lines.push_back(TransferLine{std::move(product_id), qty});
  return lines;
}

// The indices follow the column order of kSelectOrders, so the query and this reader must change
// together.
void read_order(RowReader& r, OrderView& o) {
  r.read(0, o.order_id);
  r.read(1, o.customer_email);
  r.read(2, o.amount);
  r.read(3, o.currency);
  // A status text that matches no known status becomes Created, so the order is still loaded and
  // the load does not fail because of it.
  o.status = order_status_from_text(r.text_view(4)).value_or(OrderStatus::Created);
  r.read(5, o.created_at);
  r.read(6, o.updated_at);
  r.read(7, o.cancel_reason);
  r.read(8, o.source);
  r.read(9, o.discount_code);
  r.read(10, o.discount);
  r.read(11, o.customer_name);
  r.read(12, o.customer_phone);
  r.read(13, o.payment_method);
  r.read(14, o.paid_amount);
  r.read(15, o.paid_at);
}

void read_user(RowReader& r, UserView& u) {
  r.read(0, u.user_id);
  r.read(1, u.email);
  r.read(2, u.username);
  r.read(3, u.name);
  r.read(4, u.role);
  r.read(5, u.banned);
}

void read_tenant(RowReader& r, TenantView& t) {
  r.read(0, t.tenant_id);
  r.read(1, t.name);
  r.read(2, t.tenant_type);
  r.read(3, t.status);
  // As with transfer lines, one member that does not decode empties the tenant's whole member
  // list, and the tenant itself is kept.
  t.members = json_list_or_empty<TenantMemberView, CachedMember>(r.text_view(4));
}

void read_product(RowReader& r, ProductView& p) {
  r.read(0, p.product_id);
  r.read(1, p.code);
  r.read(2, p.name);
  r.read(3, p.price);
  r.read(4, p.currency);
  r.read(5, p.deleted);
  r.read(6, p.qty);
  r.read(7, p.category_id);
  r.read(8, p.description);
  r.read(9, p.lead_time_days);
  r.read(10, p.model_id);
  r.read(11, p.fabric_variant_id);
  r.read(12, p.firm_id);
  r.read(13, p.magazine_price);
  // Both list readers copy what they keep and replace the target list whole, so the column's text
  // is needed only during the call and nothing the list held before remains.
  read_price_levels(r.text_view(14), p.price_levels);
  read_text_list(r.text_view(15), p.images);
  r.read(16, p.transport_mode);
  r.read(17, p.transport_value);
  r.read(18, p.markup_pct);
  r.read(19, p.promo_pct);
  r.read(20, p.returned_at);
  r.read(21, p.returned_by);
  r.read(22, p.returned_reason);
  r.read(23, p.damaged_at);
  r.read(24, p.damaged_by);
  r.read(25, p.damaged_description);
  r.read(26, p.staled_at);
  r.read(27, p.staled_by);
  r.read(28, p.staled_reason);
  r.read(29, p.reoffered_at);
  r.read(30, p.reoffer_outcome);
  r.read(31, p.reoffer_note);
  r.read(32, p.resold_at);
  r.read(33, p.resold_buyer);
  r.read(34, p.resold_price);
  r.read(35, p.model_name);
  r.read(36, p.fabric_name);
  r.read(37, p.exact_color);
  r.read(38, p.color_tag_name);
  r.read(39, p.category_name);
}

void read_transfer(RowReader& r, TransferView& t) {
  r.read(0, t.transfer_id);
  r.read(1, t.magazine);
  r.read(2, t.status);
  t.lines = transfer_lines(r.text_view(3));
}

void read_report_sale(RowReader& r, ReportSaleView& s) {
  r.read(0, s.order_id);
  r.read(1, s.tenant);
  r.read(2, s.amount);
  r.read(3, s.currency);
}

// Returns an entry by value instead of filling a row in place, because the keyed target holds only
// a quantity under each stock key and has no row object to fill.
ReportStockEntry read_report_stock(RowReader& r) {
  ReportStockEntry e;
  e.stock_key = r.text(0);
  e.qty = r.integer(1);
  return e;
}

// The key of each row in its collection.
const std::string& row_key(const OrderView& r) { return r.order_id; }
const std::string& row_key(const UserView& r) { return r.user_id; }
const std::string& row_key(const TenantView& r) { return r.tenant_id; }
const std::string& row_key(const ProductView& r) { return r.product_id; }
const std::string& row_key(const TransferView& r) { return r.transfer_id; }
// Sales are keyed by order alone: when add_row puts two sales of one order in a keyed collection,
// the later replaces the earlier, while a list keeps both.
const std::string& row_key(const ReportSaleView& r) { return r.order_id; }
const std::string& row_key(const FabricView& r) { return r.fabric_id; }
const std::string& row_key(const FabricVariantView& r) { return r.variant_id; }
const std::string& row_key(const ModelView& r) { return r.model_id; }
const std::string& row_key(const FirmView& r) { return r.firm_id; }
const std::string& row_key(const CategoryView& r) { return r.category_id; }
const std::string& row_key(const PriceImportView& r) { return r.import_id; }

// Adds one row where the load gathers them: at the end of a list, or under
// its key in a collection (a later row replaces an earlier one).
template <class Row>
void add_row(std::vector<Row>& list, Row&& row) {
  // Row is deduced from both arguments, so the caller has to pass an rvalue; an lvalue would
  // deduce a reference type and not match the list.
  list.push_back(std::move(row));
}
template <class Row>
void add_row(KeyedMap<Row>& map, Row&& row) {
  // The key is copied first because row_key returns a reference into the row, which the next line
  // moves away.
  std::string key = row_key(row);
  map.insert_or_assign(std::move(key), std::move(row));
}
void add_row(std::vector<ReportStockEntry>& list, ReportStockEntry&& entry) { list.push_back(std::move(entry)); }
// The template above cannot serve here, since the map's value type (an integer) differs from the
// entry's type. The key and the quantity are separate members, so moving one leaves the other
// intact.
void add_row(KeyedMap<std::int64_t>& map, ReportStockEntry&& entry) {
  map.insert_or_assign(std::move(entry.stock_key), entry.qty);
}

template <class Target>
auto adder(Target& target) {
  // The lambda holds the target by reference and must not outlive it. It moves from whatever row
  // it is given.
  return [&target](auto&& row) { add_row(target, std::move(row)); };
}

// Tables of at least this many rows are stepped ahead on a thread of their own.
constexpr std::int64_t kStepAheadRows = 4096;

// Makes room in a keyed collection for the rows of `table`, so that it is
// filled without rehashing; lists grow as they are read. A count that
// cannot be read leaves the room as it is. True when the table is long
// enough to be stepped ahead.
template <class Target>
bool make_room(Database& db, std::string_view count_sql, Target& target) {
  auto st = db.prepare_cached(count_sql);
  // The count is only a hint, so a failure here is not reported: the load goes on without reserved
  // room and without stepping ahead.
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  auto n = st->integer(0);
  // This check also keeps a negative count from reaching the cast below, where it would turn into
  // a huge size.
  if (!n || *n <= 0) return false;
  // The comparison is true only for a std::vector, so a list skips the reserve and still gets the
  // answer about its length.
  if constexpr (!std::is_same_v<Target, std::vector<typename Target::value_type>>)
    target.reserve(static_cast<std::size_t>(*n));
  // A table of 4096 rows is stepped ahead, one of 4095 is not.
  return *n >= kStepAheadRows;
}

template <class Target, class Row>
void add_all(Target& target, std::vector<Row>& rows) {
  // Room is added to what the target already holds: 10 entries and 500 new rows reserve 510.
  // Duplicate keys only make this larger than needed. A target without reserve() skips the step.
  if constexpr (requires { target.reserve(rows.size()); }) target.reserve(target.size() + rows.size());
  // The rows are moved from, so the source list keeps its length but its elements should not be
  // read afterwards.
  for (Row& row : rows) add_row(target, std::move(row));
}

// A catalogue step: its list, added whole.
template <class Target, class Row>
LoadResult<void> take_list(LoadResult<std::vector<Row>> loaded, Target& target) {
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  add_all(target, *loaded);
  return {};
}

// The core load into CachedRows (lists in SQLite's order) or a
// ProjectionStore (keyed collections): both name their members alike.
template <class Out>
LoadResult<void> load_core_into(Database& db, Out& out) {
  // Each step assigns its result here and returns at once on failure, which leaves `out` partly
  // filled; both callers then drop it and pass on only the error.
  LoadResult<void> r;
  // The room must be made before the rows arrive, and the result is passed on as the step-ahead
  // flag. Only orders, products and models are counted first.
  bool ahead = make_room(db, "SELECT count(*) FROM orders", out.orders);
  if (!(r = load_rows_in_place(db, kSelectOrders, read_order, out.orders, ahead))) return r;
  if (!(r = load_rows_in_place(db, kSelectUsers, read_user, out.users))) return r;
  if (!(r = load_rows_in_place(db, kSelectTenants, read_tenant, out.tenants))) return r;
  ahead = make_room(db, "SELECT count(*) FROM products", out.products);
  if (!(r = load_rows_in_place(db, kSelectProducts, read_product, out.products, ahead))) return r;
  if (!(r = load_rows_in_place(db, kSelectTransfers, read_transfer, out.transfers))) return r;
  if (!(r = load_rows_in_place(db, kSelectReportSales, read_report_sale, out.report_sales))) return r;
  // Stock goes through adder() so that the same call fills a list of entries or a map from stock
  // key to quantity.
  if (!(r = load_rows(db, kSelectReportStock, read_report_stock, adder(out.report_stock)))) return r;
  if (!(r = take_list(cache_load_fabrics(db), out.fabrics))) return r;
  if (!(r = take_list(cache_load_fabric_variants(db), out.fabric_variants))) return r;
  ahead = make_room(db, "SELECT count(*) FROM models", out.models);
  if (!(r = load_rows_in_place(db, kSelectModelRows, read_model_row, out.models, ahead))) return r;
  if (!(r = take_list(cache_load_firms(db), out.firms))) return r;
  if (!(r = take_list(cache_load_categories(db), out.categories))) return r;
  // Price imports do not go through take_list because the stored our-prices must be set while the
  // imports are still a list; the call after that moves them into the target.
  auto imports = cache_load_price_imports(db);
  if (!imports) return std::unexpected(std::move(imports.error()));
  if (!(r = apply_cached_our_prices(db, *imports))) return r;
  add_all(out.price_imports, *imports);

  // The core watermark falls back to its older key only when the current
  // key is missing, not when it holds something unreadable.
  auto core = cache_meta_get(db, meta_key::kCoreHighestSeq);
  if (!core) core = cache_meta_get(db, meta_key::kHighestSeq);
  out.core_seq = parse_watermark(core);
  out.tenant_seq = parse_watermark(cache_meta_get(db, meta_key::kTenantHighestSeq));
  out.applied_events = parse_watermark(cache_meta_get(db, meta_key::kAppliedEvents));
  return {};
}

}  // namespace

LoadResult<CachedRows> cache_load_projection(Database& db) {
  CachedRows rows;
  if (auto r = load_core_into(db, rows); !r) return std::unexpected(std::move(r.error()));
  return rows;
}

// Takes the lists by value and empties them row by row, so a caller that needs them afterwards
// must pass a copy. Rows are added in list order, so for a repeated key the last one stays.
ProjectionStore projection_from_rows(CachedRows rows) {
  ProjectionStore store;
  add_all(store.orders, rows.orders);
  add_all(store.users, rows.users);
  add_all(store.tenants, rows.tenants);
  add_all(store.products, rows.products);
  add_all(store.transfers, rows.transfers);
  add_all(store.report_sales, rows.report_sales);
  add_all(store.report_stock, rows.report_stock);
  add_all(store.fabrics, rows.fabrics);
  add_all(store.fabric_variants, rows.fabric_variants);
  add_all(store.models, rows.models);
  add_all(store.firms, rows.firms);
  add_all(store.categories, rows.categories);
  add_all(store.price_imports, rows.price_imports);
  // Revisions are not part of the loaded rows. They start at 1 here and in cache_load_model, and
  // the two should stay the same so that both ways give equal stores.
  store.revisions.fill(1);
  store.core_seq = rows.core_seq;
  store.tenant_seq = rows.tenant_seq;
  store.applied_events = rows.applied_events;
  return store;
}

// Loads straight into the keyed store, without holding a full CachedRows beside it as a load
// followed by projection_from_rows would.
LoadResult<ProjectionStore> cache_load_model(Database& db) {
  ProjectionStore store;
  if (auto r = load_core_into(db, store); !r) return std::unexpected(std::move(r.error()));
  store.revisions.fill(1);
  return store;
}

}  // namespace brovask
