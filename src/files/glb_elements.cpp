/*
 * Turns the file names in one folder into a sorted JSON array of codes. `glb_elements` walks down
 * from the dataset folder with `child`, one path part at a time, and stops with an empty array at
 * the first part not found. It then passes each readable name in the last folder to
 * `element_code`, which filters and shortens it.
 */
#include "files/glb_elements.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "base/path_case.h"
#include "base/unicode.h"

namespace brovask {

namespace {

constexpr std::string_view prefix = "HENDRAK_";
constexpr std::string_view suffix = ".glb";

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string to_upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The folder `name` below `folder`, written in any letter case.
std::optional<std::filesystem::path> child(const std::filesystem::path& folder, std::string_view name) {
  auto found = entry_ignoring_case(folder, name);
  if (!found) return std::nullopt;
  return folder / *found;
}

// The element code of one file name, or none.
std::optional<std::string> element_code(const std::string& name, const std::string& family_upper) {
  // The length test keeps prefix and suffix from overlapping, so the subtraction below cannot wrap
  // around.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  std::string code = to_upper_ascii(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
  std::string family_prefix = family_upper + "_";
  // The family part is optional and removed once: for family "AB", "HENDRAK_ab_x1.glb" gives "X1",
  // and "HENDRAK_AB_.glb" gives none.
  if (code.starts_with(family_prefix)) code.erase(0, family_prefix.size());
  if (code.empty()) return std::nullopt;
  return code;
}

}  // namespace

Result<nlohmann::json> glb_elements(AppState& state, std::string family) {
  nlohmann::json none = nlohmann::json::array();
  std::string reduced;
  // Dropping separators and dots leaves a single folder name: "../A-b 1" becomes "Ab1".
  std::copy_if(family.begin(), family.end(), std::back_inserter(reduced), is_ascii_alnum);
  if (!state.dataset_images_dir || reduced.empty()) return none;

  std::optional<std::filesystem::path> folder = *state.dataset_images_dir;
  for (const auto& part : std::filesystem::path(std::string(hendrak_models_path))) {
    folder = child(*folder, part.native());
    if (!folder) return none;
  }
  folder = child(*folder, reduced);
  if (folder) folder = child(*folder, "glb");
  if (!folder) return none;

  std::error_code ec;
  std::filesystem::directory_iterator it(*folder, ec), end;
  if (ec) return none;
  const std::string family_upper = to_upper_ascii(reduced);
  std::vector<std::string> codes;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    // A name without a text form cannot be read as one.
    if (!is_valid_utf8(name)) continue;
    if (auto code = element_code(name, family_upper)) codes.push_back(std::move(*code));
  }
  // `unique` drops only neighbours, so sorting must come first. Duplicates arise when
  // "HENDRAK_AB_X1.glb" and "HENDRAK_X1.glb" both give "X1".
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return nlohmann::json(codes);
}

}  // namespace brovask
