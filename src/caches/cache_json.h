#pragma once
// The JSON held in cache columns, read with the strict reader (base/
// json_read.h): exactly one value, white space around it, records as objects
// or positional arrays. A list column that does not decode is an empty list;
// a free value that does not decode is absent.
//
// The cache reads view rows through types of its own that derive from them
// (declared in each loader's anonymous namespace), so that its record
// declarations never meet another reader's declarations of the same rows.
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.h"

namespace brovask {

// The decoded list, or an empty one when the text or any element does not
// decode. `As` is the element type the text is read as; it converts to `T`.
template <class T, class As = T>
std::vector<T> json_list_or_empty(std::string_view text) {
  auto read = read_json<std::vector<As>>(text);
  if (!read) return {};
  if constexpr (std::is_same_v<T, As>) {
    return std::move(*read);
  } else {
    std::vector<T> out;
    out.reserve(read->size());
    for (As& e : *read) out.push_back(T(std::move(e)));
    return out;
  }
}

// The decoded value, or nothing when the text is not one JSON value.
inline std::optional<nlohmann::json> json_value_or_absent(std::string_view text) {
  auto v = parse_json(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace brovask
