// schema_gen: turns the compact schema lines of message_schemas.txt into the
// registry document ({topic: {latest, versions: {"n": schema}}}, JSON Schema
// draft 2020-12, pretty-printed) and a C++ source that embeds it.
//
//   schema_gen <message_schemas.txt> <out.json> <out.cpp>
//
// Conventions of the document: every object has additionalProperties false
// except the free-form maps; a nullable member is anyOf its schema and
// {"type": "null"}, but a nullable boolean is the type list
// ["boolean", "null"]; every format stands beside a pattern that checks the
// same shape.
//
// Integer lower bounds: the compact notation writes "1" for both `minimum` 1
// and `exclusiveMinimum` 0. The identifier-like range 1–9007199254740991 is
// written as exclusiveMinimum 0 with maximum 9007199254740991; every other
// lower bound (int(1–9999), int(0–4), ...) as `minimum`.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "schema_patterns.h"

namespace {

using nlohmann::json;

constexpr const char* kDraft = "https://json-schema.org/draft/2020-12/schema";
constexpr long long kMaxSafe = 9007199254740991LL;

// A valid calendar date (29 February only in leap years: divisible by 4 and
// not by 100, or by 400), hours 00-23, minutes and seconds 00-59, an optional
// fraction, "Z".
const char* const kDateTimePattern =
    "^(\\d{4}-((0[13578]|1[02])-(0[1-9]|[12]\\d|3[01])|(0[469]|11)-(0[1-9]|[12]\\d|30)"
    "|02-(0[1-9]|1\\d|2[0-8]))"
    "|(\\d{2}(0[48]|[2468][048]|[13579][26])|([02468][048]|[13579][26])00)-02-29)"
    "T([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d(\\.\\d+)?Z$";

const std::map<std::string, std::string, std::less<>> kTextKinds = {
    {"digits", "^\\d+$"},
    {"code", "^[A-Za-z0-9._-]+$"},
    {"code+", "^[A-Za-z0-9._+-]+$"},
    {"slug", "^[a-z0-9][a-z0-9._-]*$"},
    {"upper", "^[A-Z0-9]+$"},
};

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Recursive descent over one line's member list.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  json members_object(bool top) {
    json properties = json::object();
    json required = json::array();
    while (true) {
      skip();
      std::string name = ident();
      bool is_required = eat("!");
      expect(":");
      json schema = type();
      if (properties.contains(name)) fail("member " + name + " given twice");
      properties[name] = std::move(schema);
      if (is_required) required.push_back(name);
      skip();
      if (!eat(";")) break;
    }
    json object = {{"type", "object"}, {"properties", std::move(properties)},
                   {"additionalProperties", false}};
    if (!required.empty()) object["required"] = std::move(required);
    if (top) object["$schema"] = kDraft;
    return object;
  }

  void finish() {
    skip();
    if (pos_ != s_.size()) fail("unexpected text");
  }

 private:
  // type := single ('|' single)*
  json type() {
    json first = nullable();
    skip();
    if (!peek("|")) return first;
    json any = json::array({std::move(first)});
    while (eat("|")) any.push_back(nullable());
    return json{{"anyOf", std::move(any)}};
  }

  // nullable := base ['or null']
  json nullable() {
    json base = base_type();
    skip();
    if (eat("or null")) {
      if (base.size() == 1 && base.contains("type") && base["type"] == "boolean")
        return json{{"type", json::array({"boolean", "null"})}};
      return json{{"anyOf", json::array({std::move(base), json{{"type", "null"}}})}};
    }
    return base;
  }

  json base_type() {
    skip();
    if (eat("{")) {
      json object = members_object(false);
      expect("}");
      return object;
    }
    if (eat("list of")) {
      json array = {{"type", "array"}, {"items", nullable_element()}};
      skip();
      if (peek("(") && items_bounds_follow()) {
        expect("(");
        auto [lo, hi] = bounds();
        expect("items");
        expect(")");
        if (lo) array["minItems"] = *lo;
        if (hi) array["maxItems"] = *hi;
      }
      return array;
    }
    if (eat("map of any"))
      return json{{"type", "object"}, {"additionalProperties", json::object()},
                  {"propertyNames", {{"type", "string"}}}};
    if (eat("map of")) {
      skip();
      json values = base_type();
      return json{{"type", "object"}, {"additionalProperties", std::move(values)},
                  {"propertyNames", {{"type", "string"}}}};
    }
    if (eat("one of")) {
      json values = json::array();
      do {
        values.push_back(quoted());
        skip();
      } while (eat(","));
      return json{{"type", "string"}, {"enum", std::move(values)}};
    }
    if (eat("const")) return json{{"type", "string"}, {"const", quoted()}};
    if (eat("uuid")) return json{{"type", "string"}, {"format", "uuid"}, {"pattern", std::string(brovask::schema_patterns::kUuid)}};
    if (eat("email"))
      return json{{"type", "string"}, {"format", "email"}, {"pattern", std::string(brovask::schema_patterns::kEmail)}};
    if (eat("datetime"))
      return json{{"type", "string"}, {"format", "date-time"}, {"pattern", kDateTimePattern}};
    if (eat("money")) return json{{"type", "string"}, {"pattern", std::string(brovask::schema_patterns::kMoney)}};
    if (eat("decimal3")) return json{{"type", "string"}, {"pattern", "^\\d{1,6}(\\.\\d{1,3})?$"}};
    if (eat("currency")) return json{{"type", "string"}, {"pattern", std::string(brovask::schema_patterns::kCurrency)}};
    if (eat("date")) return json{{"type", "string"}, {"pattern", "^\\d{4}-\\d{2}-\\d{2}$"}};
    if (eat("bool")) return json{{"type", "boolean"}};
    if (eat("text")) {
      json text = {{"type", "string"}};
      if (eat("(")) {
        auto [lo, hi] = bounds();
        if (lo) text["minLength"] = *lo;
        if (hi) text["maxLength"] = *hi;
        skip();
        if (eat(",")) {
          skip();
          std::size_t start = pos_;
          while (pos_ < s_.size() && s_[pos_] != ')') ++pos_;
          auto kind = kTextKinds.find(s_.substr(start, pos_ - start));
          if (kind == kTextKinds.end()) fail("unknown text kind");
          text["pattern"] = kind->second;
        }
        expect(")");
      }
      return text;
    }
    if (eat("int")) {
      json integer = {{"type", "integer"}};
      expect("(");
      if (eat("±")) {
        long long n = number();
        integer["minimum"] = -n;
        integer["maximum"] = n;
      } else {
        auto [lo, hi] = bounds();
        if (lo && hi && *lo == 1 && *hi == kMaxSafe)
          integer["exclusiveMinimum"] = 0;
        else if (lo)
          integer["minimum"] = *lo;
        if (hi) integer["maximum"] = *hi;
      }
      expect(")");
      return integer;
    }
    if (eat("num")) {
      json number_schema = {{"type", "number"}};
      if (eat("(")) {
        if (eat(">")) {
          number_schema["exclusiveMinimum"] = number();
        } else {
          auto [lo, hi] = bounds();
          if (lo) number_schema["minimum"] = *lo;
          if (hi) number_schema["maximum"] = *hi;
        }
        expect(")");
      }
      return number_schema;
    }
    fail("unknown type");
  }

  // A list element may not itself be nullable in this notation; "or null"
  // after a list applies to the list's member.
  json nullable_element() { return base_type(); }

  bool items_bounds_follow() const {
    std::size_t close = s_.find(')', pos_);
    return close != std::string_view::npos && close >= 6 &&
           s_.substr(close - 5, 5) == "items";
  }

  // a–b, ≤b, ≥a (en dash between the bounds).
  std::pair<std::optional<long long>, std::optional<long long>> bounds() {
    skip();
    if (eat("≤")) return {std::nullopt, number()};
    if (eat("≥")) return {number(), std::nullopt};
    long long lo = number();
    if (!eat("–")) fail("expected a range");
    long long hi = number();
    return {lo, hi};
  }

  long long number() {
    skip();
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (start == pos_) fail("expected a number");
    return std::stoll(std::string(s_.substr(start, pos_ - start)));
  }

  std::string quoted() {
    skip();
    expect("\"");
    std::size_t close = s_.find('"', pos_);
    if (close == std::string_view::npos) fail("unterminated text");
    std::string value(s_.substr(pos_, close - pos_));
    pos_ = close + 1;
    return value;
  }

  std::string ident() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
      ++pos_;
    if (start == pos_) fail("expected a member name");
    return std::string(s_.substr(start, pos_ - start));
  }

  void skip() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool peek(std::string_view token) const { return s_.substr(pos_, token.size()) == token; }
  bool eat(std::string_view token) {
    skip();
    if (!peek(token)) return false;
    pos_ += token.size();
    return true;
  }
  void expect(std::string_view token) {
    if (!eat(token)) fail("expected " + std::string(token));
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError(what + " at column " + std::to_string(pos_ + 1));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error(std::string("cannot write ") + path);
}

