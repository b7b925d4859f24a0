#pragma once
// The three image folders that start-up found, as the page asks for them:
// each the folder's path as text (bytes without a text form as U+FFFD), or
// null when start-up found none.
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "state/app_state.h"

namespace brovask {

Result<nlohmann::json> images_root(AppState& state);
Result<nlohmann::json> hendrak_images_root(AppState& state);
Result<nlohmann::json> zelt_images_root(AppState& state);

// A folder's path as text, bytes without a text form as U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace brovask
