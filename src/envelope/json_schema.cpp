/*
 * Compiles a JSON Schema once into a flat list of nodes, against which values can then be checked
 * many times. Compiler walks the schema recursively, refuses keywords it does not know, and links
 * nodes by their index in the list, with the root at 0. Walker follows those links over a value,
 * either for a bare yes or no or to write the text of the first failure. Both know the names of
 * secret members, so that error texts show a placeholder in place of the checked value. Compiled
 * regular expressions are shared by all schemas through a table guarded by a mutex.
 */
#include "envelope/json_schema.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>

#include <re2/re2.h>

#include "base/unicode.h"
#include "envelope/schema_patterns.h"

namespace brovask {

using nlohmann::json;

namespace {

constexpr std::string_view kDraft202012 = "https://json-schema.org/draft/2020-12/schema";
// Schemas nest a few levels; a deeper one is not a schema of this program.
constexpr int kMaxSchemaDepth = 64;
// Values deeper than this are elided ("[...]", "{...}") in error texts.
constexpr int kMaxTextDepth = 32;

// One bit per type name, so a node's list of types fits one byte and is tested with a single mask:
// ["string", "null"] becomes 16 | 1 = 17.
enum TypeBit : std::uint8_t {
  kNull = 1,
  kBoolean = 2,
  kInteger = 4,
  kNumber = 8,
  kString = 16,
  kArray = 32,
  kObject = 64,
};

// Zero means an unknown name, which the compiler turns into an error; it must not reach a node
// unnoticed, where 0 stands for any type.
std::uint8_t type_bit(std::string_view name) {
  if (name == "null") return kNull;
  if (name == "boolean") return kBoolean;
  if (name == "integer") return kInteger;
  if (name == "number") return kNumber;
  if (name == "string") return kString;
  if (name == "array") return kArray;
  if (name == "object") return kObject;
  return 0;
}

// 2.0 and 1e300 count as integers, 2.5 does not. The finite test is needed because infinity equals
// its own truncation.
bool is_integral(const json& v) {
  if (v.is_number_integer()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

// A whole number satisfies both integer and number, and a float satisfies integer only when it has
// no fraction. So 3.0 passes a type of integer while 3.5 needs number.
bool type_matches(std::uint8_t types, const json& v) {
  switch (v.type()) {
    case json::value_t::null: return types & kNull;
    case json::value_t::boolean: return types & kBoolean;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return types & (kInteger | kNumber);
    case json::value_t::number_float:
      return (types & kNumber) || ((types & kInteger) && is_integral(v));
    case json::value_t::string: return types & kString;
    case json::value_t::array: return types & kArray;
    case json::value_t::object: return types & kObject;
    default: return false;
  }
}

// Exact order of two JSON numbers: long double holds every int64, uint64 and
// double value exactly.
long double number_value(const json& v) {
  // Unsigned must be asked first: is_number_integer() is also true for unsigned values, and
  // reading 18446744073709551615 as int64 would give -1.
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return static_cast<long double>(v.get<double>());
}

// JSON equality with numbers compared by value: 1 equals 1.0, but -1 never
// equals 18446744073709551615, nor 9007199254740993 the double next to it.
bool same_value(const json& a, const json& b) {
  // Numbers are compared before the types, since the library's signed, unsigned and float kinds
  // would otherwise make 1 and 1.0 differ.
  if (a.is_number() && b.is_number()) return number_value(a) == number_value(b);
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

constexpr std::string_view kRedacted = "\"[redacted]\"";

// `secrets`: the names of members whose values are shown as the placeholder,
// at any depth of the value.
void append_value_text(std::string& out, const json& v, int depth, std::span<const std::string> secrets) {
  if (v.is_array()) {
    // Depth counts from 0, so 32 nested containers are written out and the next one is elided.
    // This also bounds the recursion on deeply nested input.
    if (depth >= kMaxTextDepth) {
      out += "[...]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& element : v) {
      if (!first) out.push_back(',');
      first = false;
      append_value_text(out, element, depth + 1, secrets);
    }
    out.push_back(']');
  } else if (v.is_object()) {
    if (depth >= kMaxTextDepth) {
      out += "{...}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out.push_back(',');
      first = false;
      // Dumping the key as a JSON string adds quotes and escapes. The replace handler matters
      // because the default one throws on bytes that are not valid UTF-8, which would lose the
      // error text being written.
      out += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
      out.push_back(':');
      if (std::find(secrets.begin(), secrets.end(), key) != secrets.end()) out += kRedacted;
      else append_value_text(out, member, depth + 1, secrets);
    }
    out.push_back('}');
  } else {
    out += v.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

// A value as compact JSON text, for error messages.
std::string value_text(const json& v, std::span<const std::string> secrets = {}) {
  std::string out;
  append_value_text(out, v, 0, secrets);
  return out;
}

std::string plural(std::uint64_t limit, std::string_view unit) {
  std::string text = std::to_string(limit);
  text.push_back(' ');
  text.append(unit);
  if (limit != 1) text.push_back('s');
  return text;
}

// Matchers of the patterns the registry document uses most, written out:
// each accepts exactly the texts in which an RE2 search for its pattern
// finds a match (the patterns are anchored at both ends; \d is an ASCII
// digit). A pattern without one here is searched with RE2.
using PatternMatcher = bool (*)(std::string_view);

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool matches_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  // These two texts would fail the tests at positions 14 and 19 below, so they are let through
  // first. The second is matched in lowercase only.
  if (s == "00000000-0000-0000-0000-000000000000" || s == "ffffffff-ffff-ffff-ffff-ffffffffffff") return true;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex_digit(s[i])) return false;
  }
  return s[14] >= '1' && s[14] <= '8' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b' ||
                                          s[19] == 'A' || s[19] == 'B');
}

// "12.50" stops the digit scan at i = 2, leaving a fraction of 5 - 2 - 1 = 2 digits. ".5" fails
// with i = 0, "12." with a fraction of 0, and an eleventh whole digit fails too. A sign or a space
// ends the scan and is refused, because only a dot may follow the digits.
bool matches_money(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i;
  if (i < 1 || i > 10) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  const std::size_t fraction = s.size() - i - 1;
  if (fraction < 1 || fraction > 2) return false;
  for (std::size_t k = i + 1; k < s.size(); ++k)
    if (!is_ascii_digit(s[k])) return false;
  return true;
}

bool matches_currency(std::string_view s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool matches_email(std::string_view s) {
  const auto local_char = [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '\'' || c == '+' || c == '-';
  };
  // The local part: pieces of local characters joined by single dots. No
  // local character is "@", so the first "@" ends it.
  const std::size_t at = s.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = s.substr(0, at);
  // Starting as empty makes a leading dot fail in the loop; the same flag catches "a..b" there and
  // a trailing dot after it.
  bool piece_empty = true;
  for (char c : local) {
    if (c == '.') {
      if (piece_empty) return false;
      piece_empty = true;
    } else if (local_char(c)) {
      piece_empty = false;
    } else {
      return false;
    }
  }
  if (piece_empty) return false;
  // The domain: labels of letters, digits and "-" that begin with a letter
  // or a digit, each followed by a dot, then at least two letters. No part
  // holds a dot, so the dots cut the domain into its parts.
  const std::string_view domain = s.substr(at + 1);
  const std::size_t last_dot = domain.rfind('.');
  if (last_dot == std::string_view::npos) return false;
  const std::string_view top = domain.substr(last_dot + 1);
  if (top.size() < 2 || !std::all_of(top.begin(), top.end(), is_ascii_letter)) return false;
  // The text walked includes the last dot, so each label is closed by one and an empty label meets
  // the test on a dot. For "mail.x-1.org" the walk covers "mail.x-1.", as "org" has already been
  // checked. A label may end with "-" but not begin with it.
  bool label_start = true;
  for (char c : domain.substr(0, last_dot + 1)) {
    if (c == '.') {
      if (label_start) return false;
      label_start = true;
    } else if (label_start) {
      if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
      label_start = false;
    } else if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-') {
      return false;
    }
  }
  return true;
}

// The comparison is by exact source text. A schema whose pattern differs by one character falls
// back to RE2 and is still enforced, but a constant changed in schema_patterns needs its matcher
// changed with it.
PatternMatcher written_out_matcher(std::string_view source) {
  if (source == schema_patterns::kUuid) return matches_uuid;
  if (source == schema_patterns::kMoney) return matches_money;
  if (source == schema_patterns::kCurrency) return matches_currency;
  if (source == schema_patterns::kEmail) return matches_email;
  return nullptr;
}

}  // namespace

// One compiled schema. Child schemas are indexes into the node list, with -1 for none, because the
// list grows while it is built and pointers into it would break. An unset optional, an empty
// any_of and a types of 0 mean that the keyword sets no limit.
struct CompiledSchema::Node {
  struct Property {
    std::string name;
    int node = -1;
    bool required = false;  // named in `required`
  };
  enum class Extra { Allow, Forbid, Check };

