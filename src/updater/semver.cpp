/*
 * Parses semantic versions and ranks them by precedence. The parser peels build metadata and then
 * the pre-release off the text before it reads the three numbers. It refuses leading zeros in
 * numeric identifiers, and the comparison depends on that when it ranks them by length.
 */
#include "updater/semver.h"

#include <charconv>

namespace brovask {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::uint64_t> read_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number beyond 64 bits fails here with result_out_of_range, so the version is refused and not
  // wrapped.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits at `sep`; empty pieces are kept (so that they can be refused).
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    // With no separator left, `at` is npos and substr takes the rest. "a..b" gives "a", "" and
    // "b"; an empty text gives one empty piece.
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a), b_num = is_digits(b);
  if (a_num && b_num) {
    // Neither has a leading zero, so the longer one is the larger number.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, byte order and numeric order agree. Nothing is converted, so long
    // identifiers cannot overflow: "9" is below "10" by length, "10" below "12" by bytes.
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  return a.pre_release.size() <=> b.pre_release.size();
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  // The "+" goes first because build metadata may itself hold "-": in "1.2.3+a-b", a search for
  // "-" first would find a pre-release that is not there.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Tells "1.0.0-" from "1.0.0": the former yields one empty identifier and is refused.
  bool has_pre = false;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    has_pre = true;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  ReleaseVersion v;
  auto major = read_number(core[0]), minor = read_number(core[1]), patch = read_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    for (auto part : split(pre, '.')) {
      if (!is_identifier(part)) return std::nullopt;
      // Refuses "01" but keeps "0" and "0a"; the build metadata above has no such rule.
      if (is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
      v.pre_release.emplace_back(part);
    }
  }
  return v;
}

}  // namespace brovask
