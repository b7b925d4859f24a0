// The core load: the seven core tables, the catalogue steps and the counters.
#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "caches/cache_loaders.h"

namespace brovask {
namespace {

using test::exec;
using test::loosen;

// The fixture gives each test its own directory and cache file, so rows inserted by one test never
// reach another. Members are destroyed in reverse order: db gives up its handle before dir goes,
// and swapping the two declarations would turn that round. Tests that walk a table of cases ignore
// db and open a fresh cache per case.
class CoreLoad : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<Database> db = test::open_cache(dir / "tenant.sqlite3");

  // Throws when the load fails, which gtest reports as a failed test with the cache error as its
  // message, so callers can read the rows without checking first.
  CachedRows load() {
    auto r = cache_load_projection(*db);
    if (!r) throw std::runtime_error(r.error().error.text());
    return std::move(*r);
  }
  // Gives "loaded" on success rather than an empty text, so a load that should have failed shows
  // up plainly in the comparison.
  std::string failure() {
    auto r = cache_load_projection(*db);
    return r ? "loaded" : r.error().error.text();
  }
};

TEST_F(CoreLoad, AnEmptyCacheGivesEmptyListsAndZeroCounters) {
  CachedRows rows = load();
  EXPECT_TRUE(rows.orders.empty() && rows.users.empty() && rows.products.empty() && rows.price_imports.empty());
  EXPECT_EQ(rows.core_seq, 0u);
  EXPECT_EQ(rows.tenant_seq, 0u);
  EXPECT_EQ(rows.applied_events, 0u);
}

TEST_F(CoreLoad, AMissingTableFailsTheLoadButAMissingMetaDoesNot) {
  // The counters in meta are optional: with the table gone they read zero and the load still
  // succeeds. The tables dropped below are required.
  exec(*db, "DROP TABLE meta");
  EXPECT_EQ(load().core_seq, 0u);
  for (std::string table : {"report_stock", "price_row_prices", "models"}) {
    // A new file for each table, because a dropped table stays dropped and its error could hide
    // that of the next one.
    test::TempDir d;
    auto other = test::open_cache(d / "t.sqlite3");
    exec(*other, "DROP TABLE " + table);
    auto r = cache_load_projection(*other);
    ASSERT_FALSE(r) << table;
    EXPECT_EQ(r.error().error.text(), "cache error: no such table: " + table);
  }
}

TEST_F(CoreLoad, OrdersMapTheirStatusAndReadNumbersStrictly) {
  // Has to run before the inserts: the test stores a null amount further down, and the reader, not
  // the table, is meant to refuse it.
  loosen(*db, "orders");
  exec(*db,
       "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at, discount) "
       "VALUES ('o1', 'a@b', 10, 'EUR', 'Confirmed', 't1', 't2', NULL),"
       "       ('o2', 'a@b', 2.5, 'EUR', 'cancelled', 't1', 't2', 1),"
       "       ('o3', 'a@b', 1.0, 'EUR', 'shipped', 't1', 't2', NULL),"
       "       ('o4', 'a@b', 1.0, 'EUR', 'completed', 't1', 't2', NULL)");
  CachedRows rows = load();
  ASSERT_EQ(rows.orders.size(), 4u);
  // 'Confirmed' is no known status and falls back to Created, as 'shipped' does below; an unknown
  // status never fails the load. Amounts are stricter in type but still widen, so the stored
  // integer 10 reads as 10.0.
  EXPECT_EQ(rows.orders[0].status, OrderStatus::Created);
  EXPECT_EQ(rows.orders[0].amount, 10.0);
  EXPECT_EQ(rows.orders[0].discount, std::nullopt);
  EXPECT_EQ(rows.orders[1].status, OrderStatus::Cancelled);
  EXPECT_EQ(rows.orders[1].discount, 1.0);
  EXPECT_EQ(rows.orders[2].status, OrderStatus::Created);
  EXPECT_EQ(rows.orders[3].status, OrderStatus::Completed);

  exec(*db, "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at) "
            "VALUES ('o5', 'a@b', NULL, 'EUR', 'created', 't1', 't2')");
  // The four good orders are still in the table, yet one null in a required column fails
  // everything. The column number counts from zero: order_id is 0, customer_email 1, amount 2.
  EXPECT_EQ(failure(), "cache error: column 2 (amount): expected real, found null");
}

TEST_F(CoreLoad, OneUnreadableValueInAnyCoreTableFailsTheWholeLoad) {
  struct Case {
    std::string table;
    std::string insert;
  };
  // Each case breaks one column by storage class or encoding: null or a fraction where an integer
  // is needed, an integer or a blob where text is needed, a word where a real is needed, or text
  // ending in the lone byte c3, which is not valid UTF-8. Optional columns are covered too: a
  // fractional lead_time_days fails although the column may be left out.
  const Case cases[] = {
      {"users", "INSERT INTO users VALUES ('u1', 'e', 'n', 'N', 'r', NULL)"},
      {"users", "INSERT INTO users VALUES ('u1', 'e', 'n', 'N', 7, 0)"},
      {"tenants", "INSERT INTO tenants VALUES ('t1', 'T', 'magazine', 'provisioned', NULL)"},
      {"products", "INSERT INTO products (product_id, code, name, price, currency, deleted, qty, lead_time_days, "
                   "price_levels, images) VALUES ('p1', 'c', 'n', 1, 'EUR', 0, 1, 2.5, '[]', '[]')"},
      {"products", "INSERT INTO products (product_id, code, name, price, currency, deleted, qty, price_levels, "
                   "images) VALUES ('p1', CAST(x'c3' AS TEXT), 'n', 1, 'EUR', 0, 1, '[]', '[]')"},
      {"transfers", "INSERT INTO transfers VALUES ('x1', 'shop', 'open', x'5b5d')"},
      {"report_sales", "INSERT INTO report_sales VALUES ('o1', 'shop', 'ten', 'EUR')"},
      {"report_stock", "INSERT INTO report_stock VALUES ('k', 1.5)"},
      {"fabric_variants", "INSERT INTO fabric_variants VALUES ('v1', 'f1', NULL, NULL, NULL, '[]')"},
      {"price_imports", "INSERT INTO price_imports VALUES ('i1', 'f1', 'a.csv', 'done', 1.5, NULL, NULL, '[]')"},
      {"price_row_prices", "INSERT INTO price_row_prices VALUES ('r1', NULL)"},
      {"models", "INSERT INTO models (model_id, name, images, variant_ids, sketches, functions, specs, options, "
                 "category_id) VALUES ('m1', 'n', '[]', '[]', '[]', '[]', '[]', '[]', x'00')"},
  };
  for (const auto& c : cases) {
    // One cache per case keeps a single bad value in the file, so the error can come from nothing
    // else.
    test::TempDir d;
    auto other = test::open_cache(d / "t.sqlite3");
    loosen(*other, c.table);
    exec(*other, c.insert);
    auto r = cache_load_projection(*other);
    ASSERT_FALSE(r) << c.insert;
    // The kind of fault matters to the caller: settle_failed_hydration resets the cache on Content
    // and leaves it alone on Passing.
    EXPECT_EQ(r.error().fault, CacheFault::Content);
    EXPECT_TRUE(r.error().error.text().starts_with("cache error: column ")) << r.error().error.text();
  }
}

TEST_F(CoreLoad, UsersReadNonZeroAsBanned) {
  // The integer is read as a flag, so 2 bans a user just as 1 would. A null in the same column is
  // no flag at all and fails the load.
  exec(*db, "INSERT INTO users VALUES ('u1', 'e', 'n', 'N', 'r', 2), ('u2', 'e', 'n', 'N', 'r', 0)");
  CachedRows rows = load();
  ASSERT_EQ(rows.users.size(), 2u);
  EXPECT_TRUE(rows.users[0].banned);
  EXPECT_FALSE(rows.users[1].banned);
}

TEST_F(CoreLoad, TenantMembersFallBackToNoneWhenTheListDoesNotDecode) {
  struct Case {
    std::string members;
    std::vector<TenantMemberView> expected;
  };
  // Members may be objects matched by exact name, with unknown names skipped, or arrays matched by
  // position. A fault in one element empties the whole list: in the fourth case u1 is complete,
  // but u2 lacks its role and both are dropped. A repeated name, a name in another case and text
  // after the list are faults too; a final newline is not.
  const Case cases[] = {
      {"[]", {}},
      {R"([{"userId":"u1","email":"e","role":"r","extra":[1]}])", {{"u1", "e", "r"}}},
      {R"([["u1","e","r"]])", {{"u1", "e", "r"}}},
      {R"([{"userId":"u1","email":"e","role":"r"},{"userId":"u2","email":"e"}])", {}},
      {R"([{"userId":"u1","email":"e","role":"r","role":"s"}])", {}},
      {R"([{"userId":"u1","email":"e","Role":"r"}])", {}},
      {"null", {}},
      {"", {}},
      {R"([{"userId":"u1","email":"e","role":"r"}] x)", {}},
      {R"([{"userId":"u1","email":"e","role":"r"}])"
       "\n",
       {{"u1", "e", "r"}}},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    auto other = test::open_cache(d / "t.sqlite3");
    // Binding the list as a parameter stores it exactly as written, with no SQL quoting in
    // between.
    auto st = other->prepare("INSERT INTO tenants VALUES ('t1', 'T', 'magazine', 'provisioned', ?1)");
    ASSERT_TRUE(st && st->bind_all(c.members) && st->run());
    auto r = cache_load_projection(*other);
    // A list that does not decode costs the list, not the load. This differs from a null in the
    // same column, which fails the load as a wrong storage class.
    ASSERT_TRUE(r) << c.members;
    ASSERT_EQ(r->tenants.size(), 1u);
    EXPECT_EQ(r->tenants[0].members, c.expected) << c.members;
  }
}

TEST_F(CoreLoad, ProductListsDecodeEachOnTheirOwn) {
  // Each product has one faulty list and one good one, on opposite sides. The level of p1 lacks
  // ourPrice, so its levels are empty while its images stay; the number 3 among the images of p2
  // empties those while its level stays.
  exec(*db,
       "INSERT INTO products (product_id, code, name, price, currency, deleted, qty, price_levels, images) VALUES "
       R"(('p1', 'c', 'n', 1, 'EUR', 0, 1, '[{"rowId":"r1","firmId":"f1"}]', '["a.jpg","b.jpg"]'),)"
       R"(('p2', 'c', 'n', 1, 'EUR', 1, -4, '[{"rowId":"r1","groupName":null,"ourPrice":12}]', '["a.jpg",3]'))");
  CachedRows rows = load();
  ASSERT_EQ(rows.products.size(), 2u);
  EXPECT_TRUE(rows.products[0].price_levels.empty());
  EXPECT_EQ(rows.products[0].images, (TextList{"a.jpg", "b.jpg"}));
  ASSERT_EQ(rows.products[1].price_levels.size(), 1u);
  EXPECT_EQ(rows.products[1].price_levels[0].group_name, std::nullopt);
  EXPECT_EQ(rows.products[1].price_levels[0].our_price, 12.0);
  EXPECT_TRUE(rows.products[1].images.empty());
  // Deleted products and negative quantities are loaded as stored; the load does not filter or
  // clamp them.
  EXPECT_TRUE(rows.products[1].deleted);
  EXPECT_EQ(rows.products[1].qty, -4);
  EXPECT_EQ(rows.products[1].model_name, std::nullopt);
}

TEST_F(CoreLoad, TransferLinesArePairsOfProductAndQuantity) {
  // x1 has the one valid form. The others fail by a fractional quantity, a pair with one element,
  // and an object in place of a pair. Each of these transfers still loads, with no lines.
  exec(*db, R"(INSERT INTO transfers VALUES ('x1', 'shop', 'open', '[["p1",2],["p2",-3]]'),)"
            R"(('x2', 'shop', 'open', '[["p1",2.5]]'), ('x3', 'shop', 'open', '[["p1"]]'),)"
            R"(('x4', 'shop', 'open', '[{"productId":"p1","qty":1}]'))");
  CachedRows rows = load();
  ASSERT_EQ(rows.transfers.size(), 4u);
  EXPECT_EQ(rows.transfers[0].lines, (std::vector<TransferLine>{{"p1", 2}, {"p2", -3}}));
  EXPECT_TRUE(rows.transfers[1].lines.empty());
  EXPECT_TRUE(rows.transfers[2].lines.empty());
  EXPECT_TRUE(rows.transfers[3].lines.empty());
}

TEST_F(CoreLoad, CountersComeFromMetaWithTheOlderCoreKeyAsFallback) {
  struct Case {
    std::string meta;
    std::uint64_t core, tenant, applied;
  };
  // The older key counts when core_highest_seq is absent, not when it is unreadable: with 'abc'
  // stored, the core counter is 0 although highest_seq holds 17. A leading plus is accepted, a
  // leading space is not, and 18446744073709551616 is one more than 64 bits can hold, so it reads
  // as 0.
  const Case cases[] = {
      {"('highest_seq', '17')", 17, 0, 0},
      {"('highest_seq', '+17')", 17, 0, 0},
      {"('core_highest_seq', 'abc'), ('highest_seq', '17')", 0, 0, 0},
      {"('core_highest_seq', '120'), ('tenant_highest_seq', '85'), ('applied_events', '9')", 120, 85, 9},
      {"('core_highest_seq', '18446744073709551616'), ('tenant_highest_seq', ' 5')", 0, 0, 0},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    auto other = test::open_cache(d / "t.sqlite3");
    exec(*other, "INSERT INTO meta VALUES " + c.meta);
    auto r = cache_load_projection(*other);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->core_seq, c.core) << c.meta;
    EXPECT_EQ(r->tenant_seq, c.tenant) << c.meta;
    EXPECT_EQ(r->applied_events, c.applied) << c.meta;
  }
}

