/*
 * Exercises the SQLite wrapper against real database files: binding and strict reads, error texts,
 * savepoints, statement reuse, and objects and writes kept with a connection. The fixture gives
 * each test a new folder and an open connection, and the tests create their own tables in it. Most
 * of them write through one statement and read back through another, so a check covers what SQLite
 * stored and not only what was bound. The last test needs no database and checks the texts and
 * equality of CacheError.
 */
#include "base/sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/cache_error.h"

namespace brovask {
namespace {

// The folder name joins the process id and the test name, so tests running at the same time do not
// share a file. TearDown lets go of the connection before it deletes the folder beneath it.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("brovask-sqlite-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = Database::open((dir_ / "cache.sqlite3").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // db_.
    ASSERT_TRUE(db) << db.error().message;
    db_ = *db;
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The argument is pasted into the SQL as it stands, so it may carry a WHERE clause after the
  // table name, as the sqlite_master checks do.
  std::int64_t count(std::string_view table) {
    auto st = db_->prepare("SELECT count(*) FROM " + std::string(table));
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->step().value_or(false));
    return st->column_integer(0);
  }
  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(SqliteTest, BindsAndReadsBackEveryStorageClass) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (a, b, c, d, e); -- comment\n"));
  auto ins = db_->prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(ins) << ins.error().message;
  const std::vector<std::byte> bytes{std::byte{0}, std::byte{0xFF}, std::byte{7}};
  // The values are picked to show loss: -9007199254740993 is one past 2^53 in size and would
  // change if it passed through a double, and the blob starts with a zero byte, which would end a
  // C string.
  ASSERT_TRUE(ins->bind_all(std::string("tekst \xD0\xB4"), std::int64_t{-9007199254740993}, 2.5, bytes, std::nullopt));
  ASSERT_TRUE(ins->run());
  EXPECT_EQ(db_->changes(), 1);
  EXPECT_EQ(db_->last_insert_rowid(), 1);

  auto sel = db_->prepare("SELECT a, b, c, d, e FROM t");
  ASSERT_TRUE(sel);
  ASSERT_TRUE(sel->step().value());
  EXPECT_EQ(sel->storage_class(0), StorageClass::Text);
  EXPECT_EQ(sel->storage_class(1), StorageClass::Integer);
  EXPECT_EQ(sel->storage_class(2), StorageClass::Real);
  EXPECT_EQ(sel->storage_class(3), StorageClass::Blob);
  EXPECT_EQ(sel->storage_class(4), StorageClass::Null);
  EXPECT_EQ(sel->text(0).value(), "tekst \xD0\xB4");
  EXPECT_EQ(sel->integer(1).value(), -9007199254740993);
  EXPECT_EQ(sel->real(2).value(), 2.5);
  EXPECT_EQ(sel->blob(3).value(), bytes);
  EXPECT_EQ(sel->optional_text(4).value(), std::nullopt);
  EXPECT_EQ(sel->column_name(2), "c");
  // A step past the last row is a success holding false; value() would throw if it were an error.
  EXPECT_FALSE(sel->step().value());
}

TEST_F(SqliteTest, EmptyTextAndBlobStayValuesNotNull) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (a, b)"));
  auto ins = db_->prepare("INSERT INTO t VALUES (?, ?)");
  // A default string_view and a default span hold null data pointers, which SQLite's own bind
  // functions would store as NULL.
  ASSERT_TRUE(ins->bind_all(std::string_view(), std::span<const std::byte>()));
  ASSERT_TRUE(ins->run());
  auto sel = db_->prepare("SELECT a, b FROM t");
  ASSERT_TRUE(sel->step().value());
  EXPECT_EQ(sel->storage_class(0), StorageClass::Text);
  EXPECT_EQ(sel->storage_class(1), StorageClass::Blob);
  EXPECT_EQ(sel->optional_text(0).value(), std::optional<std::string>(""));
}

