#include "caches/json_columns.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "caches/cache_json.h"

namespace brovask {

namespace {

// The price level as the strict reader takes it, for the texts of any other form.
struct CachedPriceLevel : PriceLevel {};

}  // namespace

template <>
struct JsonRecord<CachedPriceLevel> {
  static constexpr std::string_view name = "PriceLevel";
  static constexpr auto fields = std::tuple{
      json_field("rowId", &PriceLevel::row_id),
      json_field("firmId", &PriceLevel::firm_id),
      json_field("firmName", &PriceLevel::firm_name),
      json_field("groupName", &PriceLevel::group_name),
      json_field("firmCode", &PriceLevel::firm_code),
      json_field("ourPrice", &PriceLevel::our_price),
      json_field("purchasePrice", &PriceLevel::purchase_price),
  };
};

namespace {

// The model's list elements as the strict reader takes them.
struct CachedFunction : ModelFunction {};
struct CachedSpec : ModelSpec {};
struct CachedOption : ModelOption {};

}  // namespace

template <>
struct JsonRecord<CachedFunction> {
  static constexpr std::string_view name = "ModelFunction";
  static constexpr auto fields = std::tuple{
      json_field("icon", &ModelFunction::icon),
      json_field("label", &ModelFunction::label),
  };
};

template <>
struct JsonRecord<CachedSpec> {
  static constexpr std::string_view name = "ModelSpec";
  static constexpr auto fields = std::tuple{
      json_field("label", &ModelSpec::label),
      json_field("value", &ModelSpec::value),
  };
};

template <>
struct JsonRecord<CachedOption> {
  static constexpr std::string_view name = "ModelOption";
  static constexpr auto fields = std::tuple{
      json_field("name", &ModelOption::name),
      json_field("values", &ModelOption::values),
  };
};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the plain form. Each read returns false for anything outside
// that form, and the caller then leaves the whole text to the strict reader:
// false never means the text is wrong, only that this cursor does not decide.
class PlainCursor {
 public:
  explicit PlainCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The character `c` after white space, taken.
  bool take(char c) {
    skip_white_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // The member name `quoted` (its quotes and the colon included, as the
  // cache writes it: `"name":`) when it comes next, taken; false (and
  // nothing taken) otherwise, which leaves the name to string() and take().
  // `quoted` has from 8 to 16 bytes: its first and last eight are compared.
  bool key(std::string_view quoted) {
    skip_white_space();
    const std::size_t n = quoted.size();
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    if (load(p_) != load(quoted.data()) || load(p_ + n - 8) != load(quoted.data() + n - 8)) return false;
    p_ += n;
    return true;
  }

  // Only white space is left.
  bool at_end() {
    skip_white_space();
    return p_ == end_;
  }

  // A string with no escape and no control character, as a view of the text.
  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = p_;
    // Eight bytes at a time up to the first that may end the plain form.
    for (std::uint64_t word; end_ - p_ >= 8 && !may_end_string(word = load(p_));) p_ += 8;
    for (; p_ != end_; ++p_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
    }
    return false;
  }

  // The literal null, taken; false (and nothing taken) for anything else.
  bool null() {
    skip_white_space();
    if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) return false;
    p_ += 4;
    return true;
  }

  // A JSON number, as the double nearest its text (which is also what the
  // strict reader makes of an integer). Values beyond the range of a double
  // are left to the strict reader.
  bool number(double& out) {
    skip_white_space();
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') ++p_;
    else skip_digits();
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      skip_digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      skip_digits();
    }
    auto [ptr, ec] = std::from_chars(start, p_, out);
    return ec == std::errc() && ptr == p_;
  }

  // A text or null.
  bool optional_string(std::optional<std::string_view>& out) {
    if (null()) {
      out.reset();
      return true;
    }
    std::string_view v;
    if (!string(v)) return false;
    out = v;
    return true;
  }

  // A number or null.
  bool optional_number(std::optional<double>& out) {
    if (null()) {
      out.reset();
      return true;
    }
    return number(out.emplace());
  }

  // The elements of a list, each read by `element` (PlainCursor& -> bool).
  template <class Element>
  bool elements(Element element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!element(*this)) return false;
    } while (take(','));
    return take(']');
  }

  // The elements of a list, and nothing after the list.
  template <class Element>
  bool list(Element element) {
    return elements(element) && at_end();
  }

 private:
  static std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  // Whether any byte of the word is a quote, a backslash or below 0x20.
  static bool may_end_string(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto zero_byte = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
    return (((word - 0x20 * ones) & ~word & highs) | zero_byte(word ^ ('"' * ones)) |
            zero_byte(word ^ ('\\' * ones))) != 0;
  }

  void skip_white_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  void skip_digits() {
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }

  const char* p_;
  const char* end_;
};

