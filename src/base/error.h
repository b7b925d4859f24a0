#pragma once
// The error value of every operation that depends on outside input: the
// system's exact text. The first failed check decides it.
#include <expected>
#include <string>
#include <utility>

namespace brovask {

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace brovask
