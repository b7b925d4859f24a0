// Rows stepped ahead on the feed's thread arrive as SQLite holds them, in
// order, with a failed step after the rows before it; long core tables load
// through it exactly as short ones load in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache_fixture.h"
#include "caches/cache_loaders.h"
#include "caches/row_feed.h"

namespace brovask {
namespace {

using test::exec;

// Gives each test its own cache file in a temporary directory. db is built from dir's path, so it
// has to be declared after it; members are destroyed in reverse order, so this handle is let go
// before the directory object.
class RowFeedTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<Database> db = test::open_cache(dir / "tenant.sqlite3");

  // A table t of the keys 1 to n.
  void numbers(int n) {
    // INTEGER PRIMARY KEY makes k the rowid itself, so a plain scan of t returns the keys in
    // ascending order.
    exec(*db, "CREATE TABLE t (k INTEGER PRIMARY KEY)");
    // The recursion starts at 1 and adds a row while i < n: for n = 3 it yields 1, 2, 3. The first
    // row is unconditional, so n = 0 would still store the key 1.
    exec(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
                  ") INSERT INTO t SELECT i FROM n");
  }

  // Throws on a bad statement because the ASSERT macros need a function returning void; GoogleTest
  // reports the exception as a failure of the running test.
  Statement prepare(std::string_view sql) {
    auto st = db->prepare(sql);
    if (!st) throw std::runtime_error(st.error().message);
    return std::move(*st);
  }
};

// A value as a comparable text: its class and content.
std::string shown(const ColumnValue& v) {
  // The leading letter keeps equal contents of different classes apart: integer 3 gives "i3", text
  // 3 gives "t3", an empty text "t" and an empty blob "b". to_string writes six decimals, enough
  // for the eighths stored below (1/8 gives "r0.125000").
  switch (v.kind) {
    case StorageClass::Integer: return "i" + std::to_string(v.integer);
    case StorageClass::Real: return "r" + std::to_string(v.real);
    case StorageClass::Text: return "t" + std::string(v.bytes);
    case StorageClass::Blob: return "b" + std::string(v.bytes);
    case StorageClass::Null: return "null";
  }
  return "";
}

TEST_F(RowFeedTest, EveryValueArrivesAsSqliteHoldsItInOrder) {
  // v has no declared type and so no affinity: SQLite stores each value in the class the CASE
  // yields, with no conversion between numbers and texts.
  exec(*db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v)");
  // Every class, empty texts and blobs, and texts far longer than a batch.
  exec(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO t SELECT i, CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN i * 3 WHEN 2 THEN i / 8.0 "
            "WHEN 3 THEN 'text ' || i WHEN 4 THEN '' WHEN 5 THEN randomblob(i % 5) "
            "ELSE CASE WHEN i % 500 = 6 THEN printf('%.*c', 300000, 'x') ELSE 'Фирма ' || i END END FROM n");
  // The random blobs are stored once, so both reads of this query see the same bytes, and ORDER BY
  // fixes the sequence. That lets the two lists be compared element by element.
  const std::string sql = "SELECT k, v, length(v) FROM t ORDER BY k";
  std::vector<std::string> direct;
  Statement plain = prepare(sql);
  // Stepping the statement directly on the test's thread gives the expected values for the feed.
  while (*plain.step())
    for (int c = 0; c < 3; ++c) direct.push_back(shown(plain.value(c)));

  Statement st = prepare(sql);
  std::vector<std::string> fed;
  {
    // The feed works on st by reference, so it lives in an inner block and ends before st does.
    // Each value is turned into a string of its own before next() moves on.
    RowFeed feed(st);
    while (feed.next())
      for (int c = 0; c < 3; ++c) fed.push_back(shown(feed.value(c)));
    EXPECT_FALSE(feed.failure());
    EXPECT_STREQ(feed.column_name(1), "v");
  }
  // Checked apart from the contents: if both readers stopped early at the same row, the lists
  // would still be equal.
  EXPECT_EQ(fed.size(), 2000u * 3);
  EXPECT_EQ(fed, direct);
}

TEST_F(RowFeedTest, AFailedStepComesAfterTheRowsBeforeIt) {
  numbers(1000);
  // -9223372036854775807 - 1 is the smallest 64-bit integer. Its absolute value does not fit, so
  // SQLite raises an error, and the CASE reaches it at k = 700 alone.
  Statement st = prepare("SELECT CASE WHEN k = 700 THEN abs(-9223372036854775807 - 1) ELSE k END FROM t ORDER BY k");
  RowFeed feed(st);
  std::int64_t last = 0;
  std::size_t rows = 0;
  // next() returns false at the end of the rows and on a failed step alike, so failure() has to be
  // asked afterwards to tell them apart. Here keys 1 to 699 come through first.
  while (feed.next()) {
    last = feed.value(0).integer;
    ++rows;
  }
  EXPECT_EQ(rows, 699u);
  EXPECT_EQ(last, 699);
  ASSERT_TRUE(feed.failure());
  EXPECT_EQ(feed.failure()->error.message, "integer overflow");
  // SQLite's extended result codes carry the primary code in their low byte, so the mask accepts
  // either form.
  EXPECT_EQ(feed.failure()->code & 0xff, SQLITE_ERROR);
  // A feed that has failed stays ended; another call does not step past the bad row.
  EXPECT_FALSE(feed.next());
}

TEST_F(RowFeedTest, AFeedLeftEarlyStopsItsThread) {
  // Far more rows than the ten taken below, so the statement is still unfinished when the feed is
  // destroyed.
  numbers(100000);
  Statement st = prepare("SELECT k FROM t");
  {
    RowFeed feed(st);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(feed.next());
    EXPECT_EQ(feed.value(0).integer, 10);
  }
  // The statement is the caller's again.
  st.reset();
  // Starting again at key 1 needs the feed's destructor to have finished with the statement; a
  // thread still stepping it would take rows away from this read.
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(st.value(0).integer, 1);
}

// Long enough for the core load to step products, orders and models ahead.
constexpr int kLongTable = 5000;

// Derives nearly every column from i, so a test can recompute a row from its id. For i = 3 the
// product is p-3 with price 0.75, deleted 1, qty 3 and no description, since 3 divides by 3.
void fill_long_tables(Database& db) {
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
           "INSERT INTO products (product_id, code, name, price, currency, deleted, qty, description, "
           "price_levels, images) SELECT 'p-' || i, 'C' || i, 'Диван ' || i, i / 4.0, 'EUR', i % 2, i, "
           "CASE WHEN i % 3 = 0 THEN NULL ELSE 'd' || i END, "
           "'[{\"rowId\":\"r' || i || '\",\"ourPrice\":' || i || '}]', '[\"p/' || i || '.jpg\"]' FROM n");
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
           "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at) "
           "SELECT 'o-' || i, 'b' || i || '@example.com', i, 'EUR', 'confirmed', 't1', 't2' FROM n");
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
           "INSERT INTO models (model_id, name, images, variant_ids, sketches, functions, specs, options) "
           "SELECT 'm-' || i, 'Модел ' || i, '[\"m/' || i || '.jpg\"]', '[]', '[]', "
           "'[{\"icon\":\"bed\",\"label\":\"L' || i || '\"}]', '[{\"label\":\"Width\",\"value\":\"' || i || "
           "' cm\"}]', '[{\"name\":\"Legs\",\"values\":[\"oak\",\"v' || i || '\"]}]' FROM n");
}