TEST(ProjectionFromRows, KeysEveryListAndStartsRevisionsAtOne) {
  CachedRows rows;
  // Both lists repeat a key to show that the later row wins: order o1 ends with amount 2, and
  // stock shop:p1 ends with 4.
  rows.orders = {OrderView{.order_id = "o1", .amount = 1}, OrderView{.order_id = "o1", .amount = 2}};
  rows.report_stock = {{"shop:p1", 3}, {"shop:p1", 4}};
  rows.price_imports = {PriceImportView{.import_id = "i1"}};
  rows.core_seq = 5;
  rows.tenant_seq = 7;
  rows.applied_events = 9;
  ProjectionStore store = projection_from_rows(std::move(rows));
  ASSERT_EQ(store.orders.size(), 1u);
  EXPECT_EQ(store.orders.at("o1").amount, 2.0);
  EXPECT_EQ(store.report_stock.at("shop:p1"), 4);
  EXPECT_EQ(store.price_imports.size(), 1u);
  // Every revision starts at 1 and nothing is pending, so a freshly loaded store carries no unsent
  // changes.
  for (auto r : store.revisions) EXPECT_EQ(r, 1u);
  for (const auto& p : store.pending) EXPECT_TRUE(p.empty());
  EXPECT_EQ(store.core_seq, 5u);
  EXPECT_EQ(store.tenant_seq, 7u);
  EXPECT_EQ(store.applied_events, 9u);
  EXPECT_FALSE(store.price_config);
  // These parts are not filled from the core rows given here; hydration loads them in steps of its
  // own, where a failure is logged and does not stop the install.
  EXPECT_TRUE(store.deals.empty() && store.fabric_group_imports.empty() && store.movements.empty());
}

}  // namespace
}  // namespace brovask