// A price level as views of the text.
struct PlainLevel {
  std::string_view row_id;
  std::optional<std::string_view> firm_id, firm_name, group_name, firm_code;
  double our_price = 0;
  std::optional<double> purchase_price;
};

// The names of a level's members, in the order of their bits in `seen`, as
// the cache writes them: quoted and with their colon (each from 8 to 16
// bytes, as PlainCursor::key takes them).
constexpr std::string_view kLevelKeys[] = {"\"rowId\":",    "\"firmId\":",   "\"firmName\":",     "\"groupName\":",
                                           "\"firmCode\":", "\"ourPrice\":", "\"purchasePrice\":"};
static_assert(std::ranges::all_of(kLevelKeys, [](std::string_view k) { return k.size() >= 8 && k.size() <= 16; }));
// A member's bare name.
constexpr std::string_view level_name(std::size_t field) { return kLevelKeys[field].substr(1, kLevelKeys[field].size() - 3); }
static_assert(level_name(0) == "rowId" && level_name(6) == "purchasePrice");
constexpr unsigned kRequired = 1u << 0 | 1u << 5;  // rowId, ourPrice

// Reads one level into `level`, whose members may hold an earlier text's
// views: the members a level may leave out are cleared first.
bool plain_level(PlainCursor& c, PlainLevel& level) {
  level.firm_id.reset();
  level.firm_name.reset();
  level.group_name.reset();
  level.firm_code.reset();
  level.purchase_price.reset();
  if (!c.take('{')) return false;
  unsigned seen = 0;
  unsigned next = 0;  // the member the cache writes next
  if (c.take('}')) return false;  // rowId and ourPrice are missing
  do {
    unsigned field = next;
    if (field >= std::size(kLevelKeys) || !c.key(kLevelKeys[field])) {
      std::string_view name;
      if (!c.string(name) || !c.take(':')) return false;
      for (field = 0; field < std::size(kLevelKeys) && level_name(field) != name;) ++field;
    }
    next = field + 1;
    if (field == std::size(kLevelKeys) || (seen & 1u << field)) return false;
    seen |= 1u << field;
    bool ok = false;
    switch (field) {
      case 0: ok = c.string(level.row_id); break;
      case 1: ok = c.optional_string(level.firm_id); break;
      case 2: ok = c.optional_string(level.firm_name); break;
      case 3: ok = c.optional_string(level.group_name); break;
      case 4: ok = c.optional_string(level.firm_code); break;
      case 5: ok = c.number(level.our_price); break;
      case 6: ok = c.optional_number(level.purchase_price); break;
    }
    if (!ok) return false;
  } while (c.take(','));
  return c.take('}') && (seen & kRequired) == kRequired;
}

// The views of one text at a time, kept between calls so that reading
// allocates only the list it returns. The first t_level_count levels are
// the current text's; the others are left from earlier texts, for reuse.
thread_local std::vector<PlainLevel> t_levels;
thread_local std::size_t t_level_count = 0;
thread_local std::vector<std::string_view> t_texts;

PlainLevel& next_level() {
  if (t_level_count == t_levels.size()) t_levels.emplace_back();
  return t_levels[t_level_count++];
}

}  // namespace

void read_price_levels(std::string_view text, std::vector<PriceLevel>& out) {
  t_level_count = 0;
  PlainCursor cursor(text);
  if (!cursor.list([](PlainCursor& c) { return plain_level(c, next_level()); })) {
    out = json_list_or_empty<PriceLevel, CachedPriceLevel>(text);
    return;
  }
  std::vector<PriceLevel> levels;
  levels.reserve(t_level_count);
  for (std::size_t i = 0; i < t_level_count; ++i) {
    const PlainLevel& l = t_levels[i];
    PriceLevel& level = levels.emplace_back();
    level.row_id = std::string(l.row_id);  // built to its size, as assigning would not be
    if (l.firm_id) level.firm_id.emplace(*l.firm_id);
    if (l.firm_name) level.firm_name.emplace(*l.firm_name);
    if (l.group_name) level.group_name.emplace(*l.group_name);
    if (l.firm_code) level.firm_code.emplace(*l.firm_code);
    level.our_price = l.our_price;
    level.purchase_price = l.purchase_price;
  }
  out = std::move(levels);
}