  bool reject_all = false;
  // The value is a secret: error texts show a placeholder instead.
  bool secret = false;
  std::uint8_t types = 0;  // 0: any type
  std::string type_message;  // " is not of type \"string\"" or " is not of types ..."
  std::optional<json> const_value;
  std::optional<std::vector<json>> enum_values;
  std::optional<std::uint64_t> min_length, max_length;
  std::shared_ptr<const RE2> pattern;
  PatternMatcher pattern_match = nullptr;  // the pattern's written-out matcher, when it has one
  std::string pattern_source;
  std::optional<json> minimum, maximum, exclusive_minimum;
  int items = -1;
  std::optional<std::uint64_t> min_items, max_items;
  // Both the binary search in Compiler and the side-by-side walk in check_object rely on this
  // order.
  std::vector<Property> properties;  // sorted by name, byte order
  // Kept beside the flags in properties because the error text names the first missing member in
  // this order, which sorting would lose.
  std::vector<std::string> required;  // in the schema's order
  // For the fast check: how many properties are required, and the required
  // names that are no property.
  std::size_t required_properties = 0;
  std::vector<std::string> required_elsewhere;
  Extra extra = Extra::Allow;
  int extra_node = -1;
  int property_names = -1;
  std::vector<int> any_of;

  // True when every string passes this node (so object keys need no check).
  bool accepts_any_string() const {
    // Only keywords that can refuse a string matter here; limits on numbers, arrays and objects do
    // not apply to a key. The answer may be false for a node that does pass every string, such as
    // one with minLength 0, which costs a needless check but changes no result.
    return !reject_all && (types == 0 || (types & kString)) && !const_value && !enum_values &&
           !min_length && !max_length && !pattern && any_of.empty();
  }
};

namespace {

using Node = CompiledSchema::Node;

// One compiled expression per distinct pattern, shared by every schema that
// uses it (hundreds of members share the identifier pattern). RE2 objects
// may be used by many threads at once.
std::shared_ptr<const RE2> shared_pattern(const std::string& source) {
  // The lock covers compiling as well, so two threads asking for the same new pattern compile it
  // once. Entries are never removed, so each distinct pattern stays in memory until the program
  // ends.
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const RE2>> patterns;
  std::lock_guard lock(mutex);
  auto& slot = patterns[source];
  if (!slot) {
    RE2::Options options;
    // The caller reads ok() and error() from the result, so a bad pattern is reported there and
    // not in the library's log. A failed expression is kept in the table like a good one.
    options.set_log_errors(false);
    slot = std::make_shared<const RE2>(source, options);
  }
  return slot;
}

// Appends nodes to a list it does not own. A failure leaves that list half filled, so the caller
// must drop it.
struct Compiler {
  std::vector<Node>& nodes;
  const CompileOptions& options;

