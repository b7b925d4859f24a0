// Cache files: naming, opening and the schema with its migrations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "cache_fixture.h"
#include "caches/cache_file.h"

namespace brovask {
namespace {

using test::exec;
using test::query;
using test::scalar;
using test::TempDir;

TEST(TenantCachePath, NamesTheTenantFileBesideTheSharedOne) {
  struct Case {
    std::string shared;
    std::string tenant;
    std::string expected;
  };
  // The tenant goes in before the last extension, so a.b.c becomes a.b-tenant-alpha.c. A name
  // without an extension, which includes a name that only starts with a dot, gets .sqlite3, and a
  // path without a file name falls back to desk-cache. In the id, capitals, dots, slashes and
  // non-ASCII characters each turn into one underscore, so Tenant-A gives _enant-_. An empty id
  // still leaves the hyphen.
  const Case cases[] = {
      {"/data/desk-cache.sqlite3", "tenant-alpha", "/data/desk-cache-tenant-alpha.sqlite3"},
      {"/data/cache", "tenant-alpha", "/data/cache-tenant-alpha.sqlite3"},
      {"/data/.hidden", "tenant-alpha", "/data/.hidden-tenant-alpha.sqlite3"},
      {"/data/a.b.c", "tenant-alpha", "/data/a.b-tenant-alpha.c"},
      {"desk-cache.sqlite3", "tenant-alpha", "desk-cache-tenant-alpha.sqlite3"},
      {"/data/", "tenant-alpha", "/data/desk-cache-tenant-alpha.sqlite3"},
      {"/data/x.db", "Tenant-A", "/data/x-_enant-_.db"},
      {"/data/x.db", "shop.one/two", "/data/x-shop_one_two.db"},
      // One "_" per character, not per byte.
      {"/data/x.db", "магазин-1", "/data/x-_______-1.db"},
      {"/data/x.db", "Ж€😀", "/data/x-___.db"},
      {"/data/x.db", "", "/data/x-.db"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tenant_cache_path(c.shared, c.tenant), std::filesystem::path(c.expected)) << c.shared << " " << c.tenant;
}

// The replacement cannot be reversed: shop.one and shop_one both lead to /d/c-shop_one.sqlite3. A
// change to the mapping that separates them would also move existing tenants to other file names.
TEST(TenantCachePath, IdsDifferingOnlyInReplacedCharactersShareAFile) {
  EXPECT_EQ(tenant_cache_path("/d/c.sqlite3", "shop.one"), tenant_cache_path("/d/c.sqlite3", "shop_one"));
}

// Every table's columns as (name, type, notnull, default, pk) rows.
std::map<std::string, std::vector<std::vector<std::string>>> schema_of(Database& db) {
  std::map<std::string, std::vector<std::vector<std::string>>> schema;
  for (const auto& row : query(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    // The name notnull is quoted because NOTNULL is an SQLite keyword. Since query() gives every
    // column as text, whole schemas can be compared with a plain map equality.
    auto columns = query(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + row[0] + "')");
    schema[row[0]] = columns;
  }
  return schema;
}

TEST(CacheOpen, NewFileHasTheWholeSchemaAndReopeningKeepsIt) {
  TempDir dir;
  // Neither folder exists yet, so the open has to create both levels before SQLite can create the
  // file.
  auto path = dir / "nested" / "folders" / "desk-cache.sqlite3";
  auto first = test::open_cache(path);
  EXPECT_TRUE(std::filesystem::exists(path));
  auto schema = schema_of(*first);
  // Adding or removing a table means changing this number and the two later checks for 27 tables
  // in this file.
  EXPECT_EQ(schema.size(), 27u);
  exec(*first, "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at) "
               "VALUES ('o1', 'a@b', 1.5, 'EUR', 'created', 't', 't')");
  // Gives up the test's handle on the first connection, so that what the second open sees comes
  // from the file.
  first.reset();

  auto second = test::open_cache(path);
  EXPECT_EQ(schema_of(*second), schema);
  EXPECT_EQ(scalar(*second, "SELECT count(*) FROM orders"), "1");
  // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE constraints have a NULL sql
  // column, so the filter leaves only those created by a CREATE INDEX statement.
  EXPECT_EQ(scalar(*second, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'movements' AND sql IS NOT NULL"),
            "movements_product_idx");
  // The WAL mode is stored in the file, whereas synchronous belongs to each connection; 2 stands
  // for FULL.
  EXPECT_EQ(scalar(*second, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(*second, "PRAGMA synchronous"), "2");
}

TEST(CacheOpen, ColumnsOfANewFileComeInTheirListedOrder) {
  TempDir dir;
  auto db = test::open_cache(dir / "c.sqlite3");
  auto names = [&](std::string_view table) {
    std::vector<std::string> out;
    for (auto& row : query(*db, "SELECT name FROM pragma_table_info('" + std::string(table) + "')"))
      out.push_back(row[0]);
    return out;
  };
  EXPECT_EQ(names("outbox"), (std::vector<std::string>{"msg_id", "subject", "payload", "headers", "created_at",
                                                       "attempts", "state", "topic", "correlation_id", "reason",
                                                       "updated_at"}));
  EXPECT_EQ(names("orders"),
            (std::vector<std::string>{"order_id", "customer_email", "amount", "currency", "status", "created_at",
                                      "updated_at", "cancel_reason", "source", "discount_code", "discount",
                                      "customer_name", "customer_phone", "payment_method", "paid_amount",
                                      "paid_at"}));
  const std::vector<std::string> products = names("products");
  // An ASSERT rather than an EXPECT, because the fixed positions below would read past the end of
  // a shorter list. The tail from 35 to 40 holds the last five names.
  ASSERT_EQ(products.size(), 40u);
  EXPECT_EQ(products[11], "model_id");
  EXPECT_EQ(products[34], "promo_pct");
  // The display names the product facts carry, kept across restarts.
  EXPECT_EQ(std::vector<std::string>(products.begin() + 35, products.end()),
            (std::vector<std::string>{"model_name", "fabric_name", "exact_color", "color_tag_name", "category_name"}));
  EXPECT_EQ(names("models"), (std::vector<std::string>{"model_id", "name", "images", "category_id", "variant_ids",
                                                       "sketches", "functions", "description", "specs", "options",
                                                       "dimensions", "firm_id"}));
  EXPECT_EQ(names("users"), (std::vector<std::string>{"user_id", "email", "username", "name", "role", "banned"}));
  // dflt_value is the SQL text of the default, and query() shows a missing one as "NULL". A new
  // file therefore gives username no default of its own, while the migration test below finds an
  // empty string in rows that existed before the column.
  EXPECT_EQ(scalar(*db, "SELECT dflt_value FROM pragma_table_info('users') WHERE name = 'username'"), "NULL");
  EXPECT_EQ(names("producer_fabric_prices"),
            (std::vector<std::string>{"firm_id", "fabric_id", "group_name", "price_eur"}));
  // pk is a column's position within the primary key, counted from 1, and 0 outside it, so two
  // matches mean a key made of two columns.
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM pragma_table_info('producer_fabric_prices') WHERE pk > 0"), "2");
}

// Builds five tables in an earlier shape, each with data, then checks that the open adds the
// missing columns with usable values and leaves the stored values alone.
TEST(CacheOpen, AnOlderFileGainsTheMigratedColumnsAndKeepsItsRows) {
  TempDir dir;
  auto path = dir / "old.sqlite3";
  {
    // A plain open runs no migration, so the file holds just what is written here. The enclosing
    // scope closes this connection before the migrating open starts.
    auto old = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(old);
    // The first star takes the shared pointer out of the result and the second reaches the
    // Database itself.
    exec(**old,
         "CREATE TABLE orders (order_id TEXT PRIMARY KEY, customer_email TEXT NOT NULL, amount REAL NOT NULL, "
         "currency TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
         "cancel_reason TEXT);"
         "CREATE TABLE users (user_id TEXT PRIMARY KEY, email TEXT NOT NULL, name TEXT NOT NULL, "
         "role TEXT NOT NULL, banned INTEGER NOT NULL);"
         "CREATE TABLE products (product_id TEXT PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL, "
         "price REAL NOT NULL, currency TEXT NOT NULL, deleted INTEGER NOT NULL, qty INTEGER NOT NULL);"
         "CREATE TABLE outbox (msg_id TEXT PRIMARY KEY, subject TEXT NOT NULL, payload BLOB NOT NULL, "
         "headers TEXT NOT NULL, created_at TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0);"
         "CREATE TABLE company_catalogs (firm_id TEXT PRIMARY KEY, company TEXT NOT NULL, nodes TEXT NOT NULL, "
         "display TEXT, template_version INTEGER NOT NULL DEFAULT 1);"
         "INSERT INTO orders VALUES ('o1', 'a@b', 10, 'EUR', 'created', 't1', 't2', NULL);"
         "INSERT INTO users VALUES ('u1', 'u@b', 'Ann', 'admin', 0);"
         "INSERT INTO products VALUES ('p1', 'C1', 'Sofa', 99.5, 'EUR', 0, 3);"
         "INSERT INTO outbox VALUES ('m1', 'subj', x'7b7d', '[]', 't', 2);"
         "INSERT INTO company_catalogs VALUES ('f2', '{}', '[]', NULL, 1);"
         "INSERT INTO company_catalogs VALUES ('f1', '{}', '[]', NULL, 1);");
  }
  auto db = test::open_cache(path);
  // The 10 went into a REAL column, so it reads back as 10.0. The columns added to orders are
  // nullable and stay NULL in the old row.
  EXPECT_EQ(query(*db, "SELECT order_id, amount, source, paid_at FROM orders"),
            (std::vector<std::vector<std::string>>{{"o1", "10.0", "NULL", "NULL"}}));
  EXPECT_EQ(scalar(*db, "SELECT username FROM users"), "");
  // The list columns start as an empty JSON array, so old rows hold the same kind of text as new
  // ones, while the optional columns stay NULL.
  EXPECT_EQ(query(*db, "SELECT images, price_levels, category_id, promo_pct FROM products"),
            (std::vector<std::vector<std::string>>{{"[]", "[]", "NULL", "NULL"}}));
  // The old row enters the new state column as queued, and its two earlier attempts still count.
  EXPECT_EQ(query(*db, "SELECT state, topic, attempts FROM outbox"),
            (std::vector<std::vector<std::string>>{{"queued", "", "2"}}));
  // A payload stored in its row moves beside it, and the row keeps none.
  EXPECT_EQ(query(*db, "SELECT o.msg_id, length(o.payload), CAST(p.payload AS TEXT) FROM outbox o "
                       "JOIN outbox_payloads p USING (msg_id)"),
            (std::vector<std::vector<std::string>>{{"m1", "0", "{}"}}));
  // Catalogues stored before seq existed are numbered in storage order.
  EXPECT_EQ(query(*db, "SELECT firm_id, seq, published_at FROM company_catalogs ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"f2", "1", ""}, {"f1", "2", ""}}));
  // Tables the old file lacked are created whole.
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "27");
}

TEST(CacheOpen, AFileThatIsNotADatabaseFailsAtTheFirstBatch) {
  TempDir dir;
  auto path = dir / "junk.sqlite3";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is opened. SQLite does not read a file's header until the first statement needs it, which
  // is why the error is an SQLite one and not an open one.
  std::ofstream(path) << std::string(4096, 'x');
  auto db = cache_open_migrate(path);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().is_sqlite());
  EXPECT_TRUE(db.error().text().starts_with("cache error: ")) << db.error().text();
}

TEST(CacheOpen, AFolderThatCannotBeMadeFailsWithThePath) {
  TempDir dir;
  // A regular file stands where a folder is needed, so creating sub below it fails for every user,
  // root included. Removing permissions instead would not stop root.
  std::ofstream(dir / "plain-file") << "x";
  auto path = dir / "plain-file" / "sub" / "c.sqlite3";
  auto db = cache_open_migrate(path);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().is_open());
  EXPECT_TRUE(db.error().text().starts_with("cannot open cache at " + path.string() + ": ")) << db.error().text();
}

TEST(CacheOpen, AMigrationThatMeetsALockedFileFailsTheOpen) {
  TempDir dir;
  auto path = dir / "c.sqlite3";
  {
    // A file from before orders.source existed.
    auto old = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(old);
    // The table lacks source, so the open has a column to add and must write. With WAL already
    // set, the journal mode does not have to change while the lock is held.
    exec(**old, "PRAGMA journal_mode=WAL; CREATE TABLE orders (order_id TEXT PRIMARY KEY, customer_email TEXT NOT NULL, "
                "amount REAL NOT NULL, currency TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT NOT NULL, "
                "updated_at TEXT NOT NULL, cancel_reason TEXT);");
  }
  // Another connection holds the write lock for the whole open (which waits
  // out its busy timeout first).
  auto holder = Database::open(path.string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(holder);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and block
  // nobody.
  exec(**holder, "BEGIN IMMEDIATE");
  auto db = cache_open_migrate(path);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().is_sqlite());
  EXPECT_NE(db.error().text().find("locked"), std::string::npos) << db.error().text();
  exec(**holder, "ROLLBACK");
}

mode_t mode_of(const std::filesystem::path& p) {
  // lstat describes a symbolic link itself, not its target. A failed call yields 0, which matches
  // none of the expected modes, and the mask drops the file type bits but keeps setuid, setgid and
  // sticky.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the process's umask for one scope.
class Umask {
 public:
  // umask returns the mask it replaces, so one call both sets the new one and keeps the old. The
  // destructor restores it even when an ASSERT leaves the test early.
  explicit Umask(mode_t mask) : before_(::umask(mask)) {}
  ~Umask() { ::umask(before_); }

 private:
  mode_t before_;
};

TEST(CacheOpen, TheFolderItMakesAndEveryFileOfTheCacheAreTheOwnersAlone) {
  // With 022, files created the usual way would get 0644 and folders 0755, so the 0600 and 0700
  // below cannot come from a strict umask in the environment.
  const Umask usual(022);
  TempDir dir;
  // mkdtemp creates its folder as 0700. Widening it first makes it possible to tell at the end
  // whether the open touched it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const auto path = dir / "made" / "here" / "desk-cache.sqlite3";
  {
    auto db = test::open_cache(path);
    // The companions are checked while the connection is open, because SQLite normally deletes
    // -wal and -shm when the last connection closes.
    exec(*db, "INSERT INTO meta (key, value) VALUES ('k', 'v')");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path file = path.string() + suffix;
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      EXPECT_EQ(mode_of(file), 0600u) << file;
    }
    EXPECT_EQ(mode_of(dir / "made"), 0700u);
    EXPECT_EQ(mode_of(dir / "made" / "here"), 0700u);
  }
  // A folder the cache did not make keeps its modes.
  EXPECT_EQ(mode_of(dir.path()), 0755u);
}

TEST(CacheOpen, FilesLeftOpenToOthersAreClosedOnOpening) {
  const Umask usual(022);
  TempDir dir;
  const auto path = dir / "desk-cache.sqlite3";
  test::open_cache(path).reset();
  // What an earlier version left behind: the file and companions readable by all.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) std::ofstream(path.string() + suffix);
  // The modes are set explicitly because the open had already made the main file 0600.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::permissions(path.string() + suffix, std::filesystem::perms(0644));

  // Capturing starts after the preparation, so only lines from the second open are counted.
  log::Capture logs("info");
  auto db = test::open_cache(path);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "27");
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path file = path.string() + suffix;
    // SQLite may remove a companion during the open, so only files that still exist have a mode to
    // check.
    if (std::filesystem::exists(file)) {
      EXPECT_EQ(mode_of(file), 0600u) << file;
    }
  }
  std::size_t lines = 0;
  // A line counts if it is at INFO level and names both the path and the old mode. Each
  // companion's path begins with the main file's path, so one search covers all four.
  for (const auto& line : logs.lines())
    if (line.find(" INFO ") != std::string::npos && line.find(path.string()) != std::string::npos &&
        line.find("0644") != std::string::npos)
      ++lines;
  EXPECT_EQ(lines, 4u) << "one line for each file closed";
}

TEST(CacheOpen, ACacheFileOfAnotherAccountIsRefused) {
  // Only root may give a file away, so the test is skipped for other users. Root can also open any
  // file whatever its modes, so the refusal has to come from comparing owners.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
  TempDir dir;
  const auto path = dir / "desk-cache.sqlite3";
  test::open_cache(path).reset();
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  auto db = cache_open_migrate(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "cannot open cache at " + path.string() + ": " + path.string() +
                                   " belongs to another user");
}

}  // namespace
}  // namespace brovask
