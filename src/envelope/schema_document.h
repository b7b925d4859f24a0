#pragma once
// The registry document compiled into the program: one member per topic,
// {"latest": n, "versions": {"1": <JSON Schema>, ...}}, generated at build
// time from message_schemas.txt.
#include <string_view>

namespace brovask {

std::string_view embedded_schema_document();

}  // namespace brovask
