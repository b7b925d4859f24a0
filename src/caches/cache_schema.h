#pragma once
// The cache schema: the statements that bring a cache file (shared or tenant)
// to the current table layout. Both files get the same 27 tables, index and
// the two triggers that drop an outbox payload with its pending row.
#include <array>
#include <string_view>

namespace brovask {

// First batch: connection pragmas and the 13 oldest tables with their
// original columns, plus the movements index.
extern const std::string_view kSchemaBatch1;

// The 70 single migration statements, in order. Each runs on its own; a
// statement may meet a column that is already there or a table that the
// second batch creates later.
extern const std::array<std::string_view, 70> kSchemaMigrations;

// Second batch: the 13 newer tables, whole.
extern const std::string_view kSchemaBatch2;

}  // namespace brovask