  bool is_secret_member(std::string_view name) const {
    return std::find(options.secret_members.begin(), options.secret_members.end(), name) !=
           options.secret_members.end();
  }

  Result<std::uint64_t> count(const json& v, std::string_view keyword) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(v.get<std::int64_t>());
    // The upper bound lies just below 2^64 (about 1.845e19), since converting a double beyond the
    // range of uint64 is undefined. 3.0 gives 3, while 2.5 is refused.
    if (v.is_number_float() && is_integral(v) && v.get<double>() >= 0 && v.get<double>() < 1.8e19)
      return static_cast<std::uint64_t>(v.get<double>());
    return fail("`" + std::string(keyword) + "` must be a non-negative integer");
  }

  Result<int> compile(const json& schema, int depth, bool secret) {
    if (depth > kMaxSchemaDepth) return fail("schema nests too deeply");
    // The slot is taken before any child is compiled, which gives the root index 0. The node
    // itself is built in a local and stored at the end, because compiling a child may reallocate
    // the list and leave a reference into it dangling.
    const int index = static_cast<int>(nodes.size());
    nodes.emplace_back();
    Node node;
    node.secret = secret;
    if (schema.is_boolean()) {
      node.reject_all = !schema.get<bool>();
      nodes[index] = std::move(node);
      return index;
    }
    if (!schema.is_object()) return fail("a schema must be an object or a boolean");

    for (const auto& [key, v] : schema.items()) {
      if (key == "$schema") {
        if (!v.is_string() || v.get_ref<const std::string&>() != kDraft202012)
          return fail("unsupported $schema " + value_text(v));
      } else if (key == "type") {
        std::vector<std::string> names;
        if (v.is_string()) {
          names.push_back(v.get<std::string>());
        } else if (v.is_array() && !v.empty()) {
          for (const auto& name : v) {
            if (!name.is_string()) return fail("`type` must name types");
            names.push_back(name.get<std::string>());
          }
        } else {
          return fail("`type` must name types");
        }
        for (const auto& name : names) {
          std::uint8_t bit = type_bit(name);
          if (!bit) return fail("unknown type " + value_text(json(name)));
          node.types |= bit;
        }
        node.type_message = v.is_string() ? " is not of type " : " is not of types ";
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (i) node.type_message += ", ";
          node.type_message += value_text(json(names[i]));
        }
      } else if (key == "properties") {
        if (!v.is_object()) return fail("`properties` must be an object");
        for (const auto& [name, sub] : v.items()) {
          // The secret flag passes down, so once a name is listed, the schemas below that property
          // are marked too.
          auto child = compile(sub, depth + 1, secret || is_secret_member(name));
          if (!child) return child;
          node.properties.push_back({name, *child});
        }
      } else if (key == "required") {
        if (!v.is_array()) return fail("`required` must be an array of names");
        for (const auto& name : v) {
          if (!name.is_string()) return fail("`required` must be an array of names");
          node.required.push_back(name.get<std::string>());
        }
      } else if (key == "additionalProperties") {
        if (v.is_boolean()) {
          node.extra = v.get<bool>() ? Node::Extra::Allow : Node::Extra::Forbid;
        } else if (v.is_object() && v.empty()) {
          node.extra = Node::Extra::Allow;
        } else {
          // Member names are not known at this point, so only the inherited flag can be passed on;
          // check_object compares the actual names later.
          auto child = compile(v, depth + 1, secret);
          if (!child) return child;
          node.extra = Node::Extra::Check;
          node.extra_node = *child;
        }
      } else if (key == "items") {
        auto child = compile(v, depth + 1, secret);
        if (!child) return child;
        node.items = *child;
      } else if (key == "propertyNames") {
        auto child = compile(v, depth + 1, secret);
        if (!child) return child;
        node.property_names = *child;
      } else if (key == "anyOf") {
        // An empty list is refused here, because an empty any_of in a node means that the keyword
        // is absent.
        if (!v.is_array() || v.empty()) return fail("`anyOf` must be a non-empty array");
        for (const auto& sub : v) {
          auto child = compile(sub, depth + 1, secret);
          if (!child) return child;
          node.any_of.push_back(*child);
        }
      } else if (key == "enum") {
        if (!v.is_array()) return fail("`enum` must be an array");
        node.enum_values = std::vector<json>(v.begin(), v.end());
      } else if (key == "const") {
        node.const_value = v;
      } else if (key == "pattern") {
        if (!v.is_string()) return fail("`pattern` must be a string");
        node.pattern_source = v.get<std::string>();
        node.pattern = shared_pattern(node.pattern_source);
        if (!node.pattern->ok())
          return fail("invalid pattern " + value_text(v) + ": " + node.pattern->error());
        node.pattern_match = written_out_matcher(node.pattern_source);
      } else if (key == "format") {
        // Accepted but not stored, so no value is refused for its format.
        if (!v.is_string()) return fail("`format` must be a string");
      } else if (key == "minLength" || key == "maxLength" || key == "minItems" ||
                 key == "maxItems") {
        auto n = count(v, key);
        if (!n) return std::unexpected(n.error());
        if (key == "minLength") node.min_length = *n;
        else if (key == "maxLength") node.max_length = *n;
        else if (key == "minItems") node.min_items = *n;
        else node.max_items = *n;
      } else if (key == "minimum" || key == "maximum" || key == "exclusiveMinimum") {
        if (!v.is_number()) return fail("`" + key + "` must be a number");
        if (key == "minimum") node.minimum = v;
        else if (key == "maximum") node.maximum = v;
        else node.exclusive_minimum = v;
      } else if (key == "title" || key == "description" || key == "$comment") {
        // Annotations.
      } else {
        // Failing here keeps a misspelt or unsupported keyword from being ignored without notice.
        return fail("unsupported keyword " + value_text(json(key)));
      }
    }
    std::sort(node.properties.begin(), node.properties.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& name : node.required) {
      auto it = std::lower_bound(node.properties.begin(), node.properties.end(), name,
                                 [](const Node::Property& p, const std::string& n) { return p.name < n; });
      if (it != node.properties.end() && it->name == name) {
        // A name listed twice counts once: with ["a", "a"] the first pass adds 1 and sets the
        // flag, the second adds 0. The fast check compares this count with the members it saw, so
        // counting twice would make it refuse every object.
        node.required_properties += !it->required;
        it->required = true;
      } else if (std::find(node.required_elsewhere.begin(), node.required_elsewhere.end(), name) ==
                 node.required_elsewhere.end()) {
        // A required name without a property entry has no flag to carry, so it goes to a list that
        // the fast check looks up separately.
        node.required_elsewhere.push_back(name);
      }
    }
    nodes[index] = std::move(node);
    return index;
  }
};

// One walk serves both the fast check (error == nullptr: stop at the first
// failure, build nothing) and the error report (the first failure's text).
struct Walker {
  // A walker is made anew for each call, so checks of one schema on several threads share these
  // read-only lists but not the inside_secret counter.
  const std::vector<Node>& nodes;
  const std::vector<std::string>& secrets;
  // Above 0 while the walk is inside a secret member that the schema checks
  // with additionalProperties rather than by its name.
  mutable int inside_secret = 0;

