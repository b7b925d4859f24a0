/*
 * Checks how changes to the in-memory projection are written to the SQLite cache: that rows come
 * back equal, that each fact is written whole or not at all, and that the counters in meta move
 * together with the rows. FullRows supplies one filled row per table and bundles pointers to them
 * into a ProjectionChange, which the tests hand to apply_to_cache directly, to a CacheSink between
 * begin_fact and end_fact, or to a sink that takes the writes down for run_captured. Failures are
 * provoked by refusing writes to a chosen table, and the tests then look at rows, counters and
 * whether a transaction is still open. The last tests cover write_cache, which raises a per-stream
 * watermark in the model and stores the counters.
 */
#include <gtest/gtest.h>

#include "caches/cache_loaders.h"
#include "caches/cache_meta.h"
#include "projection/cache_write.h"
#include "projection_fixture.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::ProjectionCache;
using Rows = std::vector<std::vector<std::string>>;

// One row of every table, optional fields filled where they exist.
struct FullRows {
  OrderView order{.order_id = "o1", .customer_email = "ana@example.com", .amount = 120.5, .currency = "EUR",
                  .status = OrderStatus::Confirmed, .created_at = "2026-03-01T10:00:00Z",
                  .updated_at = "2026-03-01T11:00:00Z", .cancel_reason = "late", .source = "shop",
                  .discount_code = "SPRING", .discount = 10, .customer_name = "Ana", .customer_phone = "+359 1",
                  .payment_method = "card", .paid_amount = 110.5, .paid_at = "2026-03-01T12:00:00Z"};
  // The quotation marks in the first line's name have to survive storage. The second line has a
  // negative quantity and empty strings, which must come back as they are and not as missing
  // values.
  DealView deal{.deal_id = "deal1", .order_id = "o1", .customer_email = "ana@example.com", .client_name = "Ana",
                .client_address = "Sofia", .client_gsm = "0888", .deposit = "50.00", .subtotal = "200.00",
                .discount_total = "20.00", .total = "180.00", .currency = "EUR",
                .lines = {{"Sofa \"Lux\"", 2, "100.00", "10.00", "180.00"}, {"Table", -1, "", "", ""}}};
  // The template version 4000000000 is above 2147483647, the largest signed 32-bit number, so a
  // write or read that narrows it to a signed int would fail the comparison.
  DocumentView document{.document_id = "doc1", .deal_id = "deal1", .order_id = "o1", .doc_type = "invoice",
                        .template_version = 4000000000u, .file_name = "inv.html", .total = "180.00",
                        .currency = "EUR", .content_b64 = "PGh0bWw+"};
  UserView user{.user_id = "u1", .email = "u@example.com", .username = "u", .name = "U One", .role = "admin",
                .banned = true};
  TenantView tenant{.tenant_id = "t1", .name = "Shop 1", .tenant_type = "magazine", .status = "creating",
                    .members = {{"u1", "u@example.com", "seller"}, {"u2", "v@example.com", "manager"}}};
  // The quantity is negative, and the second price level leaves out five of its fields. Those must
  // be read back as absent, not as empty strings or zeros.
  ProductView product{.product_id = "p1", .code = "SF-1", .name = "Sofa", .price = 999.99, .currency = "EUR",
                      .deleted = false, .qty = -3, .description = "grey", .lead_time_days = 14, .model_id = "m1",
                      .fabric_variant_id = "v1", .category_id = "c1", .firm_id = "firm1",
                      .magazine_price = 1099.0, .transport_mode = "fixed", .transport_value = 25,
                      .markup_pct = 30, .promo_pct = 5, .images = {"a.jpg", "b.jpg"}, .returned_at = "r1",
                      .returned_by = "r2", .returned_reason = "r3", .damaged_at = "d1", .damaged_by = "d2",
                      .damaged_description = "d3", .staled_at = "s1", .staled_by = "s2", .staled_reason = "s3",
                      .reoffered_at = "o1", .reoffer_outcome = "o2", .reoffer_note = "o3", .resold_at = "x1",
                      .resold_buyer = "x2", .resold_price = 500,
                      .price_levels = {{"row1", "firm1", "Firm", "A", "F-1", 800, 600},
                                       {"row2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 700,
                                        std::nullopt}}};
  FabricView fabric{.fabric_id = "f1", .name = "Velvet", .description = "soft", .images = {"f.jpg"},
                    .parent_id = "f0", .price_group = "B"};
  FabricVariantView variant{.variant_id = "v1", .fabric_id = "f1", .producer_firm_id = "firm1", .code = "V-1",
                            .exact_color = "red", .images = {"v.jpg"}};
  ModelView model{.model_id = "m1", .name = "Lux", .category_id = "c1", .images = {"m.jpg"}, .sketches = {"s.svg"},
                  .functions = {{"bed", "Sleeps"}}, .specs = {{"Width", "200"}},
                  .options = {{"Legs", {"oak", "steel"}}}, .description = "big", .dimensions = "200x90",
                  .variant_ids = {"v1", "v2"}, .firm_id = "firm1"};
  FirmView firm{.firm_id = "firm1", .name = "Firm", .slug = "firm", .role = "producer",
                .mappings = json{{"a", 1}}};
  CompanyCatalogView catalog{.firm_id = "firm1", .company = json{{"name", "Firm"}}, .nodes = json::array({1, 2}),
                             .display = json{{"cols", 3}}, .template_version = 2, .seq = 7,
                             .published_at = "2026-02-01T00:00:00Z"};
  // The second row leaves its last three fields empty next to a first row that fills them, so both
  // forms are stored in the same list.
  ModelFabricsView model_fabrics{.model_id = "m1", .rows = {{"f1", "A", 10, 8, 1.5}, {"f2", "B", {}, {}, {}}}};
  FirmPriceProfile profile{.firm_id = "firm1", .transport_source = "firm", .transport_value = 12, .markup_pct = 30,
                           .vat_pct = 20, .promo_pct = 0, .doubling_count = 2, .transport_doubling = 1,
                           .bgn_peg = true};
  CompositionView composition{.product_id = "p1", .modules = json::array({json{{"moduleId", "x"}, {"qty", 2}}})};
  ProducerFabricPriceView fabric_price{.firm_id = "firm1", .fabric_id = "f1", .group = "A", .price_eur = 12.5};
  DiscountCodeView code{.code_id = "d1", .code = "SPRING", .type = "percent", .value = 10, .valid_to = "2026-06-01",
                        .created_by = "u1", .revoked_at = "2026-04-01", .revoked_reason = "misuse"};
  CategoryView category{.category_id = "c1", .name = "Sofas", .parent_id = "c0"};
  PriceImportView import{.import_id = "imp1", .firm_id = "firm1", .file_name = "list.xlsx", .status = "staged",
                         .version_no = 3, .valid_from = "2026-03-01", .report = json{{"rows", 2}},
                         .rows = {{"row1", "p1", "v1", "A", "F-1", 600, "Lux", "Velvet", "red", "r", "s", 800,
                                   true, false}}};
  TransferView transfer{.transfer_id = "tr1", .magazine = "t1", .status = "requested",
                        .lines = {{"p1", 2}, {"p2", -1}}};
  StockMovementView movement{.movement_id = "evt:p1", .at = "2026-03-01T10:00:00Z", .product_id = "p1", .qty = 4,
                             .kind = "received", .source = "w1", .destination = "t1"};
  ReportSaleView sale{.order_id = "o1", .tenant = "t1", .amount = 180, .currency = "EUR"};
  json price_config = {{"vatPct", 20}, {"rounding", "0.01"}};
  FabricGroupImportView group_import{.import_id = "g1", .kind = "fabric-groups", .started_at = "2026-03-01",
                                     .status = "completed", .reason = std::nullopt, .price_eur = 9.5,
                                     .assigned_total = 3, .unmatched_total = 1, .companies = json::array({"a"}),
                                     .unmatched = json::array(), .skipped = nullptr, .files = json::array({"f.csv"})};

