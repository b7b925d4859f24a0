#pragma once
// Small pieces shared by the warehouse arms: the key reading rules that
// merge a fact into a stored row, and the outcome of a recorded change.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "projection/arms.h"
#include "projection/json_fields.h"

namespace brovask::arm {

// The text under `key` when it is a string of at least one byte.
inline std::optional<std::string_view> nonempty_text(const nlohmann::json& data, std::string_view key) {
  auto text = json_string_view(data, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// "text or unchanged": a string replaces the field, anything else leaves it.
template <class Field>
void text_or_unchanged(Field& field, const nlohmann::json& data, std::string_view key) {
  if (auto text = json_string_view(data, key)) field = std::string(*text);
}

// "text, else cleared": an absent key leaves the field, a string replaces
// it, any other value clears it.
inline void text_else_cleared(OptText& field, const nlohmann::json& data, std::string_view key) {
  const nlohmann::json* v = json_object_get(data, key);
  if (!v) return;
  if (v->is_string()) field = v->get_ref<const std::string&>();
  else field.reset();
}

// "list or unchanged": an array replaces the list by its string elements.
inline void list_or_unchanged(TextList& field, const nlohmann::json& data, std::string_view key) {
  const nlohmann::json* v = json_object_get(data, key);
  if (v && v->is_array()) field = json_string_list(*v);
}

// A JSON copy of the value under `key`, or null when the key is absent.
inline nlohmann::json copy_or_null(const nlohmann::json& data, std::string_view key) {
  const nlohmann::json* v = json_object_get(data, key);
  return v ? json_value_clone(*v) : nlohmann::json(nullptr);
}

// The row under `key`, inserted from `make()` when the map holds none.
template <class Row, class Make>
Row& find_or_insert(KeyedMap<Row>& map, std::string_view key, Make&& make) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), make()).first;
  return it->second;
}

// Stores `row` under `key`, replacing any row there (the key is looked up
// once).
template <class Row>
void store_row(KeyedMap<Row>& map, std::string_view key, Row row) {
  map.insert_or_assign(std::string(key), std::move(row));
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
