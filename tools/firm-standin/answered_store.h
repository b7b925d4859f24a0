#pragma once
// The stand-in's own small SQLite file: the ids of the commands it has
// answered (so that a restart never answers one twice) and a few marks
// (such as the stream that the sample data went to).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/sqlite.h"

namespace brovask::standin {

class AnsweredStore {
 public:
  // Opens or makes the file and its tables.
  static Result<AnsweredStore> open(const std::string& path);

  Result<bool> answered(std::string_view command_id);
  Result<void> record(std::string_view command_id, std::string_view topic);

  Result<std::optional<std::string>> mark(std::string_view key);
  Result<void> set_mark(std::string_view key, std::string_view value);

 private:
  explicit AnsweredStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  std::shared_ptr<Database> db_;
};

}  // namespace brovask::standin
