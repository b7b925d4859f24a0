#pragma once
// Storing an image the operator chose: the Base64 bytes are decoded, checked
// for size and file type, and written whole under the dataset folder's
// "seed-data/uploads/images" as "<ms>-<cleaned name>". An existing file is
// never replaced: a taken name moves on to the next millisecond.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "state/app_state.h"

namespace brovask {

inline constexpr std::string_view uploads_path = "seed-data/uploads/images";
inline constexpr std::size_t image_upload_max_bytes = 10 * 1024 * 1024;

// Milliseconds since the Unix epoch.
using UploadClock = std::function<std::int64_t()>;

// The stored file's path relative to the dataset folder, as text.
Result<nlohmann::json> image_upload(AppState& state, std::string filename, std::string dataBase64);
Result<nlohmann::json> image_upload(AppState& state, std::string filename, std::string dataBase64,
                                    const UploadClock& now_ms);

// The file name's last component, cut to ASCII letters, digits, "-", "." and
// "_", without dots at either end.
std::string cleaned_upload_name(std::string_view filename);

}  // namespace brovask
