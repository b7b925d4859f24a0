#include "projection/cache_write.h"

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json_writer.h"
#include "model/projection_store.h"
#include "state/app_state.h"
#include "views/view_json.h"

namespace brovask {

namespace {

// "INSERT INTO t (c1, c2, ...) VALUES (?1, ?2, ...) ON CONFLICT(k...) DO
// UPDATE SET c = excluded.c, ..." for the columns after the `keys` key
// columns; DO NOTHING when every column is a key.
std::string upsert_sql(std::string_view table, std::initializer_list<std::string_view> columns, std::size_t keys,
                       bool keep_stored = false) {
  std::string sql = "INSERT INTO ";
  sql += table;
  sql += " (";
  std::size_t i = 0;
  for (auto c : columns) {
    if (i++) sql += ", ";
    sql += c;
  }
  sql += ") VALUES (";
  for (std::size_t n = 1; n <= columns.size(); ++n) {
    if (n > 1) sql += ", ";
    sql += '?';
    sql += std::to_string(n);
  }
  sql += ") ON CONFLICT(";
  i = 0;
  for (auto c : columns) {
    if (i == keys) break;
    if (i++) sql += ", ";
    sql += c;
  }
  sql += ") DO ";
  if (keep_stored) return sql + "NOTHING";
  sql += "UPDATE SET ";
  i = 0;
  for (auto c : columns) {
    if (i++ < keys) continue;
    if (i > keys + 1) sql += ", ";
    sql += c;
    sql += " = excluded.";
    sql += c;
  }
  return sql;
}

std::string meta_sql(std::string_view key) {
  std::string sql = "INSERT INTO meta (key, value) VALUES ('";
  sql += key;
  sql += "', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
  return sql;
}

// The writer's statements, one slot each.
enum class Q : std::uint8_t {
  Orders,
  Deals,
  Documents,
  Users,
  UsersDelete,
  Tenants,
  TenantsDelete,
  Products,
  Fabrics,
  FabricsDelete,
  FabricVariants,
  FabricVariantsDelete,
  Models,
  Firms,
  CompanyCatalogs,
  CompanyCatalogsDelete,
  ModelFabrics,
  FirmProfiles,
  Compositions,
  ProducerFabricPrices,
  ProducerFabricPricesDelete,
  DiscountCodes,
  Categories,
  CategoriesDelete,
  PriceImports,
  Transfers,
  Movements,
  ReportSales,
  ReportStock,
  PriceConfig,
  FabricGroupImports,
  PriceRowPrices,
  PriceRowPricesDrop,
  CoreSeq,
  TenantSeq,
  AppliedEvents,
  Begin,
  Release,
  RollbackTo,
};
constexpr std::size_t kStatementCount = static_cast<std::size_t>(Q::RollbackTo) + 1;

// Every statement's text, built once.
const std::array<std::string, kStatementCount>& statement_texts() {
  static const std::array<std::string, kStatementCount> texts = [] {
    std::array<std::string, kStatementCount> t;
    auto at = [&](Q q) -> std::string& { return t[static_cast<std::size_t>(q)]; };
    at(Q::Orders) = upsert_sql("orders",
                                    {"order_id", "customer_email", "amount", "currency", "status", "created_at",
                                     "updated_at", "cancel_reason", "source", "discount_code", "discount",
                                     "customer_name", "customer_phone", "payment_method", "paid_amount", "paid_at"},
                                    1);
    at(Q::Deals) = upsert_sql("deals",
                                   {"deal_id", "order_id", "customer_email", "client_name", "client_address",
                                    "client_gsm", "deposit", "subtotal", "discount_total", "total", "currency", "lines"},
                                   1);
    at(Q::Documents) = upsert_sql("documents",
                                       {"document_id", "deal_id", "order_id", "doc_type", "template_version",
                                        "file_name", "total", "currency", "content_b64"},
                                       1);
    at(Q::Users) = upsert_sql("users", {"user_id", "email", "username", "name", "role", "banned"}, 1);
    at(Q::UsersDelete) = "DELETE FROM users WHERE user_id = ?1";
    at(Q::Tenants) = upsert_sql("tenants", {"tenant_id", "name", "type", "status", "members"}, 1);
    at(Q::TenantsDelete) = "DELETE FROM tenants WHERE tenant_id = ?1";
    at(Q::Products) = upsert_sql(
        "products",
        {"product_id",     "code",          "name",          "price",          "currency",
         "deleted",        "qty",           "category_id",   "description",    "lead_time_days",
         "model_id",       "fabric_variant_id", "firm_id",   "magazine_price", "price_levels",
         "images",         "transport_mode", "transport_value", "markup_pct",  "promo_pct",
         "returned_at",    "returned_by",   "returned_reason", "damaged_at",   "damaged_by",
         "damaged_description", "staled_at", "staled_by",    "staled_reason",  "reoffered_at",
         "reoffer_outcome", "reoffer_note", "resold_at",     "resold_buyer",   "resold_price",
         "model_name",     "fabric_name",   "exact_color",   "color_tag_name", "category_name"},
        1);
    at(Q::Fabrics) =
        upsert_sql("fabrics", {"fabric_id", "name", "description", "images", "parent_id", "price_group"}, 1);
    at(Q::FabricsDelete) = "DELETE FROM fabrics WHERE fabric_id = ?1";
    at(Q::FabricVariants) = upsert_sql(
        "fabric_variants", {"variant_id", "fabric_id", "producer_firm_id", "code", "exact_color", "images"}, 1);
    at(Q::FabricVariantsDelete) = "DELETE FROM fabric_variants WHERE variant_id = ?1";
    at(Q::Models) = upsert_sql("models",
                                    {"model_id", "name", "category_id", "images", "variant_ids", "sketches",
                                     "functions", "description", "specs", "options", "dimensions", "firm_id"},
                                    1);
    at(Q::Firms) = upsert_sql("firms", {"firm_id", "name", "slug", "role", "mappings"}, 1);
    at(Q::CompanyCatalogs) = upsert_sql(
        "company_catalogs", {"firm_id", "company", "nodes", "display", "template_version", "seq", "published_at"}, 1);
    at(Q::CompanyCatalogsDelete) = "DELETE FROM company_catalogs WHERE firm_id = ?1";
    at(Q::ModelFabrics) = upsert_sql("model_fabrics", {"model_id", "rows"}, 1);
    at(Q::FirmProfiles) = upsert_sql("firm_profiles", {"firm_id", "profile"}, 1);
    at(Q::Compositions) = upsert_sql("compositions", {"product_id", "modules"}, 1);
    at(Q::ProducerFabricPrices) =
        upsert_sql("producer_fabric_prices", {"firm_id", "fabric_id", "group_name", "price_eur"}, 2);
    at(Q::ProducerFabricPricesDelete) =
        "DELETE FROM producer_fabric_prices WHERE firm_id = ?1 AND fabric_id = ?2";
    at(Q::DiscountCodes) = upsert_sql("discount_codes",
                                            {"code_id", "code", "kind", "value", "valid_to", "created_by",
                                             "revoked_at", "revoked_reason"},
                                            1);
    at(Q::Categories) = upsert_sql("categories", {"category_id", "name", "parent_id"}, 1);
    at(Q::CategoriesDelete) = "DELETE FROM categories WHERE category_id = ?1";
    at(Q::PriceImports) = upsert_sql(
        "price_imports",
        {"import_id", "firm_id", "file_name", "status", "version_no", "valid_from", "report", "rows"}, 1);
    at(Q::Transfers) = upsert_sql("transfers", {"transfer_id", "magazine", "status", "lines"}, 1);
    at(Q::Movements) = upsert_sql(
        "movements", {"movement_id", "at", "product_id", "qty", "kind", "source", "destination"}, 1, true);
    at(Q::ReportSales) = upsert_sql("report_sales", {"order_id", "tenant", "amount", "currency"}, 1);
    at(Q::ReportStock) = upsert_sql("report_stock", {"stock_key", "qty"}, 1);
    at(Q::PriceConfig) = meta_sql("price_config");
    at(Q::FabricGroupImports) = upsert_sql("fabric_group_imports", {"import_id", "report"}, 1);
    at(Q::PriceRowPrices) = upsert_sql("price_row_prices", {"row_id", "our_price"}, 1);
    at(Q::PriceRowPricesDrop) =
        "DELETE FROM price_row_prices WHERE row_id IN (SELECT value FROM json_each(?1))";
    at(Q::CoreSeq) = meta_sql("core_highest_seq");
    at(Q::TenantSeq) = meta_sql("tenant_highest_seq");
    at(Q::AppliedEvents) = meta_sql("applied_events");
    at(Q::Begin) = "SAVEPOINT apply";
    at(Q::Release) = "RELEASE apply";
    at(Q::RollbackTo) = "ROLLBACK TO apply";
    return t;
  }();
  return texts;
}

// Resets a statement after its run. When the run bound every parameter
// (`bound` of them), the bindings stay: the next run binds each again
// before it steps, so clearing them first would only cost. Otherwise they
// are cleared.
void finished(Statement& statement, int bound) {
  if (bound == statement.parameter_count()) statement.reset_keeping_bindings();
  else statement.reset();
}

class CacheStatements;
CacheResult<void> write_counters(CacheStatements& st, const CacheCounters& n);

// The statements kept prepared with one cache connection, each prepared on
// its first use and reset after each run (finished). Inside a transaction
// the counters of the latest change are held here, put off
// with the connection (Database::defer) until something else uses it or
// the transaction commits: only the last ones before that are ever seen.
class CacheStatements final : public Database::DeferredWrites, public JsonColumnRooms {
 public:
  explicit CacheStatements(Database& db) : db_(db) {}
  CacheStatements(const CacheStatements&) = delete;
  CacheStatements& operator=(const CacheStatements&) = delete;

