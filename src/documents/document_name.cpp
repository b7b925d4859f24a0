#include "documents/document_name.h"

#include <string>

namespace brovask {
namespace {

constexpr std::size_t kNameMaxBytes = 255;
constexpr std::string_view kSuffix = ".html";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_with_suffix_any_case(std::string_view name) {
  if (name.size() < kSuffix.size()) return false;
  std::string_view tail = name.substr(name.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

// The longest start of `text` of at most `max` bytes that ends at a
// character boundary (text is UTF-8).
std::string_view cut_to_bytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string with_tail(std::string_view base, std::string_view tail) {
  std::string out(cut_to_bytes(base, kNameMaxBytes - tail.size()));
  out += tail;
  return out;
}

}  // namespace

DocumentFileName::DocumentFileName(std::string_view stored) {
  if (stored.size() >= 2 && is_ascii_letter(stored[0]) && stored[1] == ':') stored.remove_prefix(2);
  if (auto slash = stored.find_last_of("/\\"); slash != std::string_view::npos) stored.remove_prefix(slash + 1);
  name_.assign(stored);
  // A NUL would end the name at the system call; no control character belongs in a file name.
  for (char& c : name_)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  if (name_.empty() || name_ == "." || name_ == "..") name_ = "document";
}

std::string DocumentFileName::candidate(std::uint64_t n) const {
  std::string_view name = name_;
  if (n == 0) {
    if (!ends_with_suffix_any_case(name)) return with_tail(name, kSuffix);
    return with_tail(name.substr(0, name.size() - kSuffix.size()), name.substr(name.size() - kSuffix.size()));
  }
  std::string_view stem = name;
  while (stem.ends_with(kSuffix)) stem.remove_suffix(kSuffix.size());
  return with_tail(stem, "-" + std::to_string(n) + std::string(kSuffix));
}

}  // namespace brovask