  bool is_secret(std::string_view name) const {
    return std::find(secrets.begin(), secrets.end(), name) != secrets.end();
  }

  // An instance as an error text shows it: a secret, or a value holding a
  // secret member at any depth, never appears.
  std::string shown(const Node& node, const json& v) const {
    return node.secret || inside_secret > 0 ? std::string(kRedacted) : value_text(v, secrets);
  }

  bool check(int index, const json& v, std::string* error) const {
    const Node& node = nodes[static_cast<std::size_t>(index)];
    // Joins its parts into the error text and gives false. Callers test `error` first because the
    // arguments, a whole value's text among them, would otherwise be built even for the fast
    // check.
    auto refuse = [&](auto&&... parts) {
      if (error) {
        error->clear();
        (error->append(parts), ...);
      }
      return false;
    };

    if (node.reject_all) return error ? refuse(shown(node, v), " is not allowed") : false;
    if (node.types && !type_matches(node.types, v))
      return error ? refuse(shown(node, v), node.type_message) : false;
    if (node.const_value && !same_value(v, *node.const_value))
      return error ? refuse(value_text(*node.const_value), " was expected") : false;
    if (node.enum_values && std::none_of(node.enum_values->begin(), node.enum_values->end(),
                                         [&v](const json& allowed) { return same_value(v, allowed); }))
      return error ? refuse(shown(node, v), " is not one of ", value_text(json(*node.enum_values)))
                   : false;

    // Limits apply only to their own type: a node with minLength and no type lets the number 5
    // pass.
    switch (v.type()) {
      case json::value_t::string:
        if (!check_string(node, v, error)) return false;
        break;
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float:
        if (!check_number(node, v, error)) return false;
        break;
      case json::value_t::array:
        if (!check_array(node, v, error)) return false;
        break;
      case json::value_t::object:
        if (!check_object(node, v, error)) return false;
        break;
      default:
        break;
    }

    // The alternatives are tried without an error text, so a failure is reported for the whole
    // value and not for one branch. The first that passes ends the search.
    if (!node.any_of.empty()) {
      bool any = false;
      for (int sub : node.any_of)
        if (check(sub, v, nullptr)) {
          any = true;
          break;
        }
      if (!any)
        return error ? refuse(shown(node, v),
                              " is not valid under any of the schemas listed in the 'anyOf' keyword")
                     : false;
    }
    return true;
  }

