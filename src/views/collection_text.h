#pragma once
// Whole collections written straight from the model into a JsonWriter, with
// no JSON tree in between: the rows in list order (products completed with
// their display names), reportStock as one object from stock key to
// quantity, priceConfig as its value or null, null for an index above 23.
//
// RowForm::Value gives byte for byte the text that append_json_value writes
// for collection_rows_json (members in byte order of their keys at every
// depth); RowForm::Writer gives the rows' writer form (members in declared
// order), as the snapshot answer lists them. The caller holds "projection
// lock" while the text is written.
#include <cstddef>
#include <span>
#include <string>

#include "base/json_writer.h"
#include "model/projection_store.h"

namespace brovask {

enum class RowForm : bool { Value, Writer };

// Writes collection `index` of `store` as one value of `w`.
void write_collection(JsonWriter& w, const ProjectionStore& store, std::size_t index, RowForm form);

// Writes, as one array of `w`, the value form of the row under each upsert
// key of `keys` that collection `index` holds, oldest change first: byte for
// byte the text of delta_upsert_rows for the same keys (reportStock entries
// as {"key","qty"}, priceConfig's value or null for every key).
void write_rows_at(JsonWriter& w, const ProjectionStore& store, std::size_t index, const PendingKeys& keys);

// The same rows under `keys`, in their order, as the elements of whatever
// array `w` stands in: the text between write_rows_at's brackets when
// `keys` are its upsert keys. Only reads the model, so several threads may
// write pieces of one list at once while the caller holds "projection lock".
void write_rows_of(JsonWriter& w, const ProjectionStore& store, std::size_t index,
                   std::span<const std::string* const> keys);

}  // namespace brovask
