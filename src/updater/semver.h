#pragma once
// Semantic versions ("1.4.0", "2.0.0-rc.1+build.7") and their precedence:
// major, minor and patch compared as numbers; a version with a pre-release
// comes before the same version without one; pre-release identifiers are
// compared one by one (numbers as numbers and below words, words in byte
// order, a shorter list first when all before are equal); build metadata is
// ignored.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovask {

struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+"

  // Precedence (build metadata plays no part).
  friend std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b);
  friend bool operator==(const ReleaseVersion& a, const ReleaseVersion& b) { return (a <=> b) == 0; }
};

// Reads a version; one leading "v" is allowed ("v1.2.3"). Numbers with a
// leading zero, empty identifiers and characters outside [0-9A-Za-z-] are
// refused.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace brovask
