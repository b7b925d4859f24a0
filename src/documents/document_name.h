#pragma once
// The file names an issued document is written under. The stored name is
// the issuer's and may hold anything: only its last path component is used
// ("/" and "\" both separate, a leading drive prefix such as "C:" is
// dropped), control characters become "_", and a component left empty, "."
// or ".." becomes "document". Every name ends in ".html" and fits the
// system's 255-byte limit (the stem is cut at a character boundary).
#include <cstdint>
#include <string>
#include <string_view>

namespace brovask {

class DocumentFileName {
 public:
  explicit DocumentFileName(std::string_view stored);

  // Candidate 0: the name, with ".html" appended unless it ends so in any
  // letter case. Candidate n > 0: the stem (every trailing ".html", exact
  // case, removed), "-", n and ".html".
  std::string candidate(std::uint64_t n) const;

  // The cleaned last component, before any suffix.
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace brovask
