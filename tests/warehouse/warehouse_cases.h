#pragma once
// Shared pieces of the warehouse command tests.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask::test {

// Identifiers of the cases: a canonical one and one in upper case.
inline const std::string kId = "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81";
inline const std::string kUpper = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// A builder's outcome: the compact `data` text or the failure's text.
inline std::string outcome(const Result<nlohmann::json>& data) {
  return data ? data->dump() : data.error().message;
}

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Checks two_decimal_text, read_price_text and cents_text against their
// table (money_cases.cpp).
void expect_money_texts();

}  // namespace brovask::test