// Each strict read against each storage class: which are taken, which fail.
TEST_F(SqliteTest, StrictReadsAcceptOnlyTheirStorageClasses) {
  // The column has no declared type, so SQLite converts nothing on insert and each row keeps the
  // storage class of its literal.
  ASSERT_TRUE(db_->exec(
      "CREATE TABLE t (v);"
      "INSERT INTO t VALUES ('x'), (7), (1.5), (x'00'), (NULL);"));
  struct Case {
    const char* read;
    std::function<bool(const Statement&)> ok;
    const char* accepted;  // one letter per row: t i r b n
  };
  const Case cases[] = {
      {"text", [](const Statement& s) { return s.text(0).has_value(); }, "t"},
      {"optional_text", [](const Statement& s) { return s.optional_text(0).has_value(); }, "tn"},
      {"integer", [](const Statement& s) { return s.integer(0).has_value(); }, "i"},
      {"optional_integer", [](const Statement& s) { return s.optional_integer(0).has_value(); }, "in"},
      {"real", [](const Statement& s) { return s.real(0).has_value(); }, "ir"},
      {"optional_real", [](const Statement& s) { return s.optional_real(0).has_value(); }, "irn"},
      {"blob", [](const Statement& s) { return s.blob(0).has_value(); }, "b"},
      {"optional_blob", [](const Statement& s) { return s.optional_blob(0).has_value(); }, "bn"},
  };
  // The letters follow the insert order, one step for each. A read is expected to succeed when its
  // accepted string has the row's letter: real has "ir", so it takes 7 as well as 1.5, while
  // integer refuses 1.5.
  const std::string rows = "tirbn";
  for (const auto& c : cases) {
    auto sel = db_->prepare("SELECT v FROM t ORDER BY rowid");
    ASSERT_TRUE(sel);
    for (char row : rows) {
      ASSERT_TRUE(sel->step().value());
      bool expected = std::string_view(c.accepted).find(row) != std::string_view::npos;
      EXPECT_EQ(c.ok(*sel), expected) << c.read << " on row " << row;
    }
  }
}

TEST_F(SqliteTest, ColumnErrorsNameTheColumnAndBothClasses) {
  // Without a declared type the column keeps '12' as text. The strict reads do not turn it into a
  // number, although SQLite's own column functions would.
  ASSERT_TRUE(db_->exec("CREATE TABLE t (qty); INSERT INTO t VALUES ('12');"));
  auto sel = db_->prepare("SELECT qty FROM t");
  ASSERT_TRUE(sel->step().value());
  EXPECT_EQ(sel->integer(0).error().message, "column 0 (qty): expected integer, found text");
  EXPECT_EQ(sel->real(0).error().message, "column 0 (qty): expected real, found text");
}

TEST_F(SqliteTest, TextThatIsNotUtf8FailsTheTextRead) {
  // The byte C3 opens a two-byte UTF-8 sequence, and 28 cannot continue it. The cast changes the
  // storage class and leaves the bytes alone, so the class check passes and only the text read
  // fails.
  ASSERT_TRUE(db_->exec("CREATE TABLE t (name); INSERT INTO t VALUES (CAST(x'C328' AS TEXT));"));
  auto sel = db_->prepare("SELECT name FROM t");
  ASSERT_TRUE(sel->step().value());
  ASSERT_EQ(sel->storage_class(0), StorageClass::Text);
  EXPECT_EQ(sel->text(0).error().message, "column 0 (name): text is not valid UTF-8");
  EXPECT_FALSE(sel->optional_text(0));
}

TEST_F(SqliteTest, FailuresCarrySqlitesText) {
  auto missing = db_->prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no such table: nowhere");
  EXPECT_EQ(CacheError::sqlite(missing.error()).text(), "cache error: no such table: nowhere");

  ASSERT_TRUE(db_->exec("CREATE TABLE t (id TEXT PRIMARY KEY)"));
  auto ins = db_->prepare("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(ins->bind_all("a"));
  ASSERT_TRUE(ins->run());
  // SQLite refuses new bindings on a statement that has been stepped and not reset.
  ins->reset();
  ASSERT_TRUE(ins->bind_all("a"));
  auto again = ins->run();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "UNIQUE constraint failed: t.id");
  // This is the extended result code, which names the primary key where the message speaks only of
  // a UNIQUE constraint.
  EXPECT_EQ(db_->last_error_code(), SQLITE_CONSTRAINT_PRIMARYKEY);

  auto batch = db_->exec("CREATE TABLE u (x); INSERT INTO nowhere VALUES (1); CREATE TABLE v (x);");
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message, "no such table: nowhere");
  EXPECT_EQ(count("sqlite_master WHERE name = 'u'"), 1);  // statements before the failure ran
  EXPECT_EQ(count("sqlite_master WHERE name = 'v'"), 0);

  // prepare takes a single statement: a second one after the semicolon is an error, trailing white
  // space is not.
  EXPECT_FALSE(db_->prepare("SELECT 1; SELECT 2"));
  EXPECT_TRUE(db_->prepare("SELECT 1;  \n"));
}

