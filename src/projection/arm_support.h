#pragma once
// Small pieces shared by the warehouse arms: the key reading rules that
// merge a fact into a stored row, and the outcome of a recorded change.
//
// The rules take a value already found (null: the key is absent), as arms
// that read their members in one pass with json_members have it; those that
// some arms still apply to a single key take the key of the fact's data too.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "projection/arms.h"
#include "projection/json_fields.h"

namespace brovask::arm {

// The text when the value is a string of at least one byte.
inline std::optional<std::string_view> nonempty_text_of(const nlohmann::json* value) {
  auto text = json_string_view_of(value);
  if (!text || text->empty()) return std::nullopt;
  return text;
}
inline std::optional<std::string_view> nonempty_text(const nlohmann::json& data, std::string_view key) {
  return nonempty_text_of(json_object_get(data, key));
}

// "text or unchanged": a string replaces the field, anything else leaves it.
inline void text_or_unchanged(std::string& field, const nlohmann::json* value) {
  if (auto text = json_string_view_of(value)) field.assign(*text);
}
inline void text_or_unchanged(OptText& field, const nlohmann::json* value) {
  if (auto text = json_string_view_of(value)) {
    if (field) field->assign(*text);
    else field.emplace(*text);
  }
}
template <class Field>
void text_or_unchanged(Field& field, const nlohmann::json& data, std::string_view key) {
  text_or_unchanged(field, json_object_get(data, key));
}

// "text, else cleared": an absent key leaves the field, a string replaces
// it, any other value clears it.
inline void text_else_cleared(OptText& field, const nlohmann::json* value) {
  if (value) json_optional_text_into(field, value);
}

// "list or unchanged": an array replaces the list by its string elements.
// The list's own strings are written over where it has them.
inline void list_or_unchanged(TextList& field, const nlohmann::json* value) {
  if (!value || !value->is_array()) return;
  std::size_t n = 0;
  for (const nlohmann::json& element : value->get_ref<const nlohmann::json::array_t&>()) {
    if (!element.is_string()) continue;
    const std::string& text = element.get_ref<const std::string&>();
    if (n < field.size()) field[n].assign(text);
    else field.push_back(text);
    ++n;
  }
  field.resize(n);
}

// A JSON copy of the value, or null when the key is absent.
inline nlohmann::json copy_or_null(const nlohmann::json* value) {
  return value ? json_value_clone(*value) : nlohmann::json(nullptr);
}
inline nlohmann::json copy_or_null(const nlohmann::json& data, std::string_view key) {
  return copy_or_null(json_object_get(data, key));
}

// The row under `key`, inserted from `make()` when the map holds none.
template <class Row, class Make>
Row& find_or_insert(KeyedMap<Row>& map, std::string_view key, Make&& make) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), make()).first;
  return it->second;
}

// Stores `row` under `key`, replacing any row there (the key is looked up
// once); the stored row.
template <class Row>
Row& store_row(KeyedMap<Row>& map, std::string_view key, Row row) {
  return map.insert_or_assign(std::string(key), std::move(row)).first->second;
}

// `outcome` when the write succeeded, else the write's error.
inline Result<ProjectionOutcome> after(Result<void> written,
                                       ProjectionOutcome outcome = ProjectionOutcome::Applied) {
  if (!written) return std::unexpected(std::move(written.error()));
  return outcome;
}

// Raises a collection's revision and records `key` as a pending upsert at
// once, for the collections that a change set does not mark.
inline void touch_collection(ProjectionStore& store, ViewCollection c, std::string_view key) {
  ++store.revisions[collection_index(c)];
  pending_change_record(store.pending[collection_index(c)], key, false);
}

}  // namespace brovask::arm