  void defer_counters(const CacheCounters& counters) {
    counters_ = counters;
    db_.defer(*this);
  }
  Result<void> write(Database&) override {
    auto written = write_counters(*this, counters_);
    if (!written) return fail(written.error().text());
    return {};
  }

  // Lets the held statement go (finished) and, as the JSON rooms, the
  // room its texts have grown.
  void let_go_held() {
    finished(*std::exchange(held, nullptr), held_bound);
    if (held_texts.capacity() > kKeptRoom) std::string().swap(held_texts);
  }

  // Where a change (or a fact) stands with its savepoint.
  //   Direct: every statement runs at once (the savepoint, if any, is open).
  //   Lazy: inside a transaction, no statement has needed the savepoint
  //     yet: the first row statement is bound, its values copied, and held
  //     (`held`). Run alone, at the end, it needs no savepoint, a statement
  //     being atomic by itself; a second one opens the savepoint and runs
  //     the held one inside it first.
  enum class Stage : std::uint8_t { Direct, Lazy };
  Stage stage = Stage::Direct;
  Statement* held = nullptr;
  int held_bound = 0;  // the parameters bound of the held statement
  bool savepoint_open = false;
  // The copies of the held statement's texts, bound in place.
  std::string held_texts;

  CacheResult<Statement*> get(Q q) {
    Statement& slot = prepared_[static_cast<std::size_t>(q)];
    if (!slot) {
      // Never through the deferred writes: this may be inside a savepoint
      // that is yet to be rolled back.
      auto fresh = db_.prepare_direct(statement_texts()[static_cast<std::size_t>(q)]);
      if (!fresh) return cache_fail(fresh.error());
      slot = std::move(*fresh);
    }
    return &slot;
  }