TEST_F(SqliteTest, AFileThatIsNoDatabaseFailsAtItsFirstStatement) {
  auto path = dir_ / "junk.sqlite3";
  std::ofstream(path) << "this is not an SQLite database, just some text long enough to be a header";
  auto db = Database::open(path.string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db) << "SQLite opens lazily";
  // Creating a table needs the schema, so this is where SQLite first reads the file and finds no
  // valid header.
  auto r = (*db)->exec("CREATE TABLE IF NOT EXISTS t (x)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "file is not a database");
}

// Without the create flag an absent file is not made, and with it a missing parent folder is still
// not made.
TEST_F(SqliteTest, OpenFailsWithoutCreateOrInAMissingFolder) {
  EXPECT_FALSE(Database::open((dir_ / "absent.sqlite3").string(), SQLITE_OPEN_READWRITE));
  auto r = Database::open((dir_ / "no" / "such" / "c.sqlite3").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unable to open database file");
}

TEST_F(SqliteTest, SavepointsKeepOrUndoTheirChanges) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (x)"));
  {
    auto sp = Savepoint::begin(*db_, "apply");
    ASSERT_TRUE(sp);
    // A savepoint begun outside a transaction opens one, and releasing that outermost savepoint
    // commits it.
    EXPECT_TRUE(db_->in_transaction());
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(sp->release());
  }
  {
    auto sp = Savepoint::begin(*db_, "apply");
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (2)"));
    // Leaving the scope without release undoes the insert.
  }
  {
    // Rolling back the inner savepoint undoes only the 4. The 3 belongs to the outer one and is
    // kept by its release, so with the 1 from the first block the table ends as "1,3".
    auto outer = Savepoint::begin(*db_, "replay");
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (3)"));
    auto inner = Savepoint::begin(*db_, "fact");
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (4)"));
    ASSERT_TRUE(inner->rollback());
    ASSERT_TRUE(outer->release());
  }
  EXPECT_FALSE(db_->in_transaction());
  auto sel = db_->prepare("SELECT group_concat(x) FROM t");
  ASSERT_TRUE(sel->step().value());
  EXPECT_EQ(sel->text(0).value(), "1,3");
}

TEST_F(SqliteTest, CachedStatementsComeBackResetAndUnbound) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);"));
  const char* sql = "SELECT count(*) FROM t WHERE x = ?1";
  sqlite3_stmt* first_handle;
  {
    // The end of this block hands the statement back to the cache. It was stepped and still bound
    // to 1, so the next use shows whether both were undone.
    auto st = db_->prepare_cached(sql);
    ASSERT_TRUE(st);
    first_handle = st->handle();
    ASSERT_TRUE(st->bind_all(1));
    ASSERT_TRUE(st->step().value());
    EXPECT_EQ(st->column_integer(0), 1);
  }
  auto st = db_->prepare_cached(sql);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->handle(), first_handle);
  // An unbound parameter is NULL, and x = NULL matches no row, so the count is 0. A leftover
  // binding of 1 would have given 1.
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->column_integer(0), 0) << "the binding of the earlier use was cleared";
  // A second user of the same SQL while the first holds it gets its own statement.
  auto other = db_->prepare_cached(sql);
  ASSERT_TRUE(other);
  EXPECT_NE(other->handle(), st->handle());
}