  // Sets every part that has a row above. The result mostly holds pointers into this object, so
  // the FullRows must outlive it, and later edits to a row show through a change made earlier.
  ProjectionChange change() const {
    ProjectionChange c;
    c.company_catalogs = &catalog;
    // The catalog's action is an enum, not a bool as for the other removable tables, and the tests
    // set it explicitly for both writing and deleting.
    c.company_catalogs_deleted = CatalogPart::Upsert;
    c.orders = &order;
    c.users = &user;
    c.tenants = &tenant;
    c.products = ProjectionChange::Product{product.product_id, &product};
    c.transfers = &transfer;
    c.report_sales = &sale;
    c.report_stock = ProjectionChange::StockEntry{"t1:p1", 7};
    c.movements = &movement;
    c.fabrics = &fabric;
    c.fabric_variants = &variant;
    c.models = &model;
    c.firms = ProjectionChange::Firm{firm.firm_id, &firm};
    c.categories = &category;
    c.price_imports = &import;
    // Aims at the same import and row as the price import above but with another price, 850, so a
    // reader can tell whether the separately kept price wins over the one inside the import.
    c.price_row_prices = ProjectionChange::RowPrice{"imp1", "row1", 850};
    c.fabric_group_imports = &group_import;
    c.model_fabrics = &model_fabrics;
    c.price_config = &price_config;
    c.producer_fabric_prices = &fabric_price;
    c.discount_codes = &code;
    c.compositions = &composition;
    c.firm_profiles = &profile;
    c.deals = &deal;
    c.documents = &document;
    return c;
  }
};

// The default counters serve tests that do not look at particular counter values. A failed
// ASSERT_TRUE returns from this helper only, so the calling test still runs its remaining lines.
void apply_ok(Database& db, const ProjectionChange& c, CacheCounters k = {1, 2, 3}) {
  auto r = apply_to_cache(db, c, k);
  ASSERT_TRUE(r) << r.error().text();
}

// Writes one change with every part set, then rebuilds a whole store from the database and
// compares it field by field with the source rows. A column missed by either the writer or the
// loader shows up as an unequal row.
TEST(ApplyToCache, EveryPartReadsBackThroughTheLoaders) {
  ProjectionCache cache;
  const FullRows rows;
  apply_ok(*cache.db, rows.change(), {11, 22, 33});
  const ProjectionStore back = cache.reloaded();

  EXPECT_EQ(back.orders.at("o1"), rows.order);
  EXPECT_EQ(back.deals.at("deal1"), rows.deal);
  EXPECT_EQ(back.documents.at("doc1"), rows.document);
  EXPECT_EQ(back.users.at("u1"), rows.user);
  EXPECT_EQ(back.tenants.at("t1"), rows.tenant);
  EXPECT_EQ(back.products.at("p1"), rows.product);
  EXPECT_EQ(back.fabrics.at("f1"), rows.fabric);
  EXPECT_EQ(back.fabric_variants.at("v1"), rows.variant);
  EXPECT_EQ(back.models.at("m1"), rows.model);
  EXPECT_EQ(back.firms.at("firm1"), rows.firm);
  EXPECT_EQ(back.company_catalogs.at("firm1"), rows.catalog);
  EXPECT_EQ(back.model_fabrics.at("m1"), rows.model_fabrics);
  EXPECT_EQ(back.firm_profiles.at("firm1"), rows.profile);
  EXPECT_EQ(back.compositions.at("p1"), rows.composition);
  // The loaded map is keyed by firm and fabric joined with a colon, as one firm can price many
  // fabrics and one fabric can be priced by many firms.
  EXPECT_EQ(back.producer_fabric_prices.at("firm1:f1"), rows.fabric_price);
  EXPECT_EQ(back.discount_codes.at("d1"), rows.code);
  EXPECT_EQ(back.categories.at("c1"), rows.category);
  EXPECT_EQ(back.transfers.at("tr1"), rows.transfer);
  EXPECT_EQ(back.movements.at("evt:p1"), rows.movement);
  EXPECT_EQ(back.report_sales.at("o1"), rows.sale);
  EXPECT_EQ(back.report_stock.at("t1:p1"), 7);
  EXPECT_EQ(back.price_config, rows.price_config);
  // Group imports are loaded into a sequence, not a map, so the size is asserted before the first
  // element is read.
  ASSERT_EQ(back.fabric_group_imports.size(), 1u);
  EXPECT_EQ(back.fabric_group_imports[0], rows.group_import);
  // The our-price kept for row1 is laid over the import's row.
  PriceImportView import = rows.import;
  import.rows[0].our_price = 850;
  EXPECT_EQ(back.price_imports.at("imp1"), import);
  // Three different numbers were passed in, so counters swapped on the way in or out would not
  // match.
  EXPECT_EQ(back.core_seq, 11u);
  EXPECT_EQ(back.tenant_seq, 22u);
  EXPECT_EQ(back.applied_events, 33u);
}

