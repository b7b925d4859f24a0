// The two file forms the stand-in reads: fact files and CSV tables.
#include <gtest/gtest.h>

#include "csv_table.h"
#include "fact_file.h"

namespace brovask::standin {
namespace {

TEST(FactFile, ReadsFactsAndSkipsBlankAndCommentLines) {
  auto facts = parse_fact_lines(
      "# sample\n"
      "{\"topic\":\"warehouse.category.created\",\"version\":1,\"data\":{\"name\":\"A\"}}\r\n"
      "\n"
      "{\"topic\":\"orders.order.created\",\"version\":7,\"tenant\":\"tenant-alpha\",\"data\":{}}\n");
  ASSERT_TRUE(facts) << facts.error().message;
  ASSERT_EQ(facts->size(), 2u);
  EXPECT_EQ((*facts)[0].line, 2u);
  EXPECT_EQ((*facts)[0].topic, "warehouse.category.created");
  EXPECT_FALSE((*facts)[0].tenant);
  EXPECT_EQ((*facts)[1].line, 4u);
  EXPECT_EQ((*facts)[1].version, 7u);
  EXPECT_EQ((*facts)[1].tenant, "tenant-alpha");
}

TEST(FactFile, RefusesMalformedLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* error_start;
  } cases[] = {
      {"{\"topic\":\"a.b\",\"version\":1}", "line 1: \"data\" is missing"},
      {"{\"version\":1,\"data\":{}}", "line 1: \"topic\" is missing"},
      {"{\"topic\":\"a.b\",\"data\":{}}", "line 1: \"version\" is missing"},
      {"{\"topic\":\"a.b\",\"version\":0,\"data\":{}}", "line 1: unexpected or malformed member \"version\""},
      {"{\"topic\":\"a.b\",\"version\":1,\"data\":[]}", "line 1: unexpected or malformed member \"data\""},
      {"{\"topic\":\"a.b\",\"version\":1,\"data\":{},\"extra\":1}", "line 1: unexpected or malformed member \"extra\""},
      {"\n[1]", "line 2: a fact line is one JSON object"},
      {"{\"topic\":", "line 1: "},
  };
  for (const Case& c : cases) {
    auto facts = parse_fact_lines(c.text);
    ASSERT_FALSE(facts) << c.text;
    EXPECT_TRUE(facts.error().message.starts_with(c.error_start)) << c.text << " -> " << facts.error().message;
  }
}

// The cases in turn: \r\n and \n may be mixed; a byte order mark is dropped, and a semicolon
// separator lets "1 290,50" keep its comma; a doubled quote yields one quote and a quoted line
// break stays in the field; an empty line gives no row, while "1," gives an empty second field; a
// last row needs no line end.
TEST(CsvTable, ReadsQuotedFieldsSeparatorsAndLineEnds) {
  struct Case {
    std::string text;
    std::vector<CsvRow> rows;
  } cases[] = {
      {"a,b\r\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"\xEF\xBB\xBFmodel;price\nВерона;1 290,50\n", {{"model", "price"}, {"Верона", "1 290,50"}}},
      {"a,b\n\"x, \"\"y\"\"\",\"two\nlines\"\n", {{"a", "b"}, {"x, \"y\"", "two\nlines"}}},
      {"a,b\n\n1,\n", {{"a", "b"}, {"1", ""}}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
  };
  for (const Case& c : cases) {
    auto rows = read_csv(c.text);
    ASSERT_TRUE(rows) << c.text << " -> " << rows.error().message;
    EXPECT_EQ(*rows, c.rows) << c.text;
  }
}

TEST(CsvTable, RefusesUnreadableText) {
  auto open_quote = read_csv("a,b\n1,\"2\n3\n");
  ASSERT_FALSE(open_quote);
  EXPECT_EQ(open_quote.error().message, "line 2: a quoted field is not closed");
  auto binary = read_csv("PK\x03\x04\xff\xfe");
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().message, "the file is not UTF-8 text");
}

}  // namespace
}  // namespace brovask::standin