TEST_F(SqliteTest, AResetThatKeepsTheBindingsRunsAgainWithTheSameValues) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (a, b)"));
  auto st = db_->prepare("INSERT INTO t VALUES (?1, ?2)");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->parameter_count(), 2);
  // A named string that outlives both runs, since the second run uses the same binding again.
  const std::string text = "kept in place";
  ASSERT_TRUE(st->bind_all_in_place(7, text));
  ASSERT_TRUE(st->run());
  st->reset_keeping_bindings();
  ASSERT_TRUE(st->run());
  st->reset();
  ASSERT_TRUE(st->run());
  // quote turns NULL into the word NULL. Without it the third row would join to NULL, and
  // group_concat would leave it out. The third row is empty because reset, unlike
  // reset_keeping_bindings, clears the values.
  auto all = db_->prepare("SELECT group_concat(quote(a) || ':' || quote(b), ',') FROM t");
  ASSERT_TRUE(all->step().value());
  EXPECT_EQ(all->text(0).value(), "7:'kept in place',7:'kept in place',NULL:NULL");
}

// A writer that keeps its statement with the connection.
struct KeptWriter {
  // value() throws if the prepare fails, so the table t must exist before the first call of kept
  // for this type.
  explicit KeptWriter(Database& db) : insert(db.prepare("INSERT INTO t VALUES (?1)").value()) { ++built; }
  ~KeptWriter() { ++destroyed; }
  Statement insert;
  static inline int built = 0;
  static inline int destroyed = 0;
};

TEST_F(SqliteTest, KeptObjectsLiveOncePerConnectionAndBindTheirTextsInPlace) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (x UNIQUE)"));
  // The counters are static and outlive a test, so they are zeroed in case the tests are repeated
  // in one process.
  KeptWriter::built = KeptWriter::destroyed = 0;
  KeptWriter& writer = db_->kept<KeptWriter>();
  EXPECT_EQ(&db_->kept<KeptWriter>(), &writer);
  EXPECT_EQ(KeptWriter::built, 1);

  // Each run binds its texts in place and runs again; a failed run (the
  // unique key) leaves the statement ready for the next one.
  auto insert = [&](std::string text) {
    // The text lives until the lambda returns, and the reset comes before that whether or not the
    // run succeeded, so no binding refers to a string that is gone.
    auto ran = writer.insert.bind_all_in_place(text);
    if (ran) ran = writer.insert.run();
    writer.insert.reset();
    return ran.has_value();
  };
  EXPECT_TRUE(insert("a"));
  EXPECT_TRUE(insert("b"));
  EXPECT_FALSE(insert("a"));
  EXPECT_TRUE(insert(std::string(40, 'c')));
  auto all = db_->prepare("SELECT group_concat(x, ',') FROM t");
  ASSERT_TRUE(all->step().value());
  EXPECT_EQ(all->text(0).value(), "a,b," + std::string(40, 'c'));

  auto other = Database::open((dir_ / "cache.sqlite3").string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other);
  EXPECT_NE(&(*other)->kept<KeptWriter>(), &writer) << "each connection keeps its own";
  EXPECT_EQ(KeptWriter::built, 2);
  // Letting go of both connections destroys the object each one kept, which makes two. TearDown
  // then resets a pointer that is already empty, which does nothing.
  other->reset();
  db_.reset();
  EXPECT_EQ(KeptWriter::destroyed, 2);
}

// Writes put off with the connection: one row, written by its own kept
// statement, or refused while `refuse` is set.
struct CountWrite final : Database::DeferredWrites {
  // prepare would first carry out writes that are put off; prepare_direct does not.
  explicit CountWrite(Database& db) : insert(db.prepare_direct("INSERT INTO t VALUES (?1)").value()) {}
  Result<void> write(Database&) override {
    // Counted before the refusal, so writes gives the number of attempts and not of rows.
    ++writes;
    if (refuse) return fail("refused");
    auto ran = insert.bind_all(value);
    if (ran) ran = insert.run();
    // Reset after success and failure alike, so the statement can be bound again next time; ran
    // still holds the first error.
    insert.reset();
    return ran;
  }
  Statement insert;
  std::int64_t value = 0;
  bool refuse = false;
  int writes = 0;
};