// Looks at the raw columns instead of going through the loaders, because a loader could turn a
// wrongly stored empty string or zero back into an absent value and hide the mistake.
TEST(ApplyToCache, AbsentOptionalsAreSqlNullAndJsonListsStayArrays) {
  ProjectionCache cache;
  const OrderView order{.order_id = "o2", .created_at = "t", .updated_at = "t"};
  const FirmView firm{.firm_id = "firm2", .name = "F", .slug = "f"};
  // The company object and the node list are present but empty, while display is not set at all.
  // The two cases must be stored differently: empty JSON text for the former, NULL for the latter.
  const CompanyCatalogView catalog{.firm_id = "firm2", .company = json::object(), .nodes = json::array(),
                                   .published_at = "p"};
  const PriceImportView import{.import_id = "imp2", .firm_id = "firm2", .file_name = "", .status = "staged"};
  const DocumentView document{.document_id = "doc2", .template_version = 1, .total = "12.00"};
  const ModelView model{.model_id = "m2", .name = "M"};
  ProjectionChange c;
  c.orders = &order;
  c.firms = ProjectionChange::Firm{"firm2", &firm};
  c.company_catalogs = &catalog;
  c.company_catalogs_deleted = CatalogPart::Upsert;
  c.price_imports = &import;
  c.documents = &document;
  c.models = &model;
  apply_ok(*cache.db, c);

  // The status was never set here, yet it reads back as created: a default enum value is stored by
  // its name and does not count as absent.
  EXPECT_EQ(cache.rows("SELECT cancel_reason, source, discount, paid_amount, paid_at, status FROM orders"),
            (Rows{{"NULL", "NULL", "NULL", "NULL", "NULL", "created"}}));
  EXPECT_EQ(cache.rows("SELECT role, mappings FROM firms"), (Rows{{"NULL", "NULL"}}));
  EXPECT_EQ(cache.rows("SELECT display, company, nodes FROM company_catalogs"), (Rows{{"NULL", "{}", "[]"}}));
  EXPECT_EQ(cache.rows("SELECT version_no, valid_from, report, rows FROM price_imports"),
            (Rows{{"NULL", "NULL", "NULL", "[]"}}));
  // The total has to be stored as text. Kept as a number, 12.00 would lose its trailing zeros and
  // no longer equal the original string.
  EXPECT_EQ(cache.rows("SELECT typeof(template_version), typeof(total), total FROM documents"),
            (Rows{{"integer", "text", "12.00"}}));
  // Lists without elements are written as an empty JSON array, whereas the unset firm id beside
  // them is NULL.
  EXPECT_EQ(cache.rows("SELECT images, variant_ids, sketches, functions, specs, options, firm_id FROM models"),
            (Rows{{"[]", "[]", "[]", "[]", "[]", "[]", "NULL"}}));
}

// A removal takes both the flag and the pointer to the row, since the key is taken from that row.
// The test first sends flags alone, then flags with rows, and finally checks what was left
// standing.
TEST(ApplyToCache, RemovalsNeedTheirPartAndTouchOnlyTheirKey) {
  ProjectionCache cache;
  const FullRows rows;
  apply_ok(*cache.db, rows.change());
  // Each of the two neighbours shares one half of the key firm1 and f1 with the price removed
  // later. A delete that matched only the firm or only the fabric would take one of them along.
  const ProducerFabricPriceView other_firm{.firm_id = "firm2", .fabric_id = "f1", .group = "B"};
  const ProducerFabricPriceView other_fabric{.firm_id = "firm1", .fabric_id = "f2", .group = "C"};
  apply_ok(*cache.db, {.producer_fabric_prices = &other_firm});
  apply_ok(*cache.db, {.producer_fabric_prices = &other_fabric});

  // Flags without their parts remove nothing.
  apply_ok(*cache.db, {.users_deleted = true, .tenants_deleted = true, .fabric_variants_deleted = true,
                       .categories_deleted = true, .fabrics_deleted = true, .producer_fabric_prices_deleted = true});
  EXPECT_EQ(cache.rows("SELECT count(*) FROM users"), (Rows{{"1"}}));
  // The price from the full change plus the two neighbours make three rows, so the flag alone has
  // removed none of them.
  EXPECT_EQ(cache.rows("SELECT count(*) FROM producer_fabric_prices"), (Rows{{"3"}}));

  ProjectionChange removal;
  removal.users = &rows.user;
  removal.users_deleted = true;
  removal.tenants = &rows.tenant;
  removal.tenants_deleted = true;
  removal.fabrics = &rows.fabric;
  removal.fabrics_deleted = true;
  removal.fabric_variants = &rows.variant;
  removal.fabric_variants_deleted = true;
  removal.categories = &rows.category;
  removal.categories_deleted = true;
  removal.company_catalogs = &rows.catalog;
  removal.company_catalogs_deleted = CatalogPart::Delete;
  removal.producer_fabric_prices = &rows.fabric_price;
  removal.producer_fabric_prices_deleted = true;
  apply_ok(*cache.db, removal);
  for (const char* table : {"users", "tenants", "fabrics", "fabric_variants", "categories", "company_catalogs"})
    EXPECT_EQ(cache.rows(std::string("SELECT count(*) FROM ") + table), (Rows{{"0"}})) << table;
  // Only the row matching both halves of the key is gone.
  EXPECT_EQ(cache.rows("SELECT firm_id, fabric_id FROM producer_fabric_prices ORDER BY firm_id, fabric_id"),
            (Rows{{"firm1", "f2"}, {"firm2", "f1"}}));
  // Nothing cascades.
  EXPECT_EQ(cache.rows("SELECT count(*) FROM products"), (Rows{{"1"}}));
}

