// Fuzz entry point for the strict JSON reader. Whatever the bytes, nothing
// may crash or hang, and the forms must agree: a text read as a value reads
// back equal from its own compact writing, the exact text of a value reads
// as the same value, and the typed reads accept only texts that are JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_read.h"

namespace {

struct Line {
  std::string id;
  std::uint32_t qty = 0;
  std::optional<double> price;
  std::vector<std::string> tags;
  std::int64_t offset = 0;
};

}  // namespace

namespace brovask {
template <>
struct JsonRecord<Line> {
  static constexpr std::string_view name = "Line";
  static constexpr auto fields = std::tuple{
      json_field("id", &Line::id),
      json_field("qty", &Line::qty),
      json_field("price", &Line::price),
      json_field("tags", &Line::tags).or_default(),
      json_field("offset", &Line::offset).or_default(),
  };
};
}  // namespace brovask

namespace {

using brovask::parse_json;
using brovask::read_json;

// A typed read may refuse a JSON text, but never accept one that is not.
template <class T>
void typed_read(std::string_view text, bool is_json) {
  auto value = read_json<T>(text);
  if (value && !is_json) std::abort();
  if (!value && value.error().message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);

  auto value = parse_json(text);
  if (value) {
    const std::string compact = value->dump();
    auto again = parse_json(compact);
    if (!again || *again != *value) std::abort();
  } else if (value.error().message.empty()) {
    std::abort();
  }

  auto raw = read_json<brovask::JsonRawValue>(text);
  if (raw.has_value() != value.has_value()) std::abort();
  if (raw) {
    auto inner = parse_json(raw->text);
    if (!inner || *inner != *value) std::abort();
  }

  const bool is_json = value.has_value();
  typed_read<nlohmann::json>(text, is_json);
  typed_read<Line>(text, is_json);
  typed_read<std::vector<Line>>(text, is_json);
  typed_read<std::map<std::string, std::vector<std::optional<std::int32_t>>>>(text, is_json);
  typed_read<std::tuple<std::string, double, bool>>(text, is_json);
  typed_read<std::pair<std::uint8_t, std::int16_t>>(text, is_json);
  typed_read<std::string>(text, is_json);
  typed_read<float>(text, is_json);
  return 0;
}