 private:
  Database& db_;
  CacheCounters counters_;
  std::array<Statement, kStatementCount> prepared_;
};

CacheResult<void> run_held(CacheStatements& statements) {
  auto ran = statements.held->run();
  statements.let_go_held();
  if (!ran) return cache_fail(ran.error());
  return {};
}

// A second statement of a lazy change: opens the savepoint and runs the
// held statement inside it.
CacheResult<void> open_savepoint(CacheStatements& statements);

constexpr bool is_row_statement(Q q) { return q < Q::CoreSeq; }

// The bytes of a text value (0 for others).
template <class T>
std::size_t text_size(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) return std::string_view(v).size();
  else return 0;
}
template <class T>
std::size_t text_size(const std::optional<T>& v) {
  return v ? text_size(*v) : 0;
}

// A value to bind in place for the held statement: a text is copied to the
// end of `room` (which has the space: no copy moves an earlier one), any
// other value is passed on.
template <class T>
decltype(auto) held_value(std::string& room, const T& v) {
  static_assert(!std::is_convertible_v<const T&, std::span<const std::byte>>, "no blobs among the row values");
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    const std::string_view text(v);
    const std::size_t at = room.size();
    room.append(text);
    return std::string_view(room.data() + at, text.size());
  } else {
    return (v);
  }
}
template <class T>
auto held_value(std::string& room, const std::optional<T>& v) {
  using Held = std::remove_cvref_t<decltype(held_value(room, *v))>;
  return v ? std::optional<Held>(held_value(room, *v)) : std::optional<Held>();
}