  bool check_string(const Node& node, const json& v, std::string* error) const {
    const std::string& text = v.get_ref<const std::string&>();
    // A character takes at most four bytes: count only when the bytes could
    // be too few (divided, not multiplied, so that no limit overflows).
    if (node.min_length && text.size() / 4 < *node.min_length &&
        scalar_count(text) < *node.min_length) {
      if (error) *error = shown(node, v) + " is shorter than " + plural(*node.min_length, "character");
      return false;
    }
    // Bytes are never fewer than characters, so a text within the limit by bytes needs no count.
    // With a maximum of 3, three two-byte letters take 6 bytes, are counted as 3 and pass.
    if (node.max_length && text.size() > *node.max_length &&
        scalar_count(text) > *node.max_length) {
      if (error) *error = shown(node, v) + " is longer than " + plural(*node.max_length, "character");
      return false;
    }
    // PartialMatch finds the pattern anywhere in the text, so only a pattern with its own anchors
    // restrains the whole string.
    if (node.pattern && !(node.pattern_match ? node.pattern_match(text)
                                             : RE2::PartialMatch(re2::StringPiece(text.data(), text.size()),
                                                                 *node.pattern))) {
      if (error) *error = shown(node, v) + " does not match \"" + node.pattern_source + "\"";
      return false;
    }
    return true;
  }

