#pragma once
// What every warehouse command shares. A command is a pure builder from its
// decoded arguments to the `data` of one bus command (or the first failing
// check's text), followed by the shared permission-and-publish step.
//
// Terms: a value is *given* when its key is present and not null (decoding
// turns null into an empty optional); *trimmed* is without Unicode
// White_Space at both ends; *blank* is empty once trimmed; a *length* counts
// the Unicode scalar values of the trimmed text, bounds inclusive.
//
// `data` is an nlohmann::json object, a map ordered by the keys' bytes, so it
// is written in ascending key order whatever order the builder used.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "envelope/topic.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask::wh {

// The trimmed text, as an owned string.
std::string trimmed(std::string_view text);
bool is_blank(std::string_view text);
// True when the length of `text` (already trimmed) lies in [low, high].
bool length_within(std::string_view text, std::size_t low, std::size_t high);
// The trimmed text when its length lies in [low, high]; otherwise
// "<key> must be <low>-<high> characters".
Result<std::string> text_of_length(std::string_view key, std::string_view text, std::size_t low, std::size_t high);

// Identifiers. The trimmed text must parse as a UUID (any of its four text
// forms); otherwise, blank included, "<key> is not a valid UUID".
// id_as_given answers the trimmed text as the caller wrote it;
// id_canonical answers the canonical lower-case hyphenated form.
Result<std::string> id_as_given(std::string_view key, std::string_view text);
Result<std::string> id_canonical(std::string_view key, std::string_view text);
// An optional identifier: none when absent or blank, else id_as_given.
Result<std::optional<std::string>> optional_id_as_given(std::string_view key, const std::optional<std::string>& value);

// The optional-value rules.
// left out: the trimmed text when given and not blank; none otherwise.
std::optional<std::string> left_out(const std::optional<std::string>& value);
// cleared: none when absent, JSON null when blank, the trimmed text otherwise.
std::optional<nlohmann::json> cleared(const std::optional<std::string>& value);
// refused: the trimmed text when given and not blank; `failure` otherwise.
Result<std::string> refused(const std::optional<std::string>& value, std::string_view failure);

// Puts `value` under `key` when it holds one; leaves the key out otherwise.
template <class T>
void put_given(nlohmann::json& data, const char* key, const std::optional<T>& value) {
  if (value) data[key] = *value;
}

// A long free text, when given, may not pass its cap: "<key> is capped at
// <cap> characters".
Result<void> check_cap(std::string_view key, const std::optional<std::string>& value, std::size_t cap);

// The image rule of products and models: at most 24 paths ("at most 24
// images are allowed"), then each trimmed path 1-500 characters ("image path
// must be 1-500 characters"), counted before any path is looked at.
Result<void> check_image_paths(const std::vector<std::string>& paths);

// The shared last step: the builder's failure as it is, or the permission
// (warehouse, manage), the schema check and the publish of `data` on
// `topic`. The receipt carries no data id.
Result<CommandReceipt> publish_warehouse(AppState& state, Topic topic, Result<nlohmann::json> data);

}  // namespace brovask::wh