TEST_F(SqliteTest, DeferredWritesComeBeforeAnyOtherUseOfTheConnectionInTheirTransaction) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (x)"));
  CountWrite& w = db_->kept<CountWrite>();
  // Each use of the connection through it finds the row written first.
  const std::function<bool()> uses[] = {
      [&] { return db_->exec("SELECT 1").has_value(); },
      [&] { return db_->prepare("SELECT 1").has_value(); },
      [&] { return db_->prepare_cached("SELECT 1").has_value(); },
  };
  for (std::size_t i = 0; i < std::size(uses); ++i) {
    ASSERT_TRUE(db_->exec("BEGIN"));
    w.value = static_cast<std::int64_t>(i);
    db_->defer(w);
    w.value += 10;  // what it holds when written counts, not when put off
    EXPECT_TRUE(uses[i]()) << i;
    // Checked before the COMMIT, which would write the row as well, so the write must have come
    // from the use under test.
    EXPECT_FALSE(db_->has_deferred()) << i;
    ASSERT_TRUE(db_->exec("COMMIT"));
  }
  EXPECT_EQ(w.writes, 3);
  EXPECT_EQ(count("t"), 3);
  // prepare_direct leaves them put off; the COMMIT writes them.
  ASSERT_TRUE(db_->exec("BEGIN"));
  db_->defer(w);
  ASSERT_TRUE(db_->prepare_direct("SELECT 1"));
  EXPECT_TRUE(db_->has_deferred());
  ASSERT_TRUE(db_->exec("COMMIT"));
  EXPECT_EQ(count("t"), 4);

  // A failed write stays put off and fails the use, which does not run;
  // dropped, the transaction ends without it.
  ASSERT_TRUE(db_->exec("BEGIN"));
  w.refuse = true;
  db_->defer(w);
  // exec tries the write before it runs the COMMIT. The refusal therefore stops the COMMIT itself,
  // and the transaction stays open.
  auto commit = db_->exec("COMMIT");
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error().message, "refused");
  EXPECT_TRUE(db_->in_transaction());
  EXPECT_TRUE(db_->has_deferred());
  // The drop has to come before the ROLLBACK: exec would try the refused write again first and
  // fail in the same way.
  db_->drop_deferred();
  ASSERT_TRUE(db_->exec("ROLLBACK"));
  EXPECT_EQ(count("t"), 4);

  // Put off in a transaction that has ended without them: never written.
  w.refuse = false;
  const int before = w.writes;
  ASSERT_TRUE(db_->exec("BEGIN"));
  ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (99)"));
  db_->defer(w);
  // Run through prepare_direct, the ROLLBACK does not bring on the write, so the transaction ends
  // with it still put off. The next use must not carry it into a later transaction: the attempts
  // stay the same, and with the 99 undone the count stays 4.
  ASSERT_TRUE(db_->prepare_direct("ROLLBACK").value().run());
  EXPECT_TRUE(db_->exec("SELECT 1"));
  EXPECT_EQ(w.writes, before);
  EXPECT_FALSE(db_->has_deferred());
  EXPECT_EQ(count("t"), 4);
}

TEST(CacheErrorTest, DisplaysEachVariantWithItsCause) {
  struct Case {
    CacheError error;
    const char* text;
  };
  const Case cases[] = {
      {CacheError::open("/data/desk-cache.sqlite3", "unable to open database file"),
       "cannot open cache at /data/desk-cache.sqlite3: unable to open database file"},
      {CacheError::sqlite("no such table: outbox"), "cache error: no such table: outbox"},
      {CacheError::headers("expected value at line 1 column 1"),
       "cannot encode/decode outbox headers: expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    // The general error made from a CacheError carries the full text with its prefix, not only the
    // cause.
    EXPECT_EQ(c.error.to_error().message, c.text);
  }
  EXPECT_EQ(cases[0].error, CacheError::open("/data/desk-cache.sqlite3", "unable to open database file"));
  // Equality looks at the kind as well as the cause: both sides hold the same words, but one is an
  // sqlite error and the other a headers error.
  EXPECT_NE(cases[1].error, CacheError::headers("no such table: outbox"));
  EXPECT_TRUE(cases[0].error.is_open());
  EXPECT_TRUE(cases[1].error.is_sqlite());
  EXPECT_TRUE(cases[2].error.is_headers());
}

}  // namespace
}  // namespace brovask