json build_document(const std::string& source) {
  json document = json::object();
  std::istringstream lines(source);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    try {
      std::size_t space = line.find(' ');
      std::size_t colon = line.find(':');
      if (space == std::string::npos || colon == std::string::npos || colon < space)
        throw ParseError("expected '<topic> <version>:'");
      std::string topic = line.substr(0, space);
      int version = std::stoi(line.substr(space + 1, colon - space - 1));
      Parser parser(std::string_view(line).substr(colon + 1));
      json schema = parser.members_object(true);
      parser.finish();
      json& entry = document[topic];
      if (!entry.contains("versions")) entry["versions"] = json::object();
      int expected = static_cast<int>(entry["versions"].size()) + 1;
      if (version != expected)
        throw ParseError("version " + std::to_string(version) + " out of order");
      entry["versions"][std::to_string(version)] = std::move(schema);
      entry["latest"] = version;
    } catch (const std::exception& e) {
      throw std::runtime_error("message_schemas.txt:" + std::to_string(number) + ": " + e.what());
    }
  }
  return document;
}

std::string embed_source(const std::string& text) {
  // Raw string pieces of at most 16 KiB, joined by the compiler.
  std::string out =
      "// Generated by schema_gen from message_schemas.txt; do not edit.\n"
      "#include \"envelope/schema_document.h\"\n\n"
      "namespace brovask {\n\n"
      "static const char kDocument[] =\n";
  constexpr std::size_t kPiece = 16384;
  for (std::size_t i = 0; i < text.size(); i += kPiece)
    out += "R\"schema(" + text.substr(i, kPiece) + ")schema\"\n";
  out +=
      ";\n\n"
      "std::string_view embedded_schema_document() {\n"
      "  return std::string_view(kDocument, sizeof kDocument - 1);\n"
      "}\n\n"
      "}  // namespace brovask\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: schema_gen <message_schemas.txt> <out.json> <out.cpp>\n";
    return 2;
  }
  try {
    json document = build_document(read_file(argv[1]));
    std::string text = document.dump(2) + "\n";
    write_file(argv[2], text);
    write_file(argv[3], embed_source(text));
  } catch (const std::exception& e) {
    std::cerr << "schema_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