namespace {

// A record of two texts, as views of the text.
struct PlainPair {
  std::string_view first, second;
};

// An object of the two text members named `first` and `second`, each once,
// in either order, and no other member.
bool plain_pair(PlainCursor& c, std::string_view first, std::string_view second, PlainPair& out) {
  if (!c.take('{')) return false;
  unsigned seen = 0;
  do {
    std::string_view name;
    if (!c.string(name) || !c.take(':')) return false;
    const unsigned bit = name == first ? 1u : name == second ? 2u : 0u;
    if (!bit || (seen & bit)) return false;
    seen |= bit;
    if (!c.string(bit == 1u ? out.first : out.second)) return false;
  } while (c.take(','));
  return c.take('}') && seen == 3u;
}

thread_local std::vector<PlainPair> t_pairs;

// A list of records of two texts (`Record` has the members `first_member`
// and `second_member`, named `first` and `second` in the text); any other
// form is left to the strict reader, as `As`.
template <class Record, class As>
void read_pairs(std::string_view text, std::vector<Record>& out, std::string_view first, std::string_view second,
                Text Record::*first_member, Text Record::*second_member) {
  t_pairs.clear();
  PlainCursor cursor(text);
  if (!cursor.list([&](PlainCursor& c) { return plain_pair(c, first, second, t_pairs.emplace_back()); })) {
    out = json_list_or_empty<Record, As>(text);
    return;
  }
  std::vector<Record> records;
  records.reserve(t_pairs.size());
  for (const PlainPair& p : t_pairs) {
    Record& r = records.emplace_back();
    r.*first_member = std::string(p.first);
    r.*second_member = std::string(p.second);
  }
  out = std::move(records);
}

// A model option as views of the text: its name, and its values at
// [first, first + count) of t_option_values.
struct PlainOption {
  std::string_view name;
  std::size_t first = 0, count = 0;
};

thread_local std::vector<PlainOption> t_options;
thread_local std::vector<std::string_view> t_option_values;

// An object of name (a text) and values (a list of texts), each once, in
// either order, and no other member.
bool plain_option(PlainCursor& c, PlainOption& out) {
  if (!c.take('{')) return false;
  unsigned seen = 0;
  do {
    std::string_view name;
    if (!c.string(name) || !c.take(':')) return false;
    if (name == "name" && !(seen & 1u)) {
      seen |= 1u;
      if (!c.string(out.name)) return false;
    } else if (name == "values" && !(seen & 2u)) {
      seen |= 2u;
      out.first = t_option_values.size();
      if (!c.elements([](PlainCursor& v) { return v.string(t_option_values.emplace_back()); })) return false;
      out.count = t_option_values.size() - out.first;
    } else {
      return false;
    }
  } while (c.take(','));
  return c.take('}') && seen == 3u;
}

}  // namespace

void read_model_functions(std::string_view text, std::vector<ModelFunction>& out) {
  read_pairs<ModelFunction, CachedFunction>(text, out, "icon", "label", &ModelFunction::icon, &ModelFunction::label);
}

void read_model_specs(std::string_view text, std::vector<ModelSpec>& out) {
  read_pairs<ModelSpec, CachedSpec>(text, out, "label", "value", &ModelSpec::label, &ModelSpec::value);
}

void read_model_options(std::string_view text, std::vector<ModelOption>& out) {
  t_options.clear();
  t_option_values.clear();
  PlainCursor cursor(text);
  if (!cursor.list([](PlainCursor& c) { return plain_option(c, t_options.emplace_back()); })) {
    out = json_list_or_empty<ModelOption, CachedOption>(text);
    return;
  }
  std::vector<ModelOption> options;
  options.reserve(t_options.size());
  for (const PlainOption& o : t_options) {
    ModelOption& option = options.emplace_back();
    option.name = std::string(o.name);
    option.values.reserve(o.count);
    for (std::size_t i = 0; i < o.count; ++i) option.values.emplace_back(t_option_values[o.first + i]);
  }
  out = std::move(options);
}

void read_text_list(std::string_view text, TextList& out) {
  t_texts.clear();
  PlainCursor cursor(text);
  if (!cursor.list([](PlainCursor& c) { return c.string(t_texts.emplace_back()); })) {
    out = json_list_or_empty<std::string>(text);
    return;
  }
  TextList texts;
  texts.reserve(t_texts.size());
  for (std::string_view t : t_texts) texts.emplace_back(t);
  out = std::move(texts);
}

}  // namespace brovask