TEST_F(RowFeedTest, LongCoreTablesLoadEveryRow) {
  fill_long_tables(*db);
  auto model = cache_load_model(*db);
  ASSERT_TRUE(model) << model.error().error.text();
  ASSERT_EQ(model->products.size(), static_cast<std::size_t>(kLongTable));
  ASSERT_EQ(model->orders.size(), static_cast<std::size_t>(kLongTable));
  ASSERT_EQ(model->models.size(), static_cast<std::size_t>(kLongTable));
  // Takes the first and last rows and some between. Of these, 3 is the one with a null
  // description, and 4096 and 5000 are the even ones, not deleted. Quarters are exact in binary,
  // so prices compare with plain equality.
  for (int i : {1, 3, 257, 4096, kLongTable}) {
    const std::string n = std::to_string(i);
    const ProductView& p = model->products.at("p-" + n);
    EXPECT_EQ(p.product_id, "p-" + n);
    EXPECT_EQ(p.name, "Диван " + n);
    EXPECT_EQ(p.price, i / 4.0);
    EXPECT_EQ(p.deleted, i % 2 == 1);
    EXPECT_EQ(p.qty, i);
    EXPECT_EQ(p.description, i % 3 == 0 ? std::nullopt : std::optional<std::string>("d" + n));
    ASSERT_EQ(p.price_levels.size(), 1u);
    EXPECT_EQ(p.price_levels[0].row_id, "r" + n);
    EXPECT_EQ(p.images, (TextList{"p/" + n + ".jpg"}));
    const OrderView& o = model->orders.at("o-" + n);
    EXPECT_EQ(o.customer_email, "b" + n + "@example.com");
    EXPECT_EQ(o.status, OrderStatus::Confirmed);
    const ModelView& m = model->models.at("m-" + n);
    EXPECT_EQ(m.name, "Модел " + n);
    EXPECT_EQ(m.images, (TextList{"m/" + n + ".jpg"}));
    EXPECT_EQ(m.functions, (std::vector<ModelFunction>{{"bed", "L" + n}}));
    EXPECT_EQ(m.specs, (std::vector<ModelSpec>{{"Width", n + " cm"}}));
    EXPECT_EQ(m.options, (std::vector<ModelOption>{{"Legs", {"oak", "v" + n}}}));
  }
}

