/*
 * Checks the JSON reader at two levels: parse_json builds a generic tree, while read_json decodes
 * straight into C++ types. Record types join in by specialising JsonRecord with a name, used in
 * error messages, and a tuple of fields, whose order also defines the positional array form. Most
 * cases compare the whole error message, so wording, line and column are all part of the contract.
 * The remaining tests cover nesting limits, raw values and the clearing of deep trees.
 */
#include "base/json_read.h"

#include <gtest/gtest.h>

#include <map>

namespace brovask {

struct Stream {
  std::string name;
  std::vector<std::string> subjects;
  friend bool operator==(const Stream&, const Stream&) = default;
};
// The specialisation must be visible before the first read_json of the type. Field order matters:
// a two-element array is read as name, then subjects.
template <>
struct JsonRecord<Stream> {
  static constexpr std::string_view name = "Stream";
  static constexpr auto fields = std::tuple{
      json_field("name", &Stream::name),
      json_field("subjects", &Stream::subjects),
  };
};

// Only tenant_subject may be left off the end of the array form, because its field is marked
// or_default. Being optional also lets it take null.
struct Topic {
  std::uint32_t version = 0;
  std::string subject;
  std::optional<std::string> tenant_subject;
  friend bool operator==(const Topic&, const Topic&) = default;
};
template <>
struct JsonRecord<Topic> {
  static constexpr std::string_view name = "Topic";
  static constexpr auto fields = std::tuple{
      json_field("version", &Topic::version),
      json_field("subject", &Topic::subject),
      json_field("tenantSubject", &Topic::tenant_subject).or_default(),
  };
};

// Combines a list of records and a map of records, so nested decoding and error positions can be
// tested together.
struct Layout {
  std::uint32_t version = 0;
  std::vector<Stream> streams;
  std::unordered_map<std::string, Topic> topics;
};
template <>
struct JsonRecord<Layout> {
  static constexpr std::string_view name = "Layout";
  static constexpr auto fields = std::tuple{
      json_field("version", &Layout::version),
      json_field("streams", &Layout::streams),
      json_field("topics", &Layout::topics),
  };
};

// Defaults come from the member initialisers; optional members take null.
struct PriceRow {
  std::string row_id;
  std::optional<std::string> firm_code;
  double purchase_price = 0;
  bool active = true;
};
// Shows both kinds of leniency side by side. firmCode is optional but has no or_default, whereas
// the last two fields have defaults but are not optional; the tests below show how the two differ
// for null and for short arrays.
template <>
struct JsonRecord<PriceRow> {
  static constexpr std::string_view name = "PriceRow";
  static constexpr auto fields = std::tuple{
      json_field("rowId", &PriceRow::row_id),
      json_field("firmCode", &PriceRow::firm_code),
      json_field("purchasePrice", &PriceRow::purchase_price).or_default(),
      json_field("active", &PriceRow::active).or_default(),
  };
};

namespace {

TEST(ParseJson, KeepsIntegerKindsAndTheLaterOfTwoEqualNames) {
  // Integers keep their kind while they fit 64 bits. "u" is the largest unsigned value, so "big",
  // one higher, falls back to floating point.
  auto v = parse_json(R"( {"u": 18446744073709551615, "i": -9223372036854775808, "f": 1.0, "e": 1e2,
                          "big": 18446744073709551616, "neg0": -0, "z": 0, "d": 1, "d": 2} )");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_TRUE(v->at("u").is_number_unsigned());
  EXPECT_EQ(v->at("u").get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(v->at("i").is_number_integer() && !v->at("i").is_number_unsigned());
  EXPECT_EQ(v->at("i").get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v->at("f").is_number_float());
  EXPECT_TRUE(v->at("e").is_number_float());
  EXPECT_TRUE(v->at("big").is_number_float());
  // An integer has no negative zero, so -0 becomes a real to keep its sign.
  EXPECT_TRUE(v->at("neg0").is_number_float());
  EXPECT_TRUE(std::signbit(v->at("neg0").get<double>()));
  EXPECT_TRUE(v->at("z").is_number_unsigned());
  EXPECT_EQ(v->at("d"), 2);
}

TEST(ParseJson, DecodesStringEscapesAndUnicode) {
  auto v = parse_json(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u0416", "\ud83d\ude00", "ж€😀", ""])");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->at(0), "a\"\\/\b\f\n\r\t");
  // U+00E9 and U+0416 each take two bytes in UTF-8.
  EXPECT_EQ(v->at(1), "\xC3\xA9\xD0\x96");
  // The surrogate pair joins into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four
  // bytes in UTF-8.
  EXPECT_EQ(v->at(2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(v->at(3), "ж€😀");
  EXPECT_EQ(v->at(4), "");
  // The value can be written back out: every string is valid UTF-8.
  EXPECT_NO_THROW((void)v->dump());
}

// Strings are scanned several bytes at a time: a quote, an escape, a
// control character or a non-ASCII byte is found wherever it falls in a
// run, and a string may end anywhere near the end of the text.
TEST(ParseJson, FindsEveryByteThatEndsAPlainRunWhereverItFalls) {
  // The first five entries are valid inside a string. The last three make the text invalid: a bare
  // control character, a quote that ends the string too early, and the first half of a two-byte
  // character.
  const std::vector<std::string> specials = {"\\\"", "\\n", "\\u00e9", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x01",
                                             "\"", "\xC3"};
  // Up to 17 plain bytes on either side move the special one across block boundaries and up to the
  // end of the text.
  for (std::size_t before = 0; before < 18; ++before)
    for (std::size_t after = 0; after < 18; ++after)
      for (const std::string& special : specials) {
        const std::string text = "\"" + std::string(before, 'a') + special + std::string(after, 'b') + "\"";
        SCOPED_TRACE(text);
        auto ours = parse_json(text);
        nlohmann::json theirs;
        bool theirs_ok = true;
        try {
          theirs = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception&) {
          theirs_ok = false;
        }
        // The library's parser serves as the reference for acceptance and value only; its error
        // wording is different.
        ASSERT_EQ(static_cast<bool>(ours), theirs_ok) << (ours ? "" : ours.error().message);
        if (ours) EXPECT_EQ(*ours, theirs);
      }
  // An unterminated run must stop at the end of the text whatever its length, and the same run
  // with a closing quote must parse.
  for (std::size_t n = 0; n < 20; ++n) {
    const std::string open = "\"" + std::string(n, 'x');
    EXPECT_FALSE(parse_json(open)) << open;
    EXPECT_EQ(parse_json(open + "\""), nlohmann::json(std::string(n, 'x')));
  }
}

TEST(ClearJsonTree, EmptiesEveryContainerAndFreesTreesDeeperThanTheReaderReads) {
  auto value = parse_json(R"({"a": [1, {"b": "text", "c": [[], {}]}], "d": {"e": null}})");
  ASSERT_TRUE(value);
  clear_json_tree(*value);
  // The root is emptied but keeps its kind: an object stays an object, an array stays an array,
  // and a scalar is left alone.
  EXPECT_EQ(*value, nlohmann::json::object());
  nlohmann::json array = {1, {2, 3}};
  clear_json_tree(array);
  EXPECT_EQ(array, nlohmann::json::array());
  nlohmann::json scalar = "kept";
  clear_json_tree(scalar);
  EXPECT_EQ(scalar, "kept");

  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* at = &deep;
  // Each step appends one array inside the last and moves down into it. The pointer stays valid
  // because no parent gets a second element that could relocate the first. The tree is far deeper
  // than the 127 levels parse_json allows, so it has to be built by hand.
  for (int i = 0; i < 100000; ++i) at = &at->emplace_back(nlohmann::json::array());
  clear_json_tree(deep);
  EXPECT_EQ(deep, nlohmann::json::array());
}

TEST(ParseJson, RefusesWhatIsNotExactlyOneJsonValue) {
  struct Case {
    std::string text;
    const char* error;
  };
  // Columns count bytes from 1 and start again after a newline, so the broken "tru" on the second
  // line is reported at column 6, where the newline stands. At the end of the text the column is
  // that of the last byte read, or 0 for an empty text. A lone surrogate is reported one place
  // after its four digits, where the second escape would have to begin.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"[\n  tru\n]", "expected value at line 2 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 8"},
      {"\"\xC3\x28\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message, c.error) << c.text;
  }
  // Too small is treated differently from too large: 1e400 above is refused, while 1e-400 is
  // rounded to zero.
  auto tiny = parse_json("1e-400");
  ASSERT_TRUE(tiny) << "underflow reads as zero";
  EXPECT_EQ(tiny->get<double>(), 0.0);
}

TEST(ParseJson, NestsAtMost127Levels) {
  // Builds the given number of open brackets, a 1 and as many closing brackets; for objects each
  // level also gets the key "k".
  auto nested = [](int levels, char open, char close) {
    std::string s;
    for (int k = 0; k < levels; ++k) s += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    s += "1";
    for (int k = 0; k < levels; ++k) s += close;
    return s;
  };
  EXPECT_TRUE(parse_json(nested(127, '[', ']')));
  EXPECT_TRUE(parse_json(nested(127, '{', '}')));
  auto deep = parse_json(nested(128, '[', ']'));
  ASSERT_FALSE(deep);
  // The column equals the level here, since each bracket is one byte: the 128th is the one
  // refused.
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 128");
  EXPECT_FALSE(parse_json(nested(128, '{', '}')));
  // Skipped values count too.
  EXPECT_FALSE(read_json<Stream>("{\"x\": " + nested(128, '[', ']') + ", \"name\": \"a\", \"subjects\": []}"));
  // The record's own brace uses one level, which leaves 126 for the skipped value.
  EXPECT_TRUE(read_json<Stream>("{\"x\": " + nested(126, '[', ']') + ", \"name\": \"a\", \"subjects\": []}"));
}

TEST(ReadJson, RecordInObjectFormSkipsUnknownKeysWhateverTheyHold) {
  // The skipped object even repeats a key of its own, which is no fault because only the record's
  // known fields are checked for duplicates. Known fields may come in any order.
  auto s = read_json<Stream>(R"({"extra": {"deep": [1, {"x": null}], "dup": 1, "dup": 2},
                                 "subjects": ["a.>", "b"], "name": "CORE", "more": "\u00e9"})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(*s, (Stream{"CORE", {"a.>", "b"}}));
}

TEST(ReadJson, RecordAcceptsThePositionalArrayForm) {
  struct Case {
    const char* text;
    std::optional<Topic> topic;
    const char* error;
  };
  // An array may stop early only if every field left out has a default, so two elements are enough
  // for Topic and one is not. Surplus elements are counted to the end before the refusal, which is
  // why five are reported as length 5 at the closing bracket. A wrong type is reported where its
  // value begins.
  const Case cases[] = {
      {R"([1, "s"])", Topic{1, "s", std::nullopt}, nullptr},
      {R"([1, "s", null])", Topic{1, "s", std::nullopt}, nullptr},
      {R"([1, "s", "t.{tenant}"])", Topic{1, "s", "t.{tenant}"}, nullptr},
      {R"([1])", std::nullopt, "invalid length 1, expected struct Topic with 3 elements at line 1 column 3"},
      {R"([])", std::nullopt, "invalid length 0, expected struct Topic with 3 elements at line 1 column 2"},
      {R"([1, "s", null, 4, 5])", std::nullopt,
       "invalid length 5, expected struct Topic with 3 elements at line 1 column 20"},
      {R"(["1", "s"])", std::nullopt, "invalid type: string \"1\", expected u32 at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto t = read_json<Topic>(c.text);
    if (c.topic) {
      ASSERT_TRUE(t) << c.text << ": " << t.error().message;
      EXPECT_EQ(*t, *c.topic) << c.text;
    } else {
      ASSERT_FALSE(t) << c.text;
      EXPECT_EQ(t.error().message, c.error) << c.text;
    }
  }
}

TEST(ReadJson, RecordFaults) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The position depends on the fault: a duplicate is reported at the start of the second key, a
  // missing field at the closing brace, and a wrong type at the start of the value. 4294967296 is
  // one more than a u32 can hold. Even 1.0 is refused for an integer field. Key names match by
  // exact case, so "Version" counts as unknown and "version" as missing.
  const Case cases[] = {
      {R"({"version": 1, "subject": "a", "subject": "b"})", "duplicate field `subject` at line 1 column 32"},
      {R"({"version": 1})", "missing field `subject` at line 1 column 14"},
      {R"({"version": 1, "subject": null})", "invalid type: null, expected a string at line 1 column 27"},
      {R"({"version": 1.5, "subject": "a"})", "invalid type: floating point `1.5`, expected u32 at line 1 column 13"},
      {R"({"version": 1.0, "subject": "a"})", "invalid type: floating point `1.0`, expected u32 at line 1 column 13"},
      {R"({"version": -1, "subject": "a"})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"version": 4294967296, "subject": "a"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 13"},
      {R"({"version": "1", "subject": "a"})", "invalid type: string \"1\", expected u32 at line 1 column 13"},
      {R"("x")", "invalid type: string \"x\", expected struct Topic at line 1 column 1"},
      {R"(7)", "invalid type: integer `7`, expected struct Topic at line 1 column 1"},
      {R"({"version": 1, "subject": "a", "tenantSubject": 5})",
       "invalid type: integer `5`, expected a string at line 1 column 49"},
      {R"({"Version": 1, "subject": "a"})", "missing field `version` at line 1 column 30"},
      {R"({"version": 1, "subject": tru})", "expected value at line 1 column 30"},
      {R"({"version": nul, "subject": "a"})", "expected value at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto t = read_json<Topic>(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().message, c.error) << c.text;
  }
  // Null or absent: the optional member is empty either way.
  EXPECT_EQ(read_json<Topic>(R"({"version": 2, "subject": "a", "tenantSubject": null})").value(), (Topic{2, "a", {}}));
}

TEST(ReadJson, DefaultedFieldsTakeTheMemberInitialWhenMissingButRefuseNull) {
  // firmCode may be absent in the object form because it is optional; the other two fall back to
  // their member initialisers.
  auto r = read_json<PriceRow>(R"({"rowId": "r1"})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->purchase_price, 0);
  EXPECT_TRUE(r->active);
  EXPECT_FALSE(r->firm_code);
  // The array stops before "active", which then takes its initial value, true.
  auto positional = read_json<PriceRow>(R"(["r1", "F", 3])");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->firm_code, "F");
  EXPECT_EQ(positional->purchase_price, 3.0) << "an integer is taken as a real";
  EXPECT_TRUE(positional->active);
  // A default stands in for a missing field, not for a null one; only optional members accept
  // null.
  EXPECT_EQ(read_json<PriceRow>(R"({"rowId": "r1", "active": null})").error().message,
            "invalid type: null, expected a boolean at line 1 column 27");
  EXPECT_EQ(read_json<PriceRow>(R"(["r1"])").error().message,
            "invalid length 1, expected struct PriceRow with 4 elements at line 1 column 6")
      << "an optional field without a default must be present in the array form";
}

TEST(ReadJson, NestedRecordsMapsAndTheLaterOfTwoEqualNames) {
  // Both record forms may be mixed inside one list or map. Map keys differ by case, so "a.b" and
  // "A.B" are two entries.
  auto l = read_json<Layout>(R"({
    "version": 1,
    "streams": [{"name": "CORE", "subjects": ["x.>"]}, ["TENANT", []]],
    "topics": {"a.b": [1, "s1"], "a.b": {"version": 2, "subject": "s2"}, "A.B": [3, "s3", "t"]}
  })");
  ASSERT_TRUE(l) << l.error().message;
  ASSERT_EQ(l->streams.size(), 2u);
  EXPECT_EQ(l->streams[1], (Stream{"TENANT", {}}));
  ASSERT_EQ(l->topics.size(), 2u);
  // The later "a.b" replaces the earlier entry as a whole; nothing of version 1 or "s1" remains.
  EXPECT_EQ(l->topics.at("a.b"), (Topic{2, "s2", {}}));
  EXPECT_EQ(l->topics.at("A.B").tenant_subject, "t");
  EXPECT_TRUE(read_json<Layout>(R"([1, [], {}])"));
  auto bad = read_json<Layout>(R"({"version": 1, "streams": [], "topics": {"a": {"version": 1}}})");
  ASSERT_FALSE(bad);
  // Column 60 is the closing brace of the inner Topic, not of the layout around it.
  EXPECT_EQ(bad.error().message, "missing field `subject` at line 1 column 60");
  EXPECT_EQ(read_json<Layout>("[1, [], {}, 4]").error().message,
            "invalid length 4, expected struct Layout with 3 elements at line 1 column 14");
}

TEST(ReadJson, ScalarsAndContainers) {
  EXPECT_EQ(read_json<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  // The magnitude 2^63 fits an i64 only with a minus sign, as the line above shows.
  EXPECT_EQ(read_json<std::int64_t>("9223372036854775808").error().message,
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 1");
  // An exponent makes the number a real even when its value is whole, and the message prints the
  // value read, 100.0, not the source text.
  EXPECT_EQ(read_json<std::int64_t>("1e2").error().message,
            "invalid type: floating point `100.0`, expected i64 at line 1 column 1");
  EXPECT_EQ(read_json<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  // The conversion works one way only: a real accepts an integer, but an integer never accepts a
  // real.
  EXPECT_EQ(read_json<double>("7").value(), 7.0);
  EXPECT_EQ(read_json<bool>("false").value(), false);
  EXPECT_EQ(read_json<bool>("0").error().message, "invalid type: integer `0`, expected a boolean at line 1 column 1");
  EXPECT_EQ(read_json<std::optional<int>>("null").value(), std::nullopt);
  EXPECT_EQ(read_json<std::vector<int>>("[1, 2]").value(), (std::vector<int>{1, 2}));
  EXPECT_EQ(read_json<std::vector<int>>("{}").error().message, "invalid type: map, expected a sequence at line 1 column 1");
  using Counts = std::map<std::string, int>;
  // A map takes the later of two equal keys, unlike a record, which reports a duplicate field.
  EXPECT_EQ(read_json<Counts>(R"({"b": 1, "a": 2, "b": 3})").value(), (Counts{{"a", 2}, {"b", 3}}));
  using Line = std::pair<std::string, std::int64_t>;
  EXPECT_EQ(read_json<std::vector<Line>>(R"([["p", 2]])").value(), (std::vector<Line>{{"p", 2}}));
  // A pair is an array of exactly two elements. Both a short and a long one are reported at the
  // closing bracket, with the length found.
  EXPECT_EQ(read_json<Line>(R"(["p"])").error().message, "invalid length 1, expected a tuple of size 2 at line 1 column 5");
  EXPECT_EQ(read_json<Line>(R"(["p", 1, 2])").error().message,
            "invalid length 3, expected a tuple of size 2 at line 1 column 11");
}

TEST(ReadJson, RawValuesKeepTheirExactTextForLaterDecoding) {
  auto args = read_json<std::map<std::string, JsonRawValue>>(R"({"qty": 5 , "input": {"a" : [1,2]}})");
  ASSERT_TRUE(args) << args.error().message;
  // The raw text leaves out the blank before the comma, while blanks inside a value, as in
  // "input", are kept.
  EXPECT_EQ(args->at("qty").text, "5");
  EXPECT_EQ(args->at("input").text, R"({"a" : [1,2]})");
  using Args = std::map<std::string, JsonRawValue>;
  // Raw does not mean unchecked: the value is still scanned as JSON, so a broken one fails here
  // and not at the later decoding.
  EXPECT_FALSE(read_json<Args>(R"({"qty": [1,}")"));
}

TEST(ReadJson, AnyValueFieldKeepsWhatItHolds) {
  auto v = read_json<std::pair<std::string, nlohmann::json>>(R"(["t", {"z": 1, "a": [true, null, -2, 0.5]}])");
  ASSERT_TRUE(v) << v.error().message;
  // The tree type stores object members sorted by name, so "a" is written before "z" although it
  // was read second.
  EXPECT_EQ(v->second.dump(), R"({"a":[true,null,-2,0.5],"z":1})");
}

}  // namespace
}  // namespace brovask