template <class... A>
CacheResult<void> run(CacheStatements& statements, Q q, const A&... args) {
  if (is_row_statement(q) && statements.stage == CacheStatements::Stage::Lazy) {
    if (!statements.held) {
      auto st = statements.get(q);
      if (!st) return std::unexpected(std::move(st.error()));
      // The texts are copied (once, into one room): the values need not
      // outlive this call.
      std::string& room = statements.held_texts;
      room.clear();
      room.reserve((text_size(args) + ... + 0));
      auto bound = (*st)->bind_all_in_place(held_value(room, args)...);
      if (!bound) {
        (*st)->reset();
        return cache_fail(bound.error());
      }
      statements.held = *st;
      statements.held_bound = static_cast<int>(sizeof...(A));
      return {};
    }
    if (auto opened = open_savepoint(statements); !opened) return opened;
  }
  auto st = statements.get(q);
  if (!st) return std::unexpected(std::move(st.error()));
  // The values are bound in place: each lives until the run below is over,
  // and the reset lets go of them.
  auto bound = (*st)->bind_all_in_place(args...);
  Result<void> ran = bound ? (*st)->run() : std::move(bound);
  finished(**st, bound ? static_cast<int>(sizeof...(A)) : 0);
  if (!ran) return cache_fail(ran.error());
  return {};
}

// A row value taken down for a later run (run_captured binds it as `run`
// binds it in place).
template <class T>
void capture_value(CapturedWrites& w, const T& v) {
  static_assert(!std::is_convertible_v<const T&, std::span<const std::byte>>, "no blobs among the row values");
  if constexpr (std::is_same_v<T, std::nullopt_t>) w.null_value();
  else if constexpr (std::is_convertible_v<const T&, std::string_view>) w.text_value(std::string_view(v));
  else if constexpr (std::is_floating_point_v<T>) w.real_value(static_cast<double>(v));
  else {
    static_assert(std::is_integral_v<T>, "a row value is a text, a number or optional");
    w.integer_value(static_cast<std::int64_t>(v));
  }
}
template <class T>
void capture_value(CapturedWrites& w, const std::optional<T>& v) {
  if (v) capture_value(w, *v);
  else w.null_value();
}

// A statement taken down instead of run.
template <class... A>
CacheResult<void> run(CapturedWrites& w, Q q, const A&... args) {
  w.statement(static_cast<std::uint8_t>(q), sizeof...(A));
  (capture_value(w, args), ...);
  return {};
}

// ---- JSON columns --------------------------------------------------------------

// A JSON column's text, written into the n-th room of the statements (so a
// row's JSON columns reuse their buffers from one row to the next). Valid
// until the room is written again.
template <class Target, class Write>
std::string_view encoded(Target& st, std::size_t n, Write&& write) {
  std::string& room = st.json_room(n);
  JsonWriter w(std::move(room));
  write(w);
  room = w.take();
  return room;
}

template <class Target>
std::string_view text_list(Target& st, std::size_t n, const TextList& list) {
  return encoded(st, n, [&](JsonWriter& w) {
    w.begin_array();
    for (const auto& s : list) w.string(s);
    w.end_array();
  });
}

std::optional<std::string> optional_value(const std::optional<nlohmann::json>& value) {
  if (!value) return std::nullopt;
  return json_text(*value);
}

// A counter's decimal text, in place.
struct Decimal {
  char text[24];
  std::size_t size;
  explicit Decimal(std::uint64_t n) : size(static_cast<std::size_t>(std::to_chars(text, text + sizeof text, n).ptr - text)) {}
  std::string_view view() const { return {text, size}; }
};

// ---- the parts, in their order ---------------------------------------------------