TEST_F(RowFeedTest, AnUnreadableValueLateInALongTableFailsTheLoadAsEarlyOnesDo) {
  struct Case {
    std::string change;
    std::string failure;
  };
  // Columns in the messages count from zero, so code is 1, after the id. x'c3' opens a two-byte
  // UTF-8 sequence that never continues. The last case spoils p-1 instead of a late row.
  const Case cases[] = {
      {"UPDATE products SET code = 7 WHERE product_id = 'p-4500'",
       "cache error: column 1 (code): expected text, found integer"},
      {"UPDATE products SET name = CAST(x'c3' AS TEXT) WHERE product_id = 'p-4999'",
       "cache error: column 2 (name): text is not valid UTF-8"},
      {"UPDATE orders SET amount = 'ten' WHERE order_id = 'o-5000'",
       "cache error: column 2 (amount): expected real, found text"},
      {"UPDATE models SET name = 5 WHERE model_id = 'm-4800'",
       "cache error: column 1 (name): expected text, found integer"},
      {"UPDATE products SET lead_time_days = 2.5 WHERE product_id = 'p-1'",
       "cache error: column 9 (lead_time_days): expected integer or null, found real"},
  };
  for (const auto& c : cases) {
    // A fresh file for each case keeps one change from causing the next case's failure.
    test::TempDir d;
    auto other = test::open_cache(d / "t.sqlite3");
    // Loosened before filling, so that an update can leave a value of the wrong class; a text
    // column's affinity would turn the number 7 into the text '7'.
    test::loosen(*other, "products");
    test::loosen(*other, "orders");
    test::loosen(*other, "models");
    fill_long_tables(*other);
    exec(*other, c.change);
    auto model = cache_load_model(*other);
    ASSERT_FALSE(model) << c.change;
    EXPECT_EQ(model.error().fault, CacheFault::Content);
    EXPECT_EQ(model.error().error.text(), c.failure) << c.change;
  }
}

}  // namespace
}  // namespace brovask