  bool check_number(const Node& node, const json& v, std::string* error) const {
    const long double x = number_value(v);
    if (node.minimum && x < number_value(*node.minimum)) {
      if (error) *error = shown(node, v) + " is less than the minimum of " + value_text(*node.minimum);
      return false;
    }
    // Equality is refused here but not for `minimum`: with a limit of 5, the value 5 passes that
    // check and fails this one.
    if (node.exclusive_minimum && x <= number_value(*node.exclusive_minimum)) {
      if (error)
        *error = shown(node, v) + " is less than or equal to the minimum of " +
                 value_text(*node.exclusive_minimum);
      return false;
    }
    if (node.maximum && x > number_value(*node.maximum)) {
      if (error) *error = shown(node, v) + " is greater than the maximum of " + value_text(*node.maximum);
      return false;
    }
    return true;
  }

  bool check_array(const Node& node, const json& v, std::string* error) const {
    const std::size_t size = v.size();
    if (node.min_items && size < *node.min_items) {
      if (error) *error = shown(node, v) + " has less than " + plural(*node.min_items, "item");
      return false;
    }
    if (node.max_items && size > *node.max_items) {
      if (error) *error = shown(node, v) + " has more than " + plural(*node.max_items, "item");
      return false;
    }
    // The first bad element ends the walk and its own text becomes the error; its position in the
    // array is not told.
    if (node.items >= 0)
      for (const auto& element : v)
        if (!check(node.items, element, error)) return false;
    return true;
  }

