/*
 * Holds the text, identifier and optional-value rules that warehouse builders share, and the last
 * step that publishes their data. Most checks trim first and then measure or parse, and a failure
 * comes back as a Result with its text. The functions keep no state of their own.
 */
#include "warehouse/frame.h"

#include "base/unicode.h"
#include "base/uuid.h"
#include "warehouse/texts.h"

namespace brovask::wh {

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool length_within(std::string_view text, std::size_t low, std::size_t high) {
  // Bytes bound the scalar count from above, and a scalar takes at most four.
  if (text.size() < low || text.size() / 4 > high) return false;
  const std::size_t length = scalar_count(text);
  return length >= low && length <= high;
}

Result<std::string> text_of_length(std::string_view key, std::string_view text, std::size_t low, std::size_t high) {
  std::string_view t = trim_white_space(text);
  if (!length_within(t, low, high)) return fail(wh_text::length_between(key, low, high));
  return std::string(t);
}

Result<std::string> id_as_given(std::string_view key, std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (!Uuid::parse(t)) return fail(wh_text::not_a_uuid(key));
  return std::string(t);
}

Result<std::string> id_canonical(std::string_view key, std::string_view text) {
  auto id = Uuid::parse(trim_white_space(text));
  if (!id) return fail(wh_text::not_a_uuid(key));
  return id->to_string();
}

Result<std::optional<std::string>> optional_id_as_given(std::string_view key, const std::optional<std::string>& value) {
  // Absent and blank succeed with no value; only text that is present and does not parse is an
  // error.
  if (!value || is_blank(*value)) return std::optional<std::string>{};
  auto id = id_as_given(key, *value);
  if (!id) return std::unexpected(std::move(id.error()));
  return std::optional<std::string>{std::move(*id)};
}

std::optional<std::string> left_out(const std::optional<std::string>& value) {
  if (!value || is_blank(*value)) return std::nullopt;
  return trimmed(*value);
}

std::optional<nlohmann::json> cleared(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  // This optional does hold a value, JSON null, so put_given writes the key. An absent argument
  // gives an empty optional and no key.
  if (is_blank(*value)) return nlohmann::json(nullptr);
  return nlohmann::json(trimmed(*value));
}

Result<std::string> refused(const std::optional<std::string>& value, std::string_view failure) {
  if (!value || is_blank(*value)) return fail(std::string(failure));
  return trimmed(*value);
}

Result<void> check_cap(std::string_view key, const std::optional<std::string>& value, std::size_t cap) {
  // The lower bound of 0 lets blank text pass, so only the cap can fail.
  if (value && !length_within(trim_white_space(*value), 0, cap)) return fail(wh_text::capped_at(key, cap));
  return {};
}

Result<void> check_image_paths(const std::vector<std::string>& paths) {
  if (paths.size() > 24) return fail(std::string(wh_text::kTooManyImages));
  // A blank path has length 0 and is refused, whereas the fabric image rule drops it.
  for (const auto& path : paths)
    if (!length_within(trim_white_space(path), 1, 500)) return fail(std::string(wh_text::kImagePathLength));
  return {};
}

Result<CommandReceipt> publish_warehouse(AppState& state, Topic topic, Result<nlohmann::json> data) {
  // A builder's failure returns before the permission step, so its text reaches even a caller
  // without the permission.
  if (!data) return std::unexpected(std::move(data.error()));
  auto receipt = require_permission_warehouse_manage(state, topic, std::move(*data));
  if (receipt) receipt->data_id.reset();
  return receipt;
}

}  // namespace brovask::wh
