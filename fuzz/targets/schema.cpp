// Fuzz entry point for the schema validator. The first byte picks a
// (topic, version) of the registry and the rest is the data, or, with its top
// bit set, the rest is a schema of its own, compiled and checked against a
// few values and itself. Whatever the bytes, nothing may crash or hang, and
// the fast check and the error report must give the same verdict.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "envelope/json_schema.h"
#include "envelope/schema_registry.h"

using namespace brovask;

namespace {

constexpr std::string_view kSecret = "hunter2";

// `secret_hidden`: the text of a secret member may not appear in the report.
void check_agreement(const CompiledSchema& schema, const nlohmann::json& value, bool secret_hidden = false) {
  const bool valid = schema.is_valid(value);
  const auto error = schema.first_error(value);
  if (valid == error.has_value()) std::abort();
  if (error && error->empty()) std::abort();
  if (error && secret_hidden && error->find(kSecret) != std::string::npos) std::abort();
}

// The registry's validators in a fixed order.
const std::vector<const CompiledSchema*>& registry_schemas() {
  static const std::vector<const CompiledSchema*> all = [] {
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    for (const auto& [topic, versions] : schema_registry().topics())
      for (const auto& [version, schema] : versions) keys.emplace_back(topic, version);
    std::sort(keys.begin(), keys.end());
    std::vector<const CompiledSchema*> out;
    for (const auto& [topic, version] : keys) out.push_back(schema_registry().find(topic, version));
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = bytes[0];
  auto value = parse_json(std::string_view(reinterpret_cast<const char*>(bytes) + 1, size - 1));
  if (!value) return 0;

  if (selector & 0x80) {
    auto schema = CompiledSchema::compile(*value, CompileOptions{{"password", "pin"}});
    if (!schema) {
      if (schema.error().message.empty()) std::abort();
      return 0;
    }
    static const nlohmann::json samples[] = {
        nullptr, true, 0, -1, 1.5, "", "ab\xc3\xa9", nlohmann::json::array({1, "x"}),
        nlohmann::json::object({{"password", kSecret}, {"n", 3}}),
        nlohmann::json::array({nlohmann::json::object({{"pin", kSecret}})})};
    // Unless the schema itself holds the secret's text (a const, an enum),
    // no report may show it.
    const bool hidden = value->dump().find(kSecret) == std::string::npos;
    check_agreement(*schema, *value);
    for (const auto& sample : samples) check_agreement(*schema, sample, hidden);
    return 0;
  }

  const auto& schemas = registry_schemas();
  if (schemas.empty()) return 0;
  check_agreement(*schemas[selector % schemas.size()], *value);
  return 0;
}