// Runs (CacheStatements) or takes down (CapturedWrites) the row statements
// of a change set.
template <class Target>
CacheResult<void> write_rows(Target& st, const ProjectionChange& c) {
  CacheResult<void> r;
  auto step = [&](auto&& write) {
    if (r) r = write();
  };
  if (const OrderView* o = c.orders)
    step([&] {
      return run(st, Q::Orders, o->order_id, o->customer_email, o->amount, o->currency,
                 order_status_text(o->status), o->created_at, o->updated_at, o->cancel_reason, o->source,
                 o->discount_code, o->discount, o->customer_name, o->customer_phone, o->payment_method,
                 o->paid_amount, o->paid_at);
    });
  if (const DealView* d = c.deals)
    step([&] {
      return run(st, Q::Deals, d->deal_id, d->order_id, d->customer_email, d->client_name, d->client_address,
                 d->client_gsm, d->deposit, d->subtotal, d->discount_total, d->total, d->currency,
                 encoded(st, 0, [&](JsonWriter& w) { deal_line_json(w, d->lines); }));
    });
  if (const DocumentView* d = c.documents)
    step([&] {
      return run(st, Q::Documents, d->document_id, d->deal_id, d->order_id, d->doc_type, d->template_version,
                 d->file_name, d->total, d->currency, d->content_b64);
    });
  if (const UserView* u = c.users)
    step([&] {
      if (c.users_deleted) return run(st, Q::UsersDelete, u->user_id);
      return run(st, Q::Users, u->user_id, u->email, u->username, u->name, u->role, u->banned);
    });
  if (const TenantView* t = c.tenants)
    step([&] {
      if (c.tenants_deleted) return run(st, Q::TenantsDelete, t->tenant_id);
      return run(st, Q::Tenants, t->tenant_id, t->name, t->tenant_type, t->status,
                 encoded(st, 0, [&](JsonWriter& w) { tenant_member_json(w, t->members); }));
    });
  if (c.products && c.products->row)
    step([&] {
      const ProductView& p = *c.products->row;
      return run(st, Q::Products, c.products->key, p.code, p.name, p.price, p.currency, p.deleted, p.qty,
                 p.category_id, p.description, p.lead_time_days, p.model_id, p.fabric_variant_id, p.firm_id,
                 p.magazine_price, encoded(st, 0, [&](JsonWriter& w) { firm_pricing_row_json(w, p.price_levels); }),
                 text_list(st, 1, p.images), p.transport_mode, p.transport_value, p.markup_pct, p.promo_pct,
                 p.returned_at, p.returned_by, p.returned_reason, p.damaged_at, p.damaged_by,
                 p.damaged_description, p.staled_at, p.staled_by, p.staled_reason, p.reoffered_at,
                 p.reoffer_outcome, p.reoffer_note, p.resold_at, p.resold_buyer, p.resold_price, p.model_name,
                 p.fabric_name, p.exact_color, p.color_tag_name, p.category_name);
    });
  if (const FabricView* f = c.fabrics)
    step([&] {
      if (c.fabrics_deleted) return run(st, Q::FabricsDelete, f->fabric_id);
      return run(st, Q::Fabrics, f->fabric_id, f->name, f->description, text_list(st, 0, f->images), f->parent_id,
                 f->price_group);
    });
  if (const FabricVariantView* v = c.fabric_variants)
    step([&] {
      if (c.fabric_variants_deleted) return run(st, Q::FabricVariantsDelete, v->variant_id);
      return run(st, Q::FabricVariants, v->variant_id, v->fabric_id, v->producer_firm_id, v->code, v->exact_color,
                 text_list(st, 0, v->images));
    });
  if (const ModelView* m = c.models)
    step([&] {
      return run(st, Q::Models, m->model_id, m->name, m->category_id, text_list(st, 0, m->images),
                 text_list(st, 1, m->variant_ids), text_list(st, 2, m->sketches),
                 encoded(st, 3, [&](JsonWriter& w) { model_function_json(w, m->functions); }), m->description,
                 encoded(st, 4, [&](JsonWriter& w) { model_spec_json(w, m->specs); }),
                 encoded(st, 5, [&](JsonWriter& w) { model_option_json(w, m->options); }), m->dimensions, m->firm_id);
    });
  if (c.firms && c.firms->row)
    step([&] {
      const FirmView& f = *c.firms->row;
      return run(st, Q::Firms, c.firms->key, f.name, f.slug, f.role, optional_value(f.mappings));
    });
  if (c.has_company_catalog())
    step([&] {
      const CompanyCatalogView& k = *c.company_catalogs;
      if (c.company_catalogs_deleted == CatalogPart::Delete) return run(st, Q::CompanyCatalogsDelete, k.firm_id);
      return run(st, Q::CompanyCatalogs, k.firm_id, json_text(k.company), json_text(k.nodes),
                 optional_value(k.display), k.template_version, k.seq, k.published_at);
    });
  if (const ModelFabricsView* m = c.model_fabrics)
    step([&] {
      return run(st, Q::ModelFabrics, m->model_id, encoded(st, 0, [&](JsonWriter& w) { model_fabric_row_json(w, m->rows); }));
    });
  if (const FirmPriceProfile* p = c.firm_profiles)
    step([&] {
      return run(st, Q::FirmProfiles, p->firm_id, encoded(st, 0, [&](JsonWriter& w) { firm_price_profile_json(w, *p); }));
    });
  if (const CompositionView* k = c.compositions)
    step([&] { return run(st, Q::Compositions, k->product_id, json_text(k->modules)); });
  if (const ProducerFabricPriceView* p = c.producer_fabric_prices)
    step([&] {
      if (c.producer_fabric_prices_deleted) return run(st, Q::ProducerFabricPricesDelete, p->firm_id, p->fabric_id);
      return run(st, Q::ProducerFabricPrices, p->firm_id, p->fabric_id, p->group, p->price_eur);
    });
  if (const DiscountCodeView* d = c.discount_codes)
    step([&] {
      return run(st, Q::DiscountCodes, d->code_id, d->code, d->type, d->value, d->valid_to, d->created_by,
                 d->revoked_at, d->revoked_reason);
    });
  if (const CategoryView* k = c.categories)
    step([&] {
      if (c.categories_deleted) return run(st, Q::CategoriesDelete, k->category_id);
      return run(st, Q::Categories, k->category_id, k->name, k->parent_id);
    });
  if (const PriceImportView* p = c.price_imports)
    step([&] {
      return run(st, Q::PriceImports, p->import_id, p->firm_id, p->file_name, p->status, p->version_no,
                 p->valid_from, optional_value(p->report),
                 encoded(st, 0, [&](JsonWriter& w) { price_list_row_json(w, p->rows); }));
    });
  if (const TransferView* t = c.transfers)
    step([&] {
      return run(st, Q::Transfers, t->transfer_id, t->magazine, t->status,
                 encoded(st, 0, [&](JsonWriter& w) { transfer_lines_json(w, t->lines); }));
    });
  if (const StockMovementView* m = c.movements)
    step([&] {
      return run(st, Q::Movements, m->movement_id, m->at, m->product_id, m->qty, m->kind, m->source, m->destination);
    });
  if (const ReportSaleView* s = c.report_sales)
    step([&] { return run(st, Q::ReportSales, s->order_id, s->tenant, s->amount, s->currency); });
  if (c.report_stock) step([&] { return run(st, Q::ReportStock, c.report_stock->key, c.report_stock->qty); });
  if (const nlohmann::json* v = c.price_config) step([&] { return run(st, Q::PriceConfig, json_text(*v)); });
  if (const FabricGroupImportView* g = c.fabric_group_imports)
    step([&] {
      return run(st, Q::FabricGroupImports, g->import_id,
                 encoded(st, 0, [&](JsonWriter& w) { fabric_group_import_json(w, *g); }));
    });
  if (const std::vector<std::string>* dropped = c.price_row_prices_dropped; dropped && !dropped->empty())
    step([&] {
      return run(st, Q::PriceRowPricesDrop, encoded(st, 0, [&](JsonWriter& w) {
                   w.begin_array();
                   for (const std::string& id : *dropped) w.string(id);
                   w.end_array();
                 }));
    });
  if (c.price_row_prices)
    step([&] { return run(st, Q::PriceRowPrices, c.price_row_prices->row_id, c.price_row_prices->our_price); });
  st.trim_json_rooms();
  return r;
}