// One change can drop stored row prices and write a new one. Dropping comes first, so an id found
// in both places ends up with its new price.
TEST(ApplyToCache, DroppedRowPricesLeaveOnlyTheirRowsBeforeTheRowPriceIsWritten) {
  ProjectionCache cache;
  // Four rows start at price 5. The id with an apostrophe would break or alter a statement that
  // pasted ids into its SQL text.
  for (const char* id : {"r1", "r2", "it's", "r4"})
    apply_ok(*cache.db, {.price_row_prices = ProjectionChange::RowPrice{"i1", id, 5}});
  const std::vector<std::string> none;
  // An empty list is a part that is present but names nothing, and must not be taken as a request
  // to drop all rows.
  apply_ok(*cache.db, {.price_row_prices_dropped = &none});
  EXPECT_EQ(cache.rows("SELECT count(*) FROM price_row_prices"), (Rows{{"4"}}));

  // Ids are data, not SQL; an id that is not stored is no failure.
  const std::vector<std::string> dropped{"r1", "it's", "r2", "missing", "r2"};
  // The id r2 is listed twice and is also the row being written. After the drop only r4 is left,
  // then r2 is written with 7. In the reverse order r2 would be lost as well.
  apply_ok(*cache.db, {.price_row_prices = ProjectionChange::RowPrice{"i1", "r2", 7},
                       .price_row_prices_dropped = &dropped});
  EXPECT_EQ(cache.rows("SELECT row_id, our_price FROM price_row_prices ORDER BY row_id"),
            (Rows{{"r2", "7.0"}, {"r4", "5.0"}}));
}

// Writing the same change twice must give the same model as writing it once. Movements differ from
// the other rows tested here: a second write under a known movement id is ignored, while a catalog
// is replaced.
TEST(ApplyToCache, RewritingIsIdempotentAndAMovementKeepsItsFirstValues) {
  ProjectionCache cache;
  FullRows rows;
  apply_ok(*cache.db, rows.change());
  const ProjectionStore once = cache.reloaded();
  apply_ok(*cache.db, rows.change());
  test::expect_same_model(cache.reloaded(), once, "written twice");

  rows.movement.qty = 99;
  rows.movement.kind = "adjusted";
  rows.catalog.company = json{{"name", "Renamed"}};
  // Clearing a field that was stored before shows that the upsert also writes absent values. If it
  // skipped them, the old display would remain and the comparison below would fail.
  rows.catalog.display.reset();
  apply_ok(*cache.db, rows.change());
  const ProjectionStore back = cache.reloaded();
  EXPECT_EQ(back.movements.at("evt:p1").qty, 4);
  EXPECT_EQ(back.movements.at("evt:p1").kind, "received");
  EXPECT_EQ(back.company_catalogs.at("firm1"), rows.catalog);  // an upsert replaces every column
}

// The counters are written even when the change has no part set, and the store is then limited to
// exactly three keys.
TEST(ApplyToCache, EmptyChangeWritesTheThreeCountersOnly) {
  ProjectionCache cache;
  // The last counter is the largest unsigned 64-bit value. SQLite integers are signed and end at
  // 9223372036854775807, so the digits come back complete only if the counter is not stored as an
  // integer.
  apply_ok(*cache.db, ProjectionChange{}, {5, 0, 18446744073709551615u});
  EXPECT_EQ(cache.rows("SELECT key, value FROM meta ORDER BY key"),
            (Rows{{"applied_events", "18446744073709551615"}, {"core_highest_seq", "5"}, {"tenant_highest_seq", "0"}}));
  // No transaction was open before the call, so none may be left open after it.
  EXPECT_FALSE(cache.db->in_transaction());
}

