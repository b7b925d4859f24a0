#pragma once
// A JSON Schema (draft 2020-12) validator for the keywords the registry
// document uses: $schema, type, properties, required, additionalProperties,
// items, anyOf, enum, const, pattern, format, minLength, maxLength, minimum,
// maximum, exclusiveMinimum, minItems, maxItems, propertyNames.
//
// A schema is compiled once into a tree of checkers. `format` is an
// annotation only; lengths count Unicode scalar values; `const` and `enum`
// compare by JSON equality, numbers by their exact value (1 equals 1.0);
// `pattern` is an RE2 search in which \d means the ASCII digits.
#include <memory>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask {

struct CompileOptions {
  // Members whose values never appear in error texts (a placeholder stands
  // in their place), at any depth of the schema.
  std::vector<std::string> secret_members;
};

class CompiledSchema {
 public:
  CompiledSchema(CompiledSchema&&) noexcept;
  CompiledSchema& operator=(CompiledSchema&&) noexcept;
  ~CompiledSchema();

  // Compiles a schema; an unknown keyword, a malformed keyword value or a
  // pattern that RE2 refuses fails with what is wrong.
  static Result<CompiledSchema> compile(const nlohmann::json& schema,
                                        const CompileOptions& options = {});

  // The fast check: allocates nothing beyond the walk.
  bool is_valid(const nlohmann::json& value) const;

  // The text of the first failure, none when the value is valid.
  std::optional<std::string> first_error(const nlohmann::json& value) const;

  struct Node;

 private:
  CompiledSchema() = default;
  std::vector<Node> nodes_;
  std::vector<std::string> secret_members_;
};

}  // namespace brovask
