#pragma once
// A fact file: facts to publish, one a line (the local firm's sample data,
// tools/firm-standin/seed.jsonl, is one). Each line is one JSON object:
//
//   {"topic": "warehouse.product.created", "version": 6,
//    "tenant": "tenant-alpha",            (tenant-scoped topics only)
//    "data": {...}}
//
// `topic` is the dotted topic name, `version` the schema version of `data`,
// `tenant` the tenant whose subject a tenant-scoped topic goes to. Other keys
// are not allowed. Blank lines and lines that start with "#" are skipped. The
// file holds payloads only: whoever publishes it makes each envelope (a new
// event id, the time, its own source).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask::standin {

struct FactLine {
  std::size_t line = 0;  // 1-based line number in the file
  std::string topic;
  std::uint32_t version = 0;
  std::optional<std::string> tenant;
  nlohmann::json data;
};

// Reads every fact of the text; the first malformed line fails the whole
// text with "line <n>: <what is wrong>".
Result<std::vector<FactLine>> parse_fact_lines(std::string_view text);

// The same, for a file; an unreadable file fails with "cannot read <path>".
Result<std::vector<FactLine>> read_fact_file(const std::filesystem::path& path);

}  // namespace brovask::standin