TEST(ApplyToCache, AFailingStatementUndoesTheWholeChange) {
  ProjectionCache cache;
  // Puts known counters in place first, so that the check at the end can tell old values that were
  // kept from new values or missing ones.
  apply_ok(*cache.db, ProjectionChange{}, {4, 9, 2});
  cache.refuse_writes("documents");  // the third statement of the change below
  const FullRows rows;
  ProjectionChange c;
  c.orders = &rows.order;
  c.deals = &rows.deal;
  c.documents = &rows.document;
  c.users = &rows.user;
  auto r = apply_to_cache(*cache.db, c, {5, 9, 3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "cache error: refused");
  // Orders and deals are written before the refused statement and have to be undone. Users must
  // not be written once the change has failed.
  for (const char* table : {"orders", "deals", "documents", "users"})
    EXPECT_EQ(cache.rows(std::string("SELECT count(*) FROM ") + table), (Rows{{"0"}})) << table;
  EXPECT_EQ(cache.meta("core_highest_seq"), "4");
  EXPECT_EQ(cache.meta("applied_events"), "2");
  EXPECT_FALSE(cache.db->in_transaction());
}

// The caller already holds a transaction here. The call must neither fail on that nor commit it,
// which the rollback proves by taking the order away again.
TEST(ApplyToCache, NestsInsideAnOpenTransaction) {
  ProjectionCache cache;
  const FullRows rows;
  test::exec(*cache.db, "BEGIN");
  apply_ok(*cache.db, {.orders = &rows.order}, {1, 0, 1});
  EXPECT_TRUE(cache.db->in_transaction());
  test::exec(*cache.db, "ROLLBACK");
  EXPECT_EQ(cache.rows("SELECT count(*) FROM orders"), (Rows{{"0"}}));
}

// Change sets applied between begin_fact and end_fact belong together. The counters handed to
// apply are ignored inside a fact, and only those given to end_fact reach the database.
TEST(CacheSink, AFactIsOneChangeWithItsCountersWrittenOnce) {
  ProjectionCache cache;
  const FullRows rows;
  CacheSink sink(*cache.db);
  ASSERT_TRUE(sink.begin_fact());
  ASSERT_TRUE(sink.apply({.orders = &rows.order}, {100, 100, 100}));
  ASSERT_TRUE(sink.apply({.users = &rows.user}, {200, 200, 200}));
  // Nothing of the fact is visible as counters until its end.
  EXPECT_EQ(cache.meta("core_highest_seq"), "<none>");
  ASSERT_TRUE(sink.end_fact({7, 8, 9}));
  EXPECT_EQ(cache.rows("SELECT count(*) FROM orders UNION ALL SELECT count(*) FROM users"), (Rows{{"1"}, {"1"}}));
  // Sorted by key the order is applied_events, core_highest_seq, tenant_highest_seq, so the
  // counters 7, 8, 9 read back as 9, 7, 8. The later checks sorted by key read the same way.
  EXPECT_EQ(cache.rows("SELECT value FROM meta ORDER BY key"), (Rows{{"9"}, {"7"}, {"8"}}));
  EXPECT_FALSE(cache.db->in_transaction());
}

// Without an outer transaction the fact is the unit of rollback: once one change set fails, the
// earlier ones are undone and the rest of the fact is refused.
TEST(CacheSink, AFailingSecondChangeSetLeavesNothingOfTheFact) {
  ProjectionCache cache;
  const FullRows rows;
  apply_ok(*cache.db, ProjectionChange{}, {4, 6, 2});
  cache.refuse_writes("users");
  CacheSink sink(*cache.db);
  ASSERT_TRUE(sink.begin_fact());
  ASSERT_TRUE(sink.apply({.orders = &rows.order}, {5, 6, 3}));
  auto second = sink.apply({.users = &rows.user}, {5, 6, 3});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "cache error: refused");
  // A third change set of the same fact is not written either.
  auto third = sink.apply({.deals = &rows.deal}, {5, 6, 3});
  EXPECT_EQ(third.error().message, "cache error: refused");
  // Ending a failed fact reports the same error and does not store its counters, so a caller who
  // looks only at this result still learns of the failure.
  auto ended = sink.end_fact({5, 6, 3});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "cache error: refused");

  EXPECT_EQ(cache.rows("SELECT (SELECT count(*) FROM orders), (SELECT count(*) FROM deals)"), (Rows{{"0", "0"}}));
  EXPECT_EQ(cache.rows("SELECT value FROM meta ORDER BY key"), (Rows{{"2"}, {"4"}, {"6"}}));
  EXPECT_FALSE(cache.db->in_transaction());

  // The sink serves the next fact normally.
  cache.allow_writes("users");
  // The remembered failure is cleared when a new fact begins, so the same sink object can be used
  // again.
  ASSERT_TRUE(sink.begin_fact());
  ASSERT_TRUE(sink.apply({.users = &rows.user}, {}));
  ASSERT_TRUE(sink.end_fact({5, 6, 3}));
  EXPECT_EQ(cache.meta("core_highest_seq"), "5");
}

// The rows are written without trouble and only the last step, storing the counters, fails. The
// rows must not stay behind without the counters that go with them.
TEST(CacheSink, FailingCounterWriteRollsTheFactBack) {
  ProjectionCache cache;
  const FullRows rows;
  // RAISE with ABORT undoes only the failing statement and leaves the surrounding transaction
  // open, so the order written before it disappears only if the sink rolls back itself. The text
  // given here becomes the error message.
  test::exec(*cache.db,
             "CREATE TEMP TRIGGER refuse_meta BEFORE INSERT ON main.meta BEGIN SELECT RAISE(ABORT, 'no meta'); END");
  CacheSink sink(*cache.db);
  ASSERT_TRUE(sink.begin_fact());
  ASSERT_TRUE(sink.apply({.orders = &rows.order}, {}));
  auto ended = sink.end_fact({1, 0, 1});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "cache error: no meta");
  EXPECT_EQ(cache.rows("SELECT count(*) FROM orders"), (Rows{{"0"}}));
  EXPECT_FALSE(cache.db->in_transaction());
}