  bool check_object(const Node& node, const json& v, std::string* error) const {
    const auto& members = v.get_ref<const json::object_t&>();
    // The error report names the first missing one in the schema's order
    // before anything else; the fast check counts the required properties
    // on the walk below instead.
    if (error)
      for (const auto& name : node.required)
        if (members.find(name) == members.end()) {
          *error = value_text(json(name)) + " is a required property";
          return false;
        }

    // Members and properties are both sorted by name: walk them together.
    std::vector<std::string_view> unexpected;  // filled only for the error text
    // A count is enough because member names are unique, so each required property adds at most 1
    // and equal totals mean that none is missing.
    std::size_t required_seen = 0;
    auto property = node.properties.begin();
    for (const auto& [name, member] : members) {
      // Starts at 1 so that a member left over once the properties run out counts as not found.
      // With properties a and c and members b and c, b skips a, stops at c with a positive order
      // and is treated as extra; c then matches. A matched property is passed over when the next,
      // larger name arrives.
      int order = 1;
      while (property != node.properties.end() && (order = property->name.compare(name)) < 0) ++property;
      if (property != node.properties.end() && order == 0) {
        required_seen += property->required;
        if (!check(property->node, member, error)) return false;
      } else if (node.extra == Node::Extra::Forbid) {
        // The fast check stops at once. The report goes on to collect the other unexpected names,
        // so a bad value in a named property is reported first even if it sorts later.
        if (!error) return false;
        unexpected.push_back(name);
      } else if (node.extra == Node::Extra::Check) {
        const bool secret = is_secret(name);
        // Adds 1 for a secret name and takes it off again before the result is looked at, so that
        // the early return cannot leave the counter raised.
        inside_secret += secret;
        const bool ok = check(node.extra_node, member, error);
        inside_secret -= secret;
        if (!ok) return false;
      }
    }
    if (!error) {
      if (required_seen != node.required_properties) return false;
      for (const auto& name : node.required_elsewhere)
        if (members.find(name) == members.end()) return false;
    }
    // Only the error report fills this list, so `error` is not null whenever the list has entries.
    if (!unexpected.empty()) {
      std::string names;
      for (std::size_t i = 0; i < unexpected.size(); ++i) {
        if (i) names += ", ";
        names += value_text(json(unexpected[i]));
      }
      *error = "Additional properties are not allowed (" + names +
               (unexpected.size() == 1 ? " was unexpected)" : " were unexpected)");
      return false;
    }

    // Names are checked last, each wrapped as a JSON string so that the ordinary node check can
    // run on it. Asking accepts_any_string first avoids those copies when no name could fail.
    if (node.property_names >= 0 &&
        !nodes[static_cast<std::size_t>(node.property_names)].accepts_any_string())
      for (const auto& entry : members)
        if (!check(node.property_names, json(entry.first), error)) return false;
    return true;
  }
};

}  // namespace

// Defined here because moving or destroying the node list needs the full definition of Node, which
// is given above.
CompiledSchema::CompiledSchema(CompiledSchema&&) noexcept = default;
CompiledSchema& CompiledSchema::operator=(CompiledSchema&&) noexcept = default;
CompiledSchema::~CompiledSchema() = default;

Result<CompiledSchema> CompiledSchema::compile(const json& schema, const CompileOptions& options) {
  CompiledSchema compiled;
  // The names are copied, since later checks need them when the options may be gone.
  compiled.secret_members_ = options.secret_members;
  Compiler compiler{compiled.nodes_, options};
  auto root = compiler.compile(schema, 0, false);
  // The half-built object is dropped with its nodes, so a caller gets a whole schema or an error.
  if (!root) return std::unexpected(root.error());
  return compiled;
}

bool CompiledSchema::is_valid(const json& value) const {
  return Walker{nodes_, secret_members_}.check(0, value, nullptr);
}

// Runs the full check itself, so it needs no earlier is_valid call; an empty optional means that
// the value passes.
std::optional<std::string> CompiledSchema::first_error(const json& value) const {
  std::string error;
  if (Walker{nodes_, secret_members_}.check(0, value, &error)) return std::nullopt;
  if (error.empty()) error = "payload does not match the generated schema";
  return error;
}

}  // namespace brovask
