#pragma once
// The answers of the image upload, exactly as the page shows them.
#include <string_view>

namespace brovask::upload_texts {

inline constexpr std::string_view no_root = "no dataset images root — uploads are unavailable";
inline constexpr std::string_view invalid_data = "invalid image data";
inline constexpr std::string_view empty_image = "empty image";
inline constexpr std::string_view too_large = "image exceeds 10 MB";
inline constexpr std::string_view bad_type = "only png, jpg, jpeg, webp, gif and svg images are accepted";
// Followed by the operating system's error text.
inline constexpr std::string_view cannot_create_dir = "cannot create the uploads dir: ";
inline constexpr std::string_view cannot_write = "cannot write the image: ";

}  // namespace brovask::upload_texts