// With an outer transaction open, each fact must leave its counters readable on the same
// connection right away, while other connections see nothing until the commit.
TEST(CacheSink, InsideATransactionTheCountersAreThereForEveryReaderAndTheCommit) {
  ProjectionCache cache;
  const FullRows rows;
  // Runs one change as a complete fact with a sink of its own. When apply fails the fact is given
  // up with abort_fact and the error is passed on, otherwise the counters are written by end_fact.
  auto fact = [&](const ProjectionChange& change, CacheCounters counters) -> Result<void> {
    CacheSink sink(*cache.db);
    if (auto r = sink.begin_fact(); !r) return r;
    if (auto r = sink.apply(change, {}); !r) {
      sink.abort_fact();
      return r;
    }
    return sink.end_fact(counters);
  };
  // Reads the counters over a second, read-only connection, which sees committed data only. The
  // file name must match the database the fixture opens. Failure to open throws, because a gtest
  // ASSERT cannot be used in a lambda that returns a value.
  auto committed = [&] {
    auto other = Database::open((cache.dir / "desk-cache-tenant-alpha.sqlite3").string(), SQLITE_OPEN_READONLY);
    if (!other) throw std::runtime_error(other.error().message);
    return test::query(**other, "SELECT value FROM meta ORDER BY key");
  };
  test::exec(*cache.db, "BEGIN");
  ASSERT_TRUE(fact({.orders = &rows.order}, {1, 0, 1}));
  EXPECT_EQ(cache.rows("SELECT value FROM meta ORDER BY key"), (Rows{{"1"}, {"1"}, {"0"}}));
  ASSERT_TRUE(fact({.users = &rows.user}, {2, 0, 2}));
  // A direct call is mixed in between the facts to check that both ways of writing keep the same
  // counters up to date.
  ASSERT_TRUE(apply_to_cache(*cache.db, ProjectionChange{}, {3, 0, 2}));
  // A failed fact leaves the counters of the change before it.
  cache.refuse_writes("deals");
  EXPECT_FALSE(fact({.deals = &rows.deal}, {4, 0, 3}));
  // The failed fact carried 4, 0, 3, but the values are still 3, 0, 2 from the direct call before
  // it.
  EXPECT_EQ(cache.rows("SELECT value FROM meta ORDER BY key"), (Rows{{"2"}, {"3"}, {"0"}}));
  EXPECT_EQ(cache.rows("SELECT (SELECT count(*) FROM orders), (SELECT count(*) FROM users), "
                       "(SELECT count(*) FROM deals)"),
            (Rows{{"1", "1", "0"}}));
  cache.allow_writes("deals");
  ASSERT_TRUE(fact({.deals = &rows.deal}, {5, 7, 4}));
  EXPECT_TRUE(cache.db->in_transaction());
  // The facts have ended, yet the other connection finds no counters at all, so no fact has
  // committed the outer transaction.
  EXPECT_EQ(committed(), Rows{});
  test::exec(*cache.db, "COMMIT");
  EXPECT_EQ(committed(), (Rows{{"4"}, {"5"}, {"7"}}));

  // Rolled back, the counters go with the rows.
  test::exec(*cache.db, "BEGIN");
  // Order o1 is already committed, so its row looks the same after the rollback. The counters are
  // what shows that this fact was undone.
  ASSERT_TRUE(fact({.orders = &rows.order}, {6, 7, 5}));
  test::exec(*cache.db, "ROLLBACK");
  EXPECT_EQ(cache.rows("SELECT value FROM meta ORDER BY key"), (Rows{{"4"}, {"5"}, {"7"}}));
}

// Inside an open transaction a failed fact must undo its own statements without ending the
// transaction, since the caller's earlier work is in it. The cases place the failure at different
// points of the fact, and each ends by writing the same fact successfully.
TEST(CacheSink, InsideATransactionAFailedFactLeavesNothingOfItselfWhereverItFails) {
  const FullRows rows;
  struct Case {
    const char* name;
    const char* refused;  // the table whose writes fail
    std::vector<ProjectionChange> changes;  // the fact's change sets, in order
  };
  ProjectionChange three;  // one change set of three statements
  three.orders = &rows.order;
  three.deals = &rows.deal;
  three.documents = &rows.document;
  const Case cases[] = {
      {"its only statement", "orders", {{.orders = &rows.order}}},
      {"the second of two change sets", "users", {{.orders = &rows.order}, {.users = &rows.user}}},
      {"the third statement of one change set", "documents", {three}},
      {"after an empty change set", "deals", {ProjectionChange{}, {.deals = &rows.deal}}},
  };
  for (const Case& c : cases) {
    for (bool through_sink : {true, false}) {
      // apply_to_cache takes a single change, so cases with two change sets run only through the
      // sink. Of the four cases two run both ways, which makes six runs.
      if (!through_sink && c.changes.size() > 1) continue;
      SCOPED_TRACE(std::string(c.name) + (through_sink ? " (a fact)" : " (apply_to_cache)"));
      ProjectionCache cache;
      test::exec(*cache.db, "BEGIN");
      apply_ok(*cache.db, ProjectionChange{}, {4, 6, 2});
      cache.refuse_writes(c.refused);
      // A default result counts as success. The loop below relies on that to start, and stops
      // applying change sets as soon as one has failed.
      Result<void> r;
      if (through_sink) {
        CacheSink sink(*cache.db);
        ASSERT_TRUE(sink.begin_fact());
        for (const ProjectionChange& change : c.changes)
          if (r) r = sink.apply(change, {});
        if (r) r = sink.end_fact({5, 6, 3});
        else sink.abort_fact();
      } else {
        // The error type differs from the sink's, so its text is wrapped in the same kind of
        // result and the checks below serve both ways.
        auto applied = apply_to_cache(*cache.db, c.changes.front(), {5, 6, 3});
        if (!applied) r = fail(applied.error().text());
      }
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "cache error: refused");
      EXPECT_EQ(cache.rows("SELECT (SELECT count(*) FROM orders), (SELECT count(*) FROM users), "
                           "(SELECT count(*) FROM deals), (SELECT count(*) FROM documents)"),
                (Rows{{"0", "0", "0", "0"}}));
      // These are the counters 4, 6, 2 written earlier in the same transaction. They must survive,
      // which a rollback of the whole transaction would not allow.
      EXPECT_EQ(cache.rows("SELECT value FROM meta ORDER BY key"), (Rows{{"2"}, {"4"}, {"6"}}));
      // The transaction goes on, and the next fact is written whole.
      ASSERT_TRUE(cache.db->in_transaction());
      cache.allow_writes(c.refused);
      CacheSink sink(*cache.db);
      ASSERT_TRUE(sink.begin_fact());
      for (const ProjectionChange& change : c.changes) ASSERT_TRUE(sink.apply(change, {}));
      ASSERT_TRUE(sink.end_fact({7, 6, 3}));
      test::exec(*cache.db, "COMMIT");
      EXPECT_EQ(cache.meta("core_highest_seq"), "7");
      // The table that refused writes now has its row, so nothing of the failed attempt blocks a
      // repeat.
      EXPECT_NE(cache.rows(std::string("SELECT count(*) FROM ") + c.refused), (Rows{{"0"}}));
    }
  }
}

