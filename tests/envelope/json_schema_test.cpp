/*
 * Compiles small JSON schemas and checks values against them, comparing both the verdict of
 * is_valid and the exact text of first_error. The two answers are tested together in the tables
 * because they must agree: a value is valid exactly when there is no first error. The patterns of
 * the embedded schema document are also compared with RE2 over a large set of generated texts. The
 * remaining tests cover schemas that must be refused, very large, deep or badly encoded values,
 * and the hiding of secret members in error texts.
 */
#include "envelope/json_schema.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "envelope/schema_document.h"

namespace brovask {
namespace {

using nlohmann::json;

// For schemas that are expected to compile. It throws because a gtest ASSERT cannot be used in a
// function that returns a value; the exception fails the calling test with the compiler's message.
CompiledSchema compile(const char* text) {
  auto schema = CompiledSchema::compile(json::parse(text));
  if (!schema) throw std::runtime_error(schema.error().message);
  return std::move(*schema);
}

TEST(JsonSchema, FirstErrorTextOfEachKeyword) {
  struct Case {
    const char* schema;
    const char* value;
    const char* message;
  };
  // Messages quote the innermost value at fault, so [{"q": 1}, {"q": 0}] reports just 0.
  // Unexpected properties are listed in key order, "b" before "x", although the text has x first.
  // Lengths count characters: "äöüß" is four characters in eight bytes. The maximum
  // 9007199254740991 is tested with its direct neighbour, so a comparison that rounds would miss
  // the fault.
  const Case cases[] = {
      {R"({"type": "string"})", "5", R"(5 is not of type "string")"},
      {R"({"type": ["boolean", "null"]})", R"("x")", R"("x" is not of types "boolean", "null")"},
      {R"({"type": "integer"})", "1.5", R"(1.5 is not of type "integer")"},
      {R"({"type": "object", "required": ["id", "name"]})", R"({"id": 1})",
       R"("name" is a required property)"},
      // Required members with and without a schema of their own, one named
      // twice: the first missing in the schema's order is named, before any
      // other fault.
      {R"({"properties": {"a": {}, "b": {"type": "string"}}, "required": ["b", "z", "a", "b"]})",
       R"({"a": 1, "b": 2})", R"("z" is a required property)"},
      {R"({"properties": {"a": {}, "b": {"type": "string"}}, "required": ["b", "z", "a", "b"]})",
       R"({"z": 1, "b": "x"})", R"("a" is a required property)"},
      {R"({"properties": {"a": {}, "b": {"type": "string"}}, "required": ["b", "z", "a", "b"]})",
       R"({"z": 1, "a": 0, "b": 2})", R"(2 is not of type "string")"},
      {R"({"properties": {"a": {}}, "additionalProperties": false})", R"({"a": 1, "note": 2})",
       R"(Additional properties are not allowed ("note" was unexpected))"},
      {R"({"properties": {"a": {}}, "additionalProperties": false})", R"({"x": 1, "a": 1, "b": 2})",
       R"(Additional properties are not allowed ("b", "x" were unexpected))"},
      {R"({"pattern": "^\\d+$"})", R"("12a")", R"("12a" does not match "^\d+$")"},
      {R"({"minLength": 3})", R"("ab")", R"("ab" is shorter than 3 characters)"},
      {R"({"minLength": 1})", R"("")", R"("" is shorter than 1 character)"},
      {R"({"maxLength": 3})", R"("äöüß")", R"("äöüß" is longer than 3 characters)"},
      {R"({"maxLength": 1})", R"("ab")", R"("ab" is longer than 1 character)"},
      {R"({"minimum": 0})", "-1", "-1 is less than the minimum of 0"},
      {R"({"maximum": 100})", "100.5", "100.5 is greater than the maximum of 100"},
      {R"({"maximum": 9007199254740991})", "9007199254740992",
       "9007199254740992 is greater than the maximum of 9007199254740991"},
      {R"({"exclusiveMinimum": 0})", "0", "0 is less than or equal to the minimum of 0"},
      {R"({"minItems": 1})", "[]", "[] has less than 1 item"},
      {R"({"maxItems": 2})", "[1,2,3]", "[1,2,3] has more than 2 items"},
      {R"({"enum": ["a", "b"]})", R"("c")", R"("c" is not one of ["a","b"])"},
      {R"({"const": "EUR"})", R"("USD")", R"("EUR" was expected)"},
      {R"({"anyOf": [{"type": "string"}, {"type": "null"}]})", "5",
       "5 is not valid under any of the schemas listed in the 'anyOf' keyword"},
      {R"({"items": {"properties": {"q": {"minimum": 1}}}})", R"([{"q": 1}, {"q": 0}])",
       "0 is less than the minimum of 1"},
      {R"({"additionalProperties": {"type": "string"}})", R"({"k": 1})",
       R"(1 is not of type "string")"},
      {R"({"propertyNames": {"maxLength": 2}})", R"({"abc": 1})",
       R"("abc" is longer than 2 characters)"},
      {"false", "1", "1 is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " / " + c.value);
    CompiledSchema schema = compile(c.schema);
    json value = json::parse(c.value);
    EXPECT_FALSE(schema.is_valid(value));
    // "(valid)" stands for no error, so a value that passes by mistake shows up as a readable
    // mismatch.
    EXPECT_EQ(schema.first_error(value).value_or("(valid)"), c.message);
  }
}

TEST(JsonSchema, ValuesThatPass) {
  struct Case {
    const char* schema;
    const char* value;
  };
  // A keyword ignores values of other types, so `minimum` does not affect a string. 1.0 counts as
  // an integer, limits are inclusive, and a pattern without anchors may match anywhere. In the
  // last row `z` is required but has no schema, so null is enough: only its presence counts.
  const Case cases[] = {
      {R"({"type": "integer"})", "1.0"},
      {R"({"type": "number"})", "3"},
      {R"({"type": ["boolean", "null"]})", "null"},
      {R"({"maxLength": 3})", R"("äöü")"},
      {R"({"minLength": 2})", R"("ж😀")"},
      {R"({"const": 1})", "1.0"},
      {R"({"enum": [{"a": [1]}]})", R"({"a": [1.0]})"},
      {R"({"maximum": 9007199254740991, "minimum": -9007199254740991})", "-9007199254740991"},
      {R"({"exclusiveMinimum": 0})", "0.0001"},
      {R"({"type": "string", "minimum": 5})", R"("strings ignore number keywords")"},
      {R"({"pattern": "b"})", R"("abc")"},
      {R"({"properties": {"a": {"type": "string"}}})", R"({"b": 1})"},
      {R"({"additionalProperties": {}, "propertyNames": {"type": "string"}})", R"({"x": [1, {"y": null}]})"},
      {R"({"format": "uuid"})", R"("not checked: format is an annotation")"},
      {"true", "[]"},
      {R"({"properties": {"a": {}, "b": {"type": "string"}}, "required": ["b", "z", "a", "b"]})",
       R"({"0": 0, "a": 1, "b": "x", "z": null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " / " + c.value);
    CompiledSchema schema = compile(c.schema);
    json value = json::parse(c.value);
    EXPECT_TRUE(schema.is_valid(value));
    EXPECT_EQ(schema.first_error(value), std::nullopt);
  }
}

// Numbers in `const` and `enum` are equal only when their values are, at any
// depth and whatever form (signed, unsigned, floating) each was read in; and
// a length limit near the top of its range still counts.
TEST(JsonSchema, ExactNumbersAndHugeLengthLimits) {
  struct Case {
    const char* schema;
    const char* value;
    bool valid;
  };
  // 18446744073709551615 has the same 64 bits as -1, and 18446744073709551614 the same as -2, so
  // comparing raw bits would call them equal. 9007199254740993 has no exact double and rounds to
  // 9007199254740992, so comparing as doubles would fail as well. The length limit
  // 4611686018427387904 is 2 to the power 62; multiplied by four bytes per character it would wrap
  // to 0 in 64 bits.
  const Case cases[] = {
      {R"({"const": -1})", "18446744073709551615", false},
      {R"({"const": -1})", "-1.0", true},
      {R"({"const": 18446744073709551615})", "18446744073709551615", true},
      {R"({"const": 18446744073709551615})", "-1", false},
      {R"({"enum": [-1, -2]})", "18446744073709551614", false},
      {R"({"enum": [-1, -2]})", "-2", true},
      {R"({"const": 9007199254740993})", "9007199254740992.0", false},
      {R"({"const": 9007199254740993})", "9007199254740993", true},
      {R"({"const": 9007199254740992})", "9007199254740992.0", true},
      {R"({"const": 1})", "1.0", true},
      {R"({"const": 0})", "-0.0", true},
      {R"({"const": 1})", "true", false},
      {R"({"const": 1})", R"("1")", false},
      {R"({"const": [-1]})", "[18446744073709551615]", false},
      {R"({"const": [1, 2]})", "[1.0, 2]", true},
      {R"({"const": [1, 2]})", "[1, 2, 3]", false},
      {R"({"const": {"a": -1}})", R"({"a": 18446744073709551615})", false},
      {R"({"const": {"a": [1, {"b": 9007199254740993}]}})", R"({"a": [1.0, {"b": 9007199254740992.0}]})", false},
      {R"({"enum": [{"a": [1]}]})", R"({"a": [1.0]})", true},
      {R"({"enum": [{"a": 1}]})", R"({"a": 1, "b": 1})", false},
      {R"({"enum": [{"a": 1}]})", R"({"b": 1})", false},
      {R"({"enum": [{"a": null}]})", R"({"a": null})", true},
      {R"({"minLength": 4611686018427387904})", R"("abc")", false},
      {R"({"minLength": 18446744073709551615})", R"("😀😀😀😀")", false},
      {R"({"minLength": 3})", R"("abc")", true},
      {R"({"minLength": 2})", R"("😀😀")", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " / " + c.value);
    CompiledSchema schema = compile(c.schema);
    json value = json::parse(c.value);
    EXPECT_EQ(schema.is_valid(value), c.valid);
    // An error must be present exactly when the value is invalid.
    EXPECT_EQ(schema.first_error(value).has_value(), !c.valid);
  }
}

TEST(JsonSchema, PatternDigitsAreAscii) {
  // The C++ raw string keeps both backslashes and JSON parsing removes one, so the expression is
  // ^\d+$.
  CompiledSchema schema = compile(R"({"pattern": "^\\d+$"})");
  EXPECT_TRUE(schema.is_valid("0123456789"));
  EXPECT_FALSE(schema.is_valid("١٢٣"));  // Arabic-Indic digits
}

// Every pattern of the registry document, however the validator checks it,
// accepts exactly what an RE2 search for it accepts: ids, amounts, currency
// codes, addresses and the rest, each with every one-character change.
TEST(JsonSchema, RegistryPatternsAcceptWhatTheirExpressionsMatch) {
  std::set<std::string> patterns;
  // The lambda receives itself as `self` because it has no name to call itself by. A "pattern" key
  // counts only when it holds a string; if it holds an object, as for a property of that name, the
  // walk goes on into it. The set drops repeated patterns.
  const auto gather = [&](const json& v, const auto& self) -> void {
    if (v.is_object()) {
      for (const auto& [key, member] : v.items()) {
        if (key == "pattern" && member.is_string()) patterns.insert(member.template get<std::string>());
        else self(member, self);
      }
    } else if (v.is_array()) {
      for (const auto& element : v) self(element, self);
    }
  };
  gather(json::parse(embedded_schema_document()), gather);
  // Without this, a walk that found nothing would let the loop over the patterns pass untested.
  ASSERT_GE(patterns.size(), 4u);

  // The seeds mix texts of the expected shapes with near misses, such as ten and eleven digits,
  // amounts with one to three decimals, and addresses with misplaced dots and hyphens.
  const std::vector<std::string> seeds = {
      "7d444840-9dc0-11d1-b245-5ffdce74fad2", "00000000-0000-0000-0000-000000000000",
      "ffffffff-ffff-ffff-ffff-ffffffffffff", "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF",
      "00000000-0000-4000-8000-00000000000e", "0", "1234567890", "12345678901", "1.5", "99.05", "1.555", ".5",
      "1.", "EUR", "eur", "EURO", "a@b.co", "first.last+tag@sub-domain.example.com", "o'neil_x@a1.b2.org",
      "a..b@x.com", "a@-x.com", "a@x-.com", "a@x.c", "a@x.c0m", "a@b@c.de", "a.@x.com", ".a@x.com", "a@x..com",
      "a@.x.com", "a@x.com.", "a@xcom", "2026-03-01T10:00:00Z", "2024-02-29T23:59:59.5Z", "2026-03-01", "abc-1.2_x",
      "A1B2", "slug.name", "", "0123"};
  // Includes letters on both sides of the hexadecimal limit, f and g, the separators, and a
  // newline, which tells whether $ wrongly matches before a final line break.
  const std::string changes = "09afgAFGZz-.@_'+ \n";
  std::set<std::string> texts(seeds.begin(), seeds.end());
  for (const std::string& seed : seeds) {
    // The index runs one past the last character so that insertion at the end and the whole seed
    // are covered. Deleting and replacing need a character there, hence the guards. From "EUR",
    // index 0 gives "", "UR", "0EUR" and "0UR" among others.
    for (std::size_t i = 0; i <= seed.size(); ++i) {
      texts.insert(seed.substr(0, i));
      if (i < seed.size()) texts.insert(seed.substr(0, i) + seed.substr(i + 1));
      for (char c : changes) {
        texts.insert(seed.substr(0, i) + c + seed.substr(i));
        if (i < seed.size()) texts.insert(seed.substr(0, i) + c + seed.substr(i + 1));
      }
      // Replaces one byte with a two-byte character, so a check that works byte by byte also meets
      // non-ASCII text.
      if (i < seed.size()) texts.insert(seed.substr(0, i) + "\xc3\xa9" + seed.substr(i + 1));
    }
  }
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    const RE2 expression(pattern);
    ASSERT_TRUE(expression.ok());
    // Building the schema as JSON and dumping it escapes the pattern's backslashes and quotes. The
    // temporary string lives until the end of the statement, after compile has parsed it.
    const CompiledSchema schema = compile(json{{"type", "string"}, {"pattern", pattern}}.dump().c_str());
    std::size_t accepted = 0;
    for (const std::string& text : texts) {
      // PartialMatch searches anywhere in the text, as the schema keyword does; anchoring comes
      // only from the pattern itself.
      const bool matched = RE2::PartialMatch(text, expression);
      accepted += matched;
      EXPECT_EQ(schema.is_valid(json(text)), matched) << "\"" << text << "\"";
    }
    // If no text matched, a validator that refuses everything would agree with RE2 on every one.
    EXPECT_GT(accepted, 0u) << "no text of the table exercises the pattern";
  }
}

TEST(JsonSchema, SchemasThatDoNotCompile) {
  struct Case {
    const char* schema;
    const char* message;
  };
  // An unknown keyword is an error instead of being ignored, so a schema cannot appear to enforce
  // a rule that is never checked. `format` is different: ValuesThatPass shows it accepted as an
  // annotation. For a bad pattern the message ends with the expression library's own reason.
  const Case cases[] = {
      {R"({"oneOf": []})", R"(unsupported keyword "oneOf")"},
      {R"({"type": "text"})", R"(unknown type "text")"},
      {R"({"pattern": "("})", "invalid pattern \"(\": missing ): ("},
      {R"({"minLength": -1})", "`minLength` must be a non-negative integer"},
      {R"({"$schema": "http://json-schema.org/draft-07/schema#"})",
       R"(unsupported $schema "http://json-schema.org/draft-07/schema#")"},
      {R"({"required": "name"})", "`required` must be an array of names"},
      {"3", "a schema must be an object or a boolean"},
  };
  for (const auto& c : cases) {
    auto schema = CompiledSchema::compile(json::parse(c.schema));
    // Reading error() makes sense only after a failure, so a schema that compiles ends the test
    // here.
    ASSERT_FALSE(schema) << c.schema;
    EXPECT_EQ(schema.error().message, c.message);
  }
}

TEST(JsonSchema, HostileValues) {
  CompiledSchema schema = compile(
      R"({"type": "object", "properties": {"id": {"type": "string", "pattern": "^[0-9a-f]{8}$"},
          "any": {"type": "string"}}})");
  // A megabyte in a patterned member: refused without a quadratic walk.
  json big = {{"id", std::string(1 << 20, 'a')}};
  // Every character fits the class [0-9a-f], so only the length is wrong.
  EXPECT_FALSE(schema.is_valid(big));
  // Invalid UTF-8 built in memory: refused or passed, never a crash; the
  // error text replaces the bad bytes.
  json bad = {{"id", std::string("\xff\xfe")}};
  // Putting the value into the message must not throw, though dumping such bytes with the
  // library's default settings would.
  auto error = schema.first_error(bad);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("does not match"), std::string::npos);
  // A deeply nested value in an error text is elided, not walked to the end.
  json deep = json::array();
  json* inner = &deep;
  // emplace_back returns the new element, so each round moves the pointer one level deeper and the
  // 10,000 levels are built without recursion.
  for (int i = 0; i < 10000; ++i) inner = &inner->emplace_back(json::array());
  // An array where a string is required gives a type error that quotes the value, which is how the
  // deep nesting reaches the message.
  auto deep_error = schema.first_error(json{{"any", deep}});
  ASSERT_TRUE(deep_error);
  EXPECT_NE(deep_error->find("[...]"), std::string::npos);
}

TEST(JsonSchema, SecretMembersNeverAppearInErrorTexts) {
  // The options name the members to hide. The anyOf fails when neither email nor username is
  // present, and its message quotes the whole object, password included.
  auto schema = CompiledSchema::compile(
      json::parse(R"({"type": "object", "properties": {"password": {"type": "string"}},
                      "anyOf": [{"required": ["email"]}, {"required": ["username"]}]})"),
      CompileOptions{{"password", "pin"}});
  ASSERT_TRUE(schema);
  struct Case {
    json value;
    const char* message;
  } cases[] = {
      {{{"password", "hunter2"}},
       R"({"password":"[redacted]"} is not valid under any of the schemas listed in the 'anyOf' keyword)"},
      {json::array({{{"pin", "1234"}, {"n", {{"password", "x"}}}}}),
       R"([{"n":{"password":"[redacted]"},"pin":"[redacted]"}] is not of type "object")"},
  };
  for (const auto& c : cases) EXPECT_EQ(schema->first_error(c.value).value_or("(valid)"), c.message);

  // A secret member checked by additionalProperties, not by its name.
  auto extra = CompiledSchema::compile(json::parse(R"({"additionalProperties": {"type": "number"}})"),
                                       CompileOptions{{"password"}});
  ASSERT_TRUE(extra);
  // The failing value is the bare string, with no key beside it in the message, so the check has
  // to remember which member it came from. The type fault is still reported.
  EXPECT_EQ(extra->first_error(json{{"password", "hunter2"}}).value_or("(valid)"),
            R"("[redacted]" is not of type "number")");
}

}  // namespace
}  // namespace brovask