CacheResult<void> write_counters(CacheStatements& st, const CacheCounters& n) {
  if (auto r = run(st, Q::CoreSeq, Decimal(n.core_seq).view()); !r) return r;
  if (auto r = run(st, Q::TenantSeq, Decimal(n.tenant_seq).view()); !r) return r;
  return run(st, Q::AppliedEvents, Decimal(n.applied_events).view());
}

CacheStatements& statements(Database& db) { return db.kept<CacheStatements>(); }

CacheResult<void> begin_savepoint(CacheStatements& st) {
  if (auto begun = run(st, Q::Begin); !begun) return begun;
  st.savepoint_open = true;
  return {};
}

CacheResult<void> open_savepoint(CacheStatements& st) {
  st.stage = CacheStatements::Stage::Direct;
  if (auto begun = begin_savepoint(st); !begun) {
    st.let_go_held();
    return begun;
  }
  return run_held(st);
}

// Gives the change up: the held statement is let go, the savepoint rolled
// back and ended, with the writer's own statements (a statement through the
// connection would first write the deferred counters into the savepoint,
// and the rollback would then take them away).
void abandon(CacheStatements& st) {
  st.stage = CacheStatements::Stage::Direct;
  if (st.held) st.let_go_held();
  if (!st.savepoint_open) return;
  st.savepoint_open = false;
  (void)run(st, Q::RollbackTo);
  (void)run(st, Q::Release);
}

// Ends a change or fact begun lazily: its one statement runs now, alone, or
// its savepoint is released. On failure the change is given up.
CacheResult<void> finish_lazy(CacheStatements& st) {
  st.stage = CacheStatements::Stage::Direct;
  CacheResult<void> done;
  if (st.held) done = run_held(st);
  if (done && st.savepoint_open) done = run(st, Q::Release);
  if (!done) {
    // A savepoint left open would hold this and every later change in a
    // transaction that nothing commits.
    abandon(st);
    return done;
  }
  st.savepoint_open = false;
  return {};
}