// ---- writes taken down and run later ---------------------------------------------------

// Every row of every table, each value with its storage class.
Rows typed_dump(Database& db) {
  Rows all;
  // Asks the database for its own table list, so a new table is compared without changing this
  // helper. Tables whose names SQLite reserves for itself are left out.
  for (const auto& t : test::query(db, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    std::string select;
    for (const auto& c : test::query(db, "SELECT name FROM pragma_table_info('" + t[0] + "')"))
      select += (select.empty() ? "" : " || ' ' || ") + ("typeof(" + c[0] + ") || ':' || quote(" + c[0] + ")");
    // Rows come in rowid order, so two databases compare equal only if their rows were also stored
    // in the same order.
    for (auto row : test::query(db, "SELECT " + select + " FROM " + t[0] + " ORDER BY rowid")) {
      // The table name goes in front so that equal values in two different tables do not look
      // alike in the dump.
      row.insert(row.begin(), t[0]);
      all.push_back(std::move(row));
    }
  }
  return all;
}

// The facts of one replay-like run: each fact's change sets, its counters.
struct TakenFact {
  std::vector<ProjectionChange> changes;
  CacheCounters counters;
};

// Makes six facts that cover the shapes a run can take. They hold pointers into both arguments, so
// rows and bare must live as long as the returned list.
std::vector<TakenFact> mixed_facts(const FullRows& rows, const ProductView& bare) {
  // Designated initializers must follow the order in which the members are declared, which is why
  // the flags stand apart from the rows they belong to.
  const ProjectionChange removals{.company_catalogs = &rows.catalog,
                                  .company_catalogs_deleted = CatalogPart::Delete,
                                  .users = &rows.user,
                                  .categories = &rows.category,
                                  .users_deleted = true,
                                  .categories_deleted = true};
  return {
      {{rows.change()}, {1, 0, 1}},                                         // every table, one change set
      {{{.orders = &rows.order}}, {2, 0, 2}},                               // one statement alone
      {{ProjectionChange{}}, {3, 0, 2}},                                    // no row at all
      {{{.users = &rows.user}, {.deals = &rows.deal}}, {4, 1, 3}},          // two change sets
      {{{.products = ProjectionChange::Product{bare.product_id, &bare}}}, {5, 1, 4}},  // absent optionals
      {{removals}, {6, 1, 5}},
  };
}

void sink_facts(CacheSink& sink, const std::vector<TakenFact>& facts) {
  for (const TakenFact& f : facts) {
    ASSERT_TRUE(sink.begin_fact());
    for (const ProjectionChange& c : f.changes) ASSERT_TRUE(sink.apply(c, {}));
    ASSERT_TRUE(sink.end_fact(f.counters));
  }
}

// Writes the same facts into two databases, once directly and once by taking them down and running
// them afterwards, and expects the same contents down to storage classes and row order.
TEST(CapturedWrites, RunLaterTheyLeaveTheFileAsTheSinkWritingAtOnce) {
  const FullRows rows;
  const ProductView bare{.product_id = "p2", .code = "B-1", .name = "Bare", .price = 1, .currency = "EUR"};
  const auto facts = mixed_facts(rows, bare);

  ProjectionCache direct, later;
  test::exec(*direct.db, "BEGIN");
  {
    CacheSink sink(*direct.db);
    sink_facts(sink, facts);
  }
  test::exec(*direct.db, "COMMIT");

  CapturedWrites taken;
  {
    // Built on captured writes instead of a database, the sink is used in exactly the same way,
    // but its facts are only collected.
    CacheSink sink(taken);
    sink_facts(sink, facts);
    // A fact given up leaves nothing taken down.
    ASSERT_TRUE(sink.begin_fact());
    ASSERT_TRUE(sink.apply({.orders = &rows.order}, {}));
    sink.abort_fact();
  }
  // The count includes the fact without any row, as its counters still have to be written, and
  // leaves out the one given up.
  EXPECT_EQ(taken.facts(), facts.size());
  EXPECT_EQ(later.rows("SELECT count(*) FROM orders"), (Rows{{"0"}}));  // nothing runs before run_captured
  test::exec(*later.db, "BEGIN");
  CapturedRun ran = run_captured(*later.db, taken);
  ASSERT_FALSE(ran.failure) << *ran.failure;
  EXPECT_EQ(ran.written, facts.size());
  test::exec(*later.db, "COMMIT");

  // Comparing the dumps catches differences the loaders could hide, such as a number taken down as
  // text or an absent value taken down as an empty string.
  EXPECT_EQ(typed_dump(*later.db), typed_dump(*direct.db));
  EXPECT_EQ(later.meta("core_highest_seq"), "6");
  EXPECT_EQ(later.meta("applied_events"), "5");

  // Cleared, they run nothing more.
  taken.clear();
  test::exec(*later.db, "BEGIN");
  EXPECT_EQ(run_captured(*later.db, taken).written, 0u);
  test::exec(*later.db, "COMMIT");
  EXPECT_EQ(typed_dump(*later.db), typed_dump(*direct.db));
}

// Three facts are taken down and the middle one is made to fail. The first stays, the second is
// undone completely and the third is not run, so the counters keep matching the rows.
TEST(CapturedWrites, AFailingFactStopsTheRunAndLeavesNothingOfItself) {
  const FullRows rows;
  ProjectionChange three;
  three.orders = &rows.order;
  three.deals = &rows.deal;
  three.documents = &rows.document;
  struct Case {
    const char* name;
    const char* refused;
    ProjectionChange failing;
  };
  const Case cases[] = {
      {"its only statement", "users", {.users = &rows.user}},
      {"the last of three statements", "documents", three},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectionCache cache;
    CapturedWrites taken;
    {
      CacheSink sink(taken);
      // Called without begin_fact, each apply is a fact of its own and the counters given to it do
      // count.
      ASSERT_TRUE(sink.apply({.categories = &rows.category}, {1, 0, 1}));
      ASSERT_TRUE(sink.apply(c.failing, {2, 0, 2}));
      ASSERT_TRUE(sink.apply({.fabrics = &rows.fabric}, {3, 0, 3}));
    }
    test::exec(*cache.db, "BEGIN");
    cache.refuse_writes(c.refused);
    CapturedRun ran = run_captured(*cache.db, taken);
    // Only facts written in full are counted, so a caller knows how far the run got before the
    // failure.
    EXPECT_EQ(ran.written, 1u);
    ASSERT_TRUE(ran.failure);
    EXPECT_EQ(*ran.failure, "cache error: refused");
    // The run leaves the transaction to its caller, who can still commit the facts written before
    // the failing one.
    EXPECT_TRUE(cache.db->in_transaction());
    test::exec(*cache.db, "COMMIT");
    EXPECT_EQ(cache.rows("SELECT (SELECT count(*) FROM categories), (SELECT count(*) FROM orders), "
                         "(SELECT count(*) FROM users), (SELECT count(*) FROM deals), "
                         "(SELECT count(*) FROM documents), (SELECT count(*) FROM fabrics)"),
              (Rows{{"1", "0", "0", "0", "0", "0"}}));
    EXPECT_EQ(cache.meta("core_highest_seq"), "1");
  }
}

// ---- write_cache ------------------------------------------------------------------

struct WriteCacheState : test::CacheState {
  ProjectionStore& model() { return **state->projection.lock(); }
  // Reads the counter from the database and not from the model, so the tests can tell a raised
  // watermark in memory from one that was stored.
  std::string stored(std::string_view key) {
    auto v = cache_meta_get(tenant_db(), key);
    return v ? *v : "<none>";
  }
};

// The second argument picks the stream, 0 for core and 1 for tenant, and the third is the sequence
// number reached there. Each stream has its own watermark, and writing one keeps the other.
TEST(WriteCache, RaisesTheStreamWatermarkAndWritesTheCounters) {
  WriteCacheState s;
  s.model().applied_events = 12;
  ASSERT_TRUE(write_cache(*s.state, 0, 40, 0));
  ASSERT_TRUE(write_cache(*s.state, 1, 7, 0));
  EXPECT_EQ(s.model().core_seq, 40u);
  EXPECT_EQ(s.model().tenant_seq, 7u);
  EXPECT_EQ(s.stored("core_highest_seq"), "40");
  EXPECT_EQ(s.stored("tenant_highest_seq"), "7");
  EXPECT_EQ(s.stored("applied_events"), "12");
  EXPECT_EQ(s.model().applied_events, 12u);  // not raised
}

TEST(WriteCache, SequenceAtOrBelowTheWatermarkWritesNothing) {
  WriteCacheState s;
  ASSERT_TRUE(write_cache(*s.state, 0, 40, 0));
  // Emptying the table makes a later write visible: if the keys are still missing afterwards,
  // nothing was written. The calls below still report success, because an already covered sequence
  // is not an error.
  test::exec(s.tenant_db(), "DELETE FROM meta");
  ASSERT_TRUE(write_cache(*s.state, 0, 40, 0));
  ASSERT_TRUE(write_cache(*s.state, 0, 39, 0));
  EXPECT_EQ(s.stored("core_highest_seq"), "<none>");
  // The same number from the other stream is new there.
  ASSERT_TRUE(write_cache(*s.state, 1, 40, 0));
  EXPECT_EQ(s.stored("tenant_highest_seq"), "40");
}

// Zero is below the watermark but is not turned away. It stores the counters as they stand, so the
// emptied table gets 40 back from the model.
TEST(WriteCache, SequenceZeroWritesWithoutMovingTheWatermarkBack) {
  WriteCacheState s;
  ASSERT_TRUE(write_cache(*s.state, 1, 40, 0));
  test::exec(s.tenant_db(), "DELETE FROM meta");
  ASSERT_TRUE(write_cache(*s.state, 1, 0, 0));
  EXPECT_EQ(s.model().tenant_seq, 40u);
  EXPECT_EQ(s.stored("tenant_highest_seq"), "40");
}

TEST(WriteCache, SupersededSessionWritesNothing) {
  WriteCacheState s;
  // The state is now at generation 3 while the call below carries 2, so it comes from a session
  // that has been replaced and must change neither the model nor the database.
  s.state->tenant_generation = 3;
  auto r = write_cache(*s.state, 0, 5, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "tenant switched — session superseded");
  // The message has 36 characters, but the dash takes three bytes in UTF-8, which makes 38. This
  // fixes the exact bytes of the text, not just how it looks.
  EXPECT_EQ(r.error().message.size(), 38u);
  EXPECT_EQ(s.model().core_seq, 0u);
  EXPECT_EQ(s.stored("core_highest_seq"), "<none>");
}

TEST(WriteCache, FailedWriteKeepsTheRaisedWatermark) {
  WriteCacheState s;
  // Refuses the insert into meta on this connection, so the call gets past its checks and fails
  // only at the write.
  test::exec(s.tenant_db(),
             "CREATE TEMP TRIGGER refuse_meta BEFORE INSERT ON main.meta BEGIN SELECT RAISE(ABORT, 'full'); END");
  auto r = write_cache(*s.state, 0, 5, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cache write failed, resuming from the persisted watermark: cache error: full");
  // The model keeps the new watermark although the database does not have it, so after a failed
  // write the two differ.
  EXPECT_EQ(s.model().core_seq, 5u);
}

}  // namespace
}  // namespace brovask
