// Column reading by kind, for every storage class SQLite can hold, and the
// fault that a failed read reports.
#include <gtest/gtest.h>

#include <functional>

#include "cache_fixture.h"
#include "caches/cache_loaders.h"
#include "caches/cache_reading.h"

namespace brovask {
namespace {

// The outcome of reading the one value of `select` by one kind: the value
// as text, "absent", or "error".
std::string read_as(Database& db, const std::string& select, const std::function<std::string(RowReader&)>& kind) {
  auto st = load_prepare(db, select);
  if (!st) return "prepare failed";
  RowReader r(*st);
  if (!r.next(db)) return "no row";
  std::string out = kind(r);
  // A refused column does not stop the reading function; it still returns some value, and the
  // reader remembers the failure. ok() must therefore be asked after the read, and the value is
  // dropped if it says no.
  return r.ok() ? out : "error";
}

template <class T>
std::string shown(const std::optional<T>& v) {
  if (!v) return "absent";
  // The branch is chosen at compile time because std::to_string has no overload for strings. For
  // doubles it prints six decimals, so 7 shows as 7.000000.
  if constexpr (std::is_same_v<T, std::string>) return *v;
  else return std::to_string(*v);
}

// Reads column 0 into a member of type T that holds a value beforehand.
template <class T>
std::string read_member(RowReader& r) {
  T member{};
  // Optional members start out filled, so "absent" can only appear if reading a NULL cleared the
  // member. Without this, a read that left the member untouched would look the same.
  if constexpr (std::is_same_v<T, std::optional<std::string>>) member = "before";
  else if constexpr (std::is_same_v<T, std::optional<double>> || std::is_same_v<T, std::optional<std::int64_t>>) member = 99;
  r.read(0, member);
  if constexpr (std::is_same_v<T, std::string>) return member;
  else if constexpr (std::is_same_v<T, bool>) return member ? "true" : "false";
  else if constexpr (std::is_arithmetic_v<T>) return std::to_string(member);
  else return shown(member);
}

TEST(RowReader, AcceptsOnlyTheStorageClassesOfEachKind) {
  test::TempDir dir;
  auto db = test::open_cache(dir / "c.sqlite3");
  const std::vector<std::pair<std::string, std::function<std::string(RowReader&)>>> kinds = {
      {"text", [](RowReader& r) { return r.text(0); }},
      {"optional text", [](RowReader& r) { return shown(r.optional_text(0)); }},
      {"real", [](RowReader& r) { return std::to_string(r.real(0)); }},
      {"optional real", [](RowReader& r) { return shown(r.optional_real(0)); }},
      {"integer", [](RowReader& r) { return std::to_string(r.integer(0)); }},
      {"optional integer", [](RowReader& r) { return shown(r.optional_integer(0)); }},
      {"flag", [](RowReader& r) { return r.flag(0) ? std::string("true") : std::string("false"); }},
      {"count", [](RowReader& r) { return std::to_string(r.count(0)); }},
      // The same kinds read straight into a row's member.
      {"text member", [](RowReader& r) { return read_member<std::string>(r); }},
      {"optional text member", [](RowReader& r) { return read_member<std::optional<std::string>>(r); }},
      {"real member", [](RowReader& r) { return read_member<double>(r); }},
      {"optional real member", [](RowReader& r) { return read_member<std::optional<double>>(r); }},
      {"integer member", [](RowReader& r) { return read_member<std::int64_t>(r); }},
      {"optional integer member", [](RowReader& r) { return read_member<std::optional<std::int64_t>>(r); }},
      {"flag member", [](RowReader& r) { return read_member<bool>(r); }},
  };
  // Values: TEXT, INTEGER, REAL, NULL, BLOB, TEXT that is not UTF-8, an empty TEXT.
  const std::vector<std::string> values = {"'x'", "7", "1.5", "NULL", "x'00'", "CAST(x'ff' AS TEXT)", "''"};
  // Rows follow kinds and columns follow values, so expected[3][1] is the optional real of 7,
  // giving 7.000000. An integer is accepted as a real but 1.5 is not accepted as an integer, and
  // text is not converted to numbers. NULL passes only for optional kinds, while a BLOB and
  // invalid UTF-8 fail for every kind. The last seven rows repeat the first seven, since reading
  // into a member must follow the same rules; count has no member form here.
  const std::vector<std::vector<std::string>> expected = {
      {"x", "error", "error", "error", "error", "error", ""},
      {"x", "error", "error", "absent", "error", "error", ""},
      {"error", "7.000000", "1.500000", "error", "error", "error", "error"},
      {"error", "7.000000", "1.500000", "absent", "error", "error", "error"},
      {"error", "7", "error", "error", "error", "error", "error"},
      {"error", "7", "error", "absent", "error", "error", "error"},
      {"error", "true", "error", "error", "error", "error", "error"},
      {"error", "7", "error", "error", "error", "error", "error"},
      {"x", "error", "error", "error", "error", "error", ""},
      {"x", "error", "error", "absent", "error", "error", ""},
      {"error", "7.000000", "1.500000", "error", "error", "error", "error"},
      {"error", "7.000000", "1.500000", "absent", "error", "error", "error"},
      {"error", "7", "error", "error", "error", "error", "error"},
      {"error", "7", "error", "absent", "error", "error", "error"},
      {"error", "true", "error", "error", "error", "error", "error"},
  };
  // Every pair prepares its own statement and reader, so an error in one cell cannot carry over
  // into the next.
  for (std::size_t k = 0; k < kinds.size(); ++k)
    for (std::size_t v = 0; v < values.size(); ++v)
      EXPECT_EQ(read_as(*db, "SELECT " + values[v], kinds[k].second), expected[k][v])
          << kinds[k].first << " of " << values[v];
}

TEST(RowReader, FlagsAndCountsAtTheirEdges) {
  test::TempDir dir;
  auto db = test::open_cache(dir / "c.sqlite3");
  auto flag = [](RowReader& r) { return r.flag(0) ? std::string("true") : std::string("false"); };
  auto count = [](RowReader& r) { return std::to_string(r.count(0)); };
  EXPECT_EQ(read_as(*db, "SELECT 0", flag), "false");
  EXPECT_EQ(read_as(*db, "SELECT 2", flag), "true");
  // Any integer other than 0 counts as true, negative ones included.
  EXPECT_EQ(read_as(*db, "SELECT -1", flag), "true");
  // A count ranges from 0 to 4294967295, the largest 32-bit unsigned value. One more, or -1, is an
  // error and does not wrap round.
  EXPECT_EQ(read_as(*db, "SELECT 4294967295", count), "4294967295");
  EXPECT_EQ(read_as(*db, "SELECT 4294967296", count), "error");
  EXPECT_EQ(read_as(*db, "SELECT -1", count), "error");
}

TEST(RowReader, ColumnErrorsAreContentAndBusyStepsArePassing) {
  test::TempDir dir;
  auto path = dir / "c.sqlite3";
  auto db = test::open_cache(path);
  // The real table would reject a NULL in banned; the loosened one stores it. Columns are numbered
  // from 0, so banned, the sixth of users, is column 5 in the message.
  test::loosen(*db, "users");
  test::exec(*db, "INSERT INTO users VALUES ('u1', 'e', 'n', 'N', 'r', NULL)");
  auto loaded = cache_load_projection(*db);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().fault, CacheFault::Content);
  EXPECT_TRUE(loaded.error().error.text().starts_with("cache error: column 5 (banned)")) << loaded.error().error.text();

  // A statement that cannot be prepared because its table is missing counts as a content fault
  // too, like a bad value in a row.
  auto missing = load_prepare(*db, "SELECT x FROM nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fault, CacheFault::Content);
  EXPECT_EQ(missing.error().error.text(), "cache error: no such table: nowhere");

  test::LockableCache lockable(dir / "lockable.sqlite3");
  lockable.lock();
  // The exclusive lock makes the read fail as busy, which says nothing about what the file holds,
  // so the fault is Passing. The load after unlock() succeeds on the same connection, which shows
  // that the failed attempt left it usable.
  auto busy = cache_load_projection(*lockable.db());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().fault, CacheFault::Passing) << busy.error().error.text();
  lockable.unlock();
  EXPECT_TRUE(cache_load_projection(*lockable.db()));
}

}  // namespace
}  // namespace brovask