// Begins a change or fact. Inside a transaction (`defer`) the savepoint
// waits for a second statement and the counters for the commit; alone, the
// savepoint is the transaction and the counters go with the change.
CacheResult<void> begin_change(CacheStatements& st, bool defer) {
  if (!defer) return begin_savepoint(st);
  st.stage = CacheStatements::Stage::Lazy;
  return {};
}

// Ends what begin_change began, with `counters`. On failure the change is
// given up: a savepoint left open would hold this and every later change in
// a transaction that nothing commits.
CacheResult<void> end_change(CacheStatements& st, bool defer, const CacheCounters& counters) {
  if (defer) {
    if (auto done = finish_lazy(st); !done) return done;
    st.defer_counters(counters);
    return {};
  }
  auto written = write_counters(st, counters);
  if (written) written = run(st, Q::Release);
  if (!written) {
    abandon(st);
    return written;
  }
  st.savepoint_open = false;
  return {};
}

// Tags of the values taken down.
enum class Taken : std::uint8_t { Null, Integer, Real, Text };

template <class T>
T read_plain(std::string_view bytes, std::size_t& at) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  at += sizeof v;
  return v;
}

// Runs the statement taken down at `at` (moved past it), its texts bound in
// place from `bytes`.
CacheResult<void> run_taken_down(CacheStatements& st, std::string_view bytes, std::size_t& at) {
  const auto q = static_cast<Q>(bytes[at]);
  const auto values = static_cast<std::uint8_t>(bytes[at + 1]);
  at += 2;
  auto prepared = st.get(q);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  Statement& statement = **prepared;
  Result<void> bound;
  for (int i = 1; i <= values && bound; ++i) {
    switch (static_cast<Taken>(bytes[at++])) {
      case Taken::Null: bound = statement.bind_null(i); break;
      case Taken::Integer: bound = statement.bind_integer(i, read_plain<std::int64_t>(bytes, at)); break;
      case Taken::Real: bound = statement.bind_real(i, read_plain<double>(bytes, at)); break;
      case Taken::Text: {
        const auto size = read_plain<std::uint32_t>(bytes, at);
        bound = statement.bind_text_in_place(i, bytes.substr(at, size));
        at += size;
        break;
      }
    }
  }
  Result<void> ran = bound ? statement.run() : std::move(bound);
  finished(statement, bound ? values : 0);
  if (!ran) return cache_fail(ran.error());
  return {};
}

}  // namespace

void CapturedWrites::clear() {
  facts_.clear();
  open_.reset();
  bytes_.clear();
}

void CapturedWrites::begin_fact() {
  if (open_) throw std::logic_error("CapturedWrites::begin_fact: a fact is already open");
  open_ = Fact{bytes_.size(), 0, {}};
}

void CapturedWrites::end_fact(const CacheCounters& counters) {
  if (!open_) throw std::logic_error("CapturedWrites::end_fact: no fact is open");
  open_->counters = counters;
  facts_.push_back(*open_);
  open_.reset();
}

void CapturedWrites::drop_fact() {
  if (!open_) return;
  bytes_.resize(open_->begin);
  open_.reset();
}

void CapturedWrites::statement(std::uint8_t statement, std::size_t values) {
  if (!open_) throw std::logic_error("CapturedWrites::statement: no fact is open");
  ++open_->statements;
  bytes_.push_back(static_cast<char>(statement));
  bytes_.push_back(static_cast<char>(static_cast<std::uint8_t>(values)));
}

namespace {

template <class T>
void append_plain(std::string& bytes, Taken tag, T v) {
  bytes.push_back(static_cast<char>(tag));
  const std::size_t at = bytes.size();
  bytes.resize(at + sizeof v);
  std::memcpy(bytes.data() + at, &v, sizeof v);
}

}  // namespace

void CapturedWrites::null_value() { bytes_.push_back(static_cast<char>(Taken::Null)); }

void CapturedWrites::integer_value(std::int64_t value) { append_plain(bytes_, Taken::Integer, value); }

void CapturedWrites::real_value(double value) { append_plain(bytes_, Taken::Real, value); }

void CapturedWrites::text_value(std::string_view value) {
  append_plain(bytes_, Taken::Text, static_cast<std::uint32_t>(value.size()));
  bytes_.append(value);
}

std::string& JsonColumnRooms::json_room(std::size_t n) {
  std::string& room = rooms_.at(n);
  room.clear();
  return room;
}

void JsonColumnRooms::trim_json_rooms() {
  for (std::string& room : rooms_)
    if (room.capacity() > kKeptRoom) std::string().swap(room);
}

