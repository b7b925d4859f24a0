/*
 * Answers with a folder path already held in the application state, without looking at the disk:
 * each request hands its optional path to one shared conversion, which yields JSON text or null.
 */
#include "files/image_folders.h"

#include "base/unicode.h"

namespace brovask {

namespace {

nlohmann::json folder_answer(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return nullptr;
  return path_text(*folder);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

Result<nlohmann::json> images_root(AppState& state) { return folder_answer(state.dataset_images_dir); }
Result<nlohmann::json> hendrak_images_root(AppState& state) { return folder_answer(state.hendrak_images_dir); }
Result<nlohmann::json> zelt_images_root(AppState& state) { return folder_answer(state.zelt_images_dir); }

}  // namespace brovask
