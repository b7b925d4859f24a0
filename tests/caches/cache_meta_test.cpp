// Meta keys and watermarks.
#include <gtest/gtest.h>

#include "base/log.h"
#include "cache_fixture.h"
#include "caches/cache_meta.h"

namespace brovask {
namespace {

using test::exec;

// Checks the text values kept in a cache file's meta table and the sequence watermarks parsed from
// them. The parser is tried alone first, then get and set run against a real file, and last the
// watermarks are read through the application state, which reaches the tenant file behind a lock.
// Missing and unparsable text both give 0, so a caller cannot tell them from a stored 0.
TEST(ParseWatermark, ReadsOnlyPlainDecimalsUpToTheLargestSequence) {
  struct Case {
    std::optional<std::string> text;
    std::uint64_t expected;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value; one more gives 0 and neither wraps
  // nor stops at the maximum. A single plus and leading zeros are accepted, but a minus is refused
  // even before 0.
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0042", 42},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 0},
      {"99999999999999999999999", 0},
      {"-1", 0},
      {"-0", 0},
      {"++1", 0},
      {"+", 0},
      {"-", 0},
      {" 42", 0},
      {"42 ", 0},
      {"4 2", 0},
      {"1.5", 0},
      {"1e3", 0},
      {"", 0},
      {std::nullopt, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_watermark(c.text), c.expected) << c.text.value_or("<none>");
}

TEST(CacheMeta, SetCreatesOrReplacesAndGetReadsOnlyText) {
  test::TempDir dir;
  auto db = test::open_cache(dir / "c.sqlite3");
  EXPECT_EQ(cache_meta_get(*db, "k"), std::nullopt);
  ASSERT_TRUE(cache_meta_set(*db, "k", "one"));
  ASSERT_TRUE(cache_meta_set(*db, "k", "two"));
  EXPECT_EQ(cache_meta_get(*db, "k"), "two");
  EXPECT_EQ(test::scalar(*db, "SELECT count(*) FROM meta WHERE key = 'k'"), "1");
  // Keys and values are bound, never spliced into the statement.
  ASSERT_TRUE(cache_meta_set(*db, "it's", "a'); DROP TABLE meta; --"));
  EXPECT_EQ(cache_meta_get(*db, "it's"), "a'); DROP TABLE meta; --");
  // x'00' is a BLOB, so the key exists yet reads as no value.
  exec(*db, "INSERT INTO meta (key, value) VALUES ('b', x'00')");
  EXPECT_EQ(cache_meta_get(*db, "b"), std::nullopt);
}

TEST(CacheMeta, AFileWithoutMetaReadsAsNoValueWithoutALogLine) {
  test::TempDir dir;
  auto db = test::open_cache(dir / "c.sqlite3");
  exec(*db, "DROP TABLE meta");
  // Starts after the table is dropped, so the lookup alone could add a line. Setting a value,
  // unlike reading one, reports the missing table.
  log::Capture capture;
  EXPECT_EQ(cache_meta_get(*db, meta_key::kCoreHighestSeq), std::nullopt);
  EXPECT_TRUE(capture.lines().empty());
  auto r = cache_meta_set(*db, "k", "v");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("cache error: no such table: meta")) << r.error().text();
}

TEST(Watermarks, ReadTheActiveTenantFileWithoutTheOlderKey) {
  test::CacheState cs;
  EXPECT_EQ(read_core_watermark(*cs.state), 0u);
  // highest_seq is the older key: its 17 is ignored and the core watermark stays 0 until
  // core_highest_seq is stored. The +85 also shows the parser's accepted plus sign at work.
  exec(cs.tenant_db(), "INSERT INTO meta VALUES ('highest_seq', '17'), ('tenant_highest_seq', '+85')");
  EXPECT_EQ(read_core_watermark(*cs.state), 0u);
  EXPECT_EQ(read_tenant_watermark(*cs.state), 85u);
  exec(cs.tenant_db(), "INSERT INTO meta VALUES ('core_highest_seq', '120')");
  EXPECT_EQ(read_core_watermark(*cs.state), 120u);
}

TEST(Watermarks, ABrokenStoreLockEndsTheReaderWithTheGuardsName) {
  test::CacheState cs;
  cs.state->tenant_db.break_guard();
  try {
    read_core_watermark(*cs.state);
    FAIL() << "no throw";
  } catch (const GuardBroken& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("store lock")) << e.what();
  }
}

}  // namespace
}  // namespace brovask