CapturedRun run_captured(Database& db, const CapturedWrites& writes) {
  CacheStatements& st = statements(db);
  const std::string_view bytes = writes.bytes_;
  CapturedRun done;
  for (const CapturedWrites::Fact& fact : writes.facts_) {
    std::size_t at = fact.begin;
    CacheResult<void> written;
    if (fact.statements == 1) {
      written = run_taken_down(st, bytes, at);
    } else if (fact.statements > 1) {
      written = begin_savepoint(st);
      for (std::size_t i = 0; written && i < fact.statements; ++i) written = run_taken_down(st, bytes, at);
      if (written) written = run(st, Q::Release);
      if (written) st.savepoint_open = false;
      else abandon(st);
    }
    if (!written) {
      done.failure = written.error().text();
      return done;
    }
    st.defer_counters(fact.counters);
    ++done.written;
  }
  return done;
}

CacheResult<void> apply_to_cache(Database& db, const ProjectionChange& change, const CacheCounters& counters) {
  CacheStatements& st = statements(db);
  const bool defer = db.in_transaction();
  if (auto begun = begin_change(st, defer); !begun) return begun;
  if (auto written = write_rows(st, change); !written) {
    abandon(st);
    return written;
  }
  return end_change(st, defer, counters);
}

CacheSink::~CacheSink() {
  if (!in_fact_) return;
  if (captured_) captured_->drop_fact();
  else abandon(statements(*db_));
}

Result<void> CacheSink::apply(const ProjectionChange& change, const CacheCounters& counters) {
  if (captured_) {
    const bool alone = !in_fact_;
    if (alone) captured_->begin_fact();
    (void)write_rows(*captured_, change);
    if (alone) captured_->end_fact(counters);
    return {};
  }
  if (!in_fact_) {
    auto r = apply_to_cache(*db_, change, counters);
    if (!r) return fail(r.error().text());
    return {};
  }
  if (failure_) return fail(*failure_);
  auto r = write_rows(statements(*db_), change);
  if (!r) {
    failure_ = r.error().text();
    abandon(statements(*db_));
    return fail(*failure_);
  }
  return {};
}

Result<void> CacheSink::begin_fact() {
  if (in_fact_) throw std::logic_error("CacheSink::begin_fact: a fact is already open");
  failure_.reset();
  if (captured_) {
    captured_->begin_fact();
    in_fact_ = true;
    return {};
  }
  defer_ = db_->in_transaction();
  if (auto begun = begin_change(statements(*db_), defer_); !begun) return fail(begun.error().text());
  in_fact_ = true;
  return {};
}

Result<void> CacheSink::end_fact(const CacheCounters& counters) {
  if (!in_fact_) throw std::logic_error("CacheSink::end_fact: no fact is open");
  in_fact_ = false;
  if (captured_) {
    captured_->end_fact(counters);
    return {};
  }
  if (failure_) return fail(*std::exchange(failure_, std::nullopt));
  if (auto ended = end_change(statements(*db_), defer_, counters); !ended) return fail(ended.error().text());
  return {};
}

void CacheSink::abort_fact() {
  in_fact_ = false;
  failure_.reset();
  if (captured_) captured_->drop_fact();
  else abandon(statements(*db_));
}

Result<void> write_cache(AppState& state, std::uint8_t stream_index, std::uint64_t sequence,
                         std::uint64_t tenant_generation, CapturedWrites* captured) {
  auto projection = state.projection.lock();
  if (tenant_generation != state.tenant_generation.load()) return fail(std::string(kSessionSuperseded));
  std::optional<decltype(state.tenant_db.lock())> db;
  if (!captured) db.emplace(state.tenant_db.lock());
  if (!*projection || (db && !**db)) throw std::logic_error("write_cache: no model or no tenant cache");
  ProjectionStore& store = **projection;
  std::uint64_t& watermark = stream_index == 0 ? store.core_seq : store.tenant_seq;
  if (sequence != 0 && sequence <= watermark) return {};
  // A message whose sequence could not be read still writes the counters but
  // never moves the watermark back.
  if (sequence != 0) watermark = sequence;
  const CacheCounters counters{store.core_seq, store.tenant_seq, store.applied_events};
  if (captured) {
    captured->begin_fact();
    captured->end_fact(counters);
    return {};
  }
  auto written = apply_to_cache(***db, ProjectionChange{}, counters);
  if (!written) return fail("cache write failed, resuming from the persisted watermark: " + written.error().text());
  return {};
}

}  // namespace brovask
